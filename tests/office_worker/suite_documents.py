#!/usr/bin/python3
# Documents that the office worker and the office suite both print, made
# with the libraries report generators use (python-docx, openpyxl) and, for
# what those cannot write, a few elements of WordprocessingML added by hand.
#   suite_documents.py NAME FOLDER   writes FOLDER/NAME
import datetime
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'bench'))
import office_fidelity  # noqa: E402  the PNG and slide package writers

W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'
NS = (f'xmlns:w="{W}" '
      'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
      'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"')
EMU = 12700
PEOPLE = [('Ada Lovelace', 'Analyst', 'ada@example.com'), ('Alan Turing', 'Engineer', 'alan@example.com'),
          ('Grace Hopper', 'Admiral', 'grace@example.com'), ('Edsger Dijkstra', 'Professor', 'edsger@example.com'),
          ('Barbara Liskov', 'Architect', 'barbara@example.com'), ('Donald Knuth', 'Author', 'don@example.com'),
          ('Margaret Hamilton', 'Director', 'margaret@example.com'), ('Ken Thompson', 'Hacker', 'ken@example.com')]


def right_to_left(path):
    import docx
    from docx.oxml import OxmlElement

    def mark(paragraph):
        paragraph._p.get_or_add_pPr().append(OxmlElement('w:bidi'))
        for run in paragraph.runs:
            run._r.get_or_add_rPr().append(OxmlElement('w:rtl'))

    d = docx.Document()
    hebrew = 'שלום עולם זוהי פסקה ארוכה בעברית שנמשכת על פני כמה שורות בעמוד כדי לבדוק את שבירת השורות בסופן '
    arabic = 'مرحبا بالعالم هذه فقرة طويلة باللغة العربية تمتد على عدة أسطر في الصفحة لاختبار كسر الأسطر '
    mark(d.add_paragraph(hebrew * 3))
    mark(d.add_paragraph(arabic * 3))
    t = d.add_table(rows=2, cols=3)
    t.style = 'Table Grid'
    for cell, text in zip(t.rows[0].cells, ['المستندات', 'مرحبا بالعالم', 'שלום עולם']):
        cell.text = text
    for k, cell in enumerate(t.rows[1].cells):
        cell.text = f'Cell {k}'
    for row in t.rows:
        for cell in row.cells:
            for p in cell.paragraphs:
                mark(p)
    d.save(path)


def narrow_numbers(path):
    import openpyxl
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Narrow'
    values = [-2.185039863, 3.14159265358979, 0.000123456789, 1234567890123, -98765.4321987, 2 / 3, 1e-10,
              12345678.9, 42, 0.5, 1 / 7, -1 / 3, 99.99]
    widths = (4, 6, 8, 9, 10, 11, 13)
    ws.append([f'w{w}' for w in widths])
    for v in values:
        ws.append([v] * len(widths))
    for k, w in enumerate(widths):
        ws.column_dimensions[chr(ord('A') + k)].width = w
    wb.save(path)


def invoice(path):
    import docx
    from docx.oxml import OxmlElement
    d = docx.Document()
    d.add_heading('Invoice', 0)
    t = d.add_table(rows=1, cols=4)
    t.style = 'Table Grid'
    for cell, text in zip(t.rows[0].cells, ['Item', 'Description', 'Qty', 'Amount']):
        cell.text = text
    t.rows[0]._tr.get_or_add_trPr().append(OxmlElement('w:tblHeader'))
    for i in range(1, 40):
        row = t.add_row()
        text = f'Service item {i}'
        if i % 3 == 0:
            text += (' with a longer description that wraps onto a second and a third line of its cell and then '
                     'goes on for a while more, to make the row tall')
        for cell, value in zip(row.cells, [f'I{i:03}', text, str(i * 3), f'{i * 17}.00']):
            cell.text = value
        # Every fifth row may not split: it moves to the next page whole.
        if i % 5 == 0:
            row._tr.get_or_add_trPr().append(OxmlElement('w:cantSplit'))
    d.add_paragraph('Total due at the end of the table.')
    d.save(path)


def cards_in_frames(path):
    import docx
    from docx.oxml import parse_xml
    d = docx.Document()
    body = d.element.body
    for i, person in enumerate(PEOPLE):
        col, row = i % 2, i // 2
        for k, line in enumerate(person):
            body.insert(len(body) - 1, parse_xml(
                f'<w:p {NS}><w:pPr><w:framePr w:w="{240 * 20}" w:h="{40 * 20}" w:hRule="exact" w:wrap="around" '
                f'w:vAnchor="page" w:hAnchor="page" w:x="{(60 + col * 252) * 20}" w:y="{(60 + row * 150 + k * 40) * 20}"/>'
                f'<w:spacing w:after="0"/></w:pPr><w:r><w:t>{line}</w:t></w:r></w:p>'))
    d.save(path)


def cards_in_a_table(path):
    import docx
    from docx.enum.table import WD_ROW_HEIGHT_RULE
    from docx.shared import Pt
    d = docx.Document()
    t = d.add_table(rows=4, cols=2)
    t.style = 'Table Grid'
    for i, person in enumerate(PEOPLE):
        cell = t.cell(i // 2, i % 2)
        run = cell.paragraphs[0].add_run(person[0])
        run.bold = True
        run.font.size = Pt(14)
        for line in person[1:]:
            cell.add_paragraph(line)
    for row in t.rows:
        row.height = Pt(144)
        row.height_rule = WD_ROW_HEIGHT_RULE.EXACTLY
    d.save(path)


def cards_in_boxes(path):
    import docx
    from docx.oxml import parse_xml
    d = docx.Document()
    body = d.element.body
    bold = '<w:rPr><w:b/><w:sz w:val="28"/></w:rPr>'
    for i, person in enumerate(PEOPLE):
        x, y, w, h = 60 + (i % 2) * 252, 60 + (i // 2) * 150, 240, 140
        paras = ''.join(f'<w:p><w:pPr><w:spacing w:after="0"/></w:pPr><w:r>{bold if k == 0 else ""}<w:t>{t}</w:t></w:r></w:p>'
                        for k, t in enumerate(person))
        body.insert(len(body) - 1, parse_xml(
            f'<w:p {NS}><w:r><w:drawing><wp:anchor distT="0" distB="0" distL="0" distR="0" simplePos="0" '
            f'relativeHeight="{i + 1}" behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1"><wp:simplePos x="0" y="0"/>'
            f'<wp:positionH relativeFrom="page"><wp:posOffset>{x * EMU}</wp:posOffset></wp:positionH>'
            f'<wp:positionV relativeFrom="page"><wp:posOffset>{y * EMU}</wp:posOffset></wp:positionV>'
            f'<wp:extent cx="{w * EMU}" cy="{h * EMU}"/><wp:wrapNone/><wp:docPr id="{i + 1}" name="Card {i + 1}"/>'
            '<a:graphic><a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"><wps:wsp>'
            f'<wps:cNvSpPr txBox="1"/><wps:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="{w * EMU}" cy="{h * EMU}"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/></wps:spPr>'
            f'<wps:txbx><w:txbxContent>{paras}</w:txbxContent></wps:txbx>'
            '<wps:bodyPr lIns="91440" tIns="45720" rIns="91440" bIns="45720" anchor="t"><a:noAutofit/></wps:bodyPr>'
            '</wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>'))
    d.save(path)


def page_break_paragraph(path):
    import docx
    from docx.enum.text import WD_BREAK
    from docx.shared import Pt
    d = docx.Document()
    d.add_paragraph('Cover page text.')
    d.add_paragraph().add_run().add_break(WD_BREAK.PAGE)
    p = d.add_paragraph('The second page begins with this paragraph and its space before.')
    p.paragraph_format.space_before = Pt(33)
    for k in range(3):
        d.add_paragraph(f'Paragraph {k} on the second page, long enough to run over a line or two of the page '
                        'as the paragraphs of a report do.')
    d.save(path)


def formats(path):
    import openpyxl
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Formats'
    codes = ['0.00E+00', '# ?/?', '0.000', '#,##0', '#,##0.00', 'mmm d, yyyy', 'd-mmm-yy', '0%', '0.00%',
             '"€"#,##0.00', '_(* #,##0_);_(* (#,##0);_(* "-"_);_(@_)',
             '_("$"* #,##0.00_);_("$"* (#,##0.00);_("$"* "-"??_);_(@_)', '#,##0;[Red]-#,##0', '00000',
             '0.00;(0.00)', 'hh:mm AM/PM', 'yyyy-mm-dd hh:mm']
    values = [1234.5678, 0.3125, 0.00042, 45678.9, 1.5, 1234567.891, 0]
    ws.append(['Format'] + [f'v{k}' for k in range(len(values))])
    for code in codes:
        ws.append([code] + values)
        for cell in ws[ws.max_row][1:]:
            cell.number_format = code
    for col, width in zip('ABCDEFGH', (30, 13, 13, 13, 13, 13, 15, 10)):
        ws.column_dimensions[col].width = width
    dates = wb.create_sheet('Dates')
    dates.append(['When', 'Amount', 'Share'])
    for i in range(30):
        dates.append([datetime.datetime(2024, 1 + i % 12, 1 + i, 8 + i % 9, i * 2), (i - 10) * 123.456, (i - 5) / 37])
        dates.cell(dates.max_row, 1).number_format = 'dd/mm/yyyy hh:mm'
        dates.cell(dates.max_row, 2).number_format = '#,##0.00;[Red]-#,##0.00'
        dates.cell(dates.max_row, 3).number_format = '0.0%'
    for col, width in zip('ABC', (18, 12, 8)):
        dates.column_dimensions[col].width = width
    wb.save(path)


def wrapped_cells(path):
    import openpyxl
    from openpyxl.styles import Alignment
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Wrapped'
    ws.append(['region West', 'Settlement Change', 'Quarter', 'A note that is long enough to wrap over lines', 'Amount'])
    for cell in ws[1]:
        cell.alignment = Alignment(wrap_text=True, vertical='top')
    for i in range(12):
        ws.append([f'R{i}', f'Change {i} of the settlement plan', f'Q{i % 4 + 1}', 'short', i * 17.5])
        ws.cell(ws.max_row, 2).alignment = Alignment(wrap_text=True)
    for col, width in zip('ABCDE', (6, 9, 8, 14, 10)):
        ws.column_dimensions[col].width = width
    wb.save(path)


def cut_wrapped_cells(path):
    # Wrapped text in rows too low for its lines: where the row's height was
    # set by hand the suite keeps every line in the PDF, cut to the cell (of
    # text set from the top the first four and those in the row), far past
    # the row too; where the height was fitted (no customHeight) only the
    # lines that reach into the row. Each such row has a spacer below it.
    import re
    import openpyxl
    from openpyxl.styles import Alignment
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Cut'
    words = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel']
    fitted = []
    r = 1
    for height, where, custom, times in [(20, 'top', True, 1), (18, 'center', True, 1), (30, 'bottom', True, 1),
                                         (9, 'top', True, 1), (20, 'center', False, 1), (26, 'center', False, 1),
                                         (15, 'bottom', False, 1), (15, 'top', True, 3), (12, 'bottom', True, 3)]:
        ws.cell(r, 1, f'{where} {height}')
        c = ws.cell(r, 2, ' '.join(f'{w}{r}' for w in words * times))
        c.alignment = Alignment(wrap_text=True, vertical=where)
        ws.cell(r, 3, f'after {r}')
        ws.row_dimensions[r].height = height
        if not custom:
            fitted.append(r)
        # Lines far above a row's foot or below its top go into the spacer between.
        ws.row_dimensions[r + 1].height = 47 if times == 1 else 250
        ws.cell(r + 1, 3, f'spacer {r + 1}')
        r += 2
    ws.column_dimensions['A'].width = 12
    ws.column_dimensions['B'].width = 14
    save_rewritten(wb, path, 'xl/worksheets/sheet1.xml', lambda part: re.sub(
        rb'<row r="(\d+)" ht="([0-9.]+)" customHeight="1"',
        lambda m: m.group(0) if int(m.group(1)) not in fitted else b'<row r="' + m.group(1) + b'" ht="' + m.group(2) + b'"',
        part))


def save_rewritten(wb, path, name, rewrite):
    """Saves the workbook with its part `name` rewritten, for what openpyxl does not write."""
    import io
    import zipfile
    data = io.BytesIO()
    wb.save(data)
    with zipfile.ZipFile(data) as zin, zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            part = zin.read(item.filename)
            zout.writestr(item, rewrite(part) if item.filename == name else part)


def arial_sheet(path):
    # A workbook whose default font is Arial 10, as the office suite's own
    # templates have it: its columns are counted in that font's digits. Text
    # with a shadow, centred and right-aligned text with letter pairs a font
    # would kern, which the suite does not kern in a sheet, and wrapped lines.
    import re
    import openpyxl
    from openpyxl.styles import Alignment, Font
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Arial'
    widths = (2.55, 15.32, 2.55, 15.32, 11.59, 8, 30)
    for k, width in enumerate(widths):
        ws.column_dimensions[chr(ord('A') + k)].width = width
    ws['B1'] = 'AVATAR Yonder'
    ws['B1'].font = Font(name='Arial', size=18, shadow=True)
    for r in range(3, 15):
        ws.cell(r, 2, f'Te Vo {r}').alignment = Alignment(horizontal='center')
        ws.cell(r, 4, f'Wave AT {r}').alignment = Alignment(horizontal='right')
        ws.cell(r, 5, r * 12.5)
        ws.cell(r, 7, f'shadowed {r}').font = Font(name='Arial', size=10, shadow=True)
    # Lines of Arial as high as its ascent and descent, without its line gap.
    ws['B16'] = ' '.join(f'word{k}' for k in range(12))
    ws['B16'].alignment = Alignment(wrap_text=True, vertical='top')
    ws['D16'] = 'at the foot'
    ws.row_dimensions[16].height = 90
    save_rewritten(wb, path, 'xl/styles.xml', lambda part: re.sub(
        rb'<font><name val="Calibri"/>.*?</font>', b'<font><name val="Arial"/><family val="2"/><sz val="10"/></font>',
        part, count=1))


def turned_cells(path):
    import openpyxl
    from openpyxl.styles import Alignment
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Turned'
    ws.append(['Rotated 90°', 'Upwards', 'Downwards text', 'Plain'])
    ws['A1'].alignment = Alignment(text_rotation=90)
    ws['B1'].alignment = Alignment(text_rotation=90, vertical='center', horizontal='center')
    ws['C1'].alignment = Alignment(text_rotation=180)
    for i in range(6):
        ws.append([i, i * 2, i * 3, f'row {i}'])
    ws.row_dimensions[1].height = 80
    for col in 'ABCD':
        ws.column_dimensions[col].width = 10
    wb.save(path)


def long_dates(path):
    import openpyxl
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Dates'
    formats = ['dddd, mmmm d, yyyy', 'mmmm d, yyyy', 'd mmmm yyyy', 'dddd d mmm yy']
    widths = (14, 18, 20, 22, 24, 26)
    ws.append([f'w{w}' for w in widths])
    days = [datetime.date(2024, 7, 4), datetime.date(2024, 9, 11), datetime.date(2023, 12, 25), datetime.date(2025, 2, 1)]
    for f in formats:
        for day in days:
            ws.append([day] * len(widths))
            for cell in ws[ws.max_row]:
                cell.number_format = f
    for k, w in enumerate(widths):
        ws.column_dimensions[chr(ord('A') + k)].width = w
    wb.save(path)


def inputs_and_results(path):
    import openpyxl
    from openpyxl.styles import Alignment, Font
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Test'
    ws['A1'] = 'Load test of the pump controller'
    ws['A1'].font = Font(size=16, bold=True)
    ws.merge_cells('A1:F2')
    ws.row_dimensions[3].height = 30
    ws['A4'] = 'Inputs'
    ws['E4'] = 'Results'
    ws.merge_cells('A4:B4')
    ws.merge_cells('E4:F4')
    for k in range(12):
        r = 5 + k
        ws.cell(r, 1, f'input {k}')
        ws.cell(r, 2, k * 1.5)
        if k % 4 == 3:
            ws.row_dimensions[r].hidden = True
        if k < 8:
            ws.cell(r, 5, f'result {k}')
            ws.cell(r, 6, k * k)
    ws.row_dimensions[8].height = 24
    # A merge over a hidden row, with its text at the foot of what shows.
    ws['H5'] = 'Verdict'
    ws.merge_cells('H5:H9')
    ws['A18'] = 'Notes'
    ws.merge_cells('A18:C20')
    ws['A18'].alignment = Alignment(wrap_text=True, vertical='top')
    ws.row_dimensions[21].height = 40
    ws.row_dimensions[22].hidden = True
    ws['A23'] = 'Signed off by the test lead'
    ws['E23'] = 'Total'
    ws['F23'] = 140
    wb.save(path)


def row_heights(path):
    # Rows of their own heights, whole and fractional, down two pages: the
    # suite prints each in whole pixels when a spreadsheet program of that
    # kind wrote the file, as openpyxl says it did.
    import openpyxl
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Heights'
    heights = [20, 8, 10, 12.8, 14.3, 15.73, 15.76, 16, 19, 21, 22, 26, 28, 35, 40, 13, 17, 23, 0.8, 50.2]
    for r in range(1, 71):
        ws.cell(r, 1, f'row {r}')
        ws.cell(r, 2, heights[r % len(heights)])
        ws.row_dimensions[r].height = heights[r % len(heights)]
    wb.save(path)


def test_report(path):
    # A report generator's test sheet: a merged title and merged headers over
    # a table of inputs and, to its right, a table of results; rows of their
    # own heights among rows of the sheet's own default height (set by
    # hand), a spacer row, hidden rows and a collapsed group; and rows the
    # sheet does not list at all, which its zeroHeight hides.
    import openpyxl
    from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Report'
    thin = Side(style='thin')
    box = Border(left=thin, right=thin, top=thin, bottom=thin)
    ws['A1'] = 'Pump controller load test'
    ws['A1'].font = Font(size=14, bold=True)
    ws.merge_cells('A1:H1')
    ws.row_dimensions[2].height = 6
    ws['A3'] = 'Inputs'
    ws.merge_cells('A3:C3')
    ws['A3'].fill = PatternFill('solid', fgColor='DDEEFF')
    ws['E3'] = 'Results'
    ws.merge_cells('E3:H3')
    ws['E3'].fill = PatternFill('solid', fgColor='DDFFDD')
    for col, head in zip('EFGH', ('Run', 'Flow', 'Head', 'Status')):
        ws[f'{col}4'] = head
    for k in range(20):
        r = 5 + k
        ws.cell(r, 1, f'param {k}')
        ws.cell(r, 2, k * 2.5).border = box
        ws.cell(r, 3, 'unit')
        if k < 14:
            ws.cell(r, 5, k + 1)
            ws.cell(r, 6, 10 + k * 0.75)
            ws.cell(r, 7, 33.5 - k)
            ws.cell(r, 8, 'ok' if k % 3 else 'check')
        if k in (4, 9):
            ws.row_dimensions[r].height = 22
    ws.row_dimensions.group(10, 13, hidden=True, outline_level=1)
    ws.row_dimensions[16].hidden = True
    ws.row_dimensions[17].hidden = True
    ws.sheet_format.defaultRowHeight = 18
    ws.sheet_format.customHeight = True
    ws.sheet_format.zeroHeight = True
    ws.row_dimensions[26].height = 30
    ws['A27'] = 'Summary of the runs'
    ws.merge_cells('A27:H28')
    ws['A27'].alignment = Alignment(wrap_text=True, vertical='top')
    ws['A30'] = 'Signed'
    ws['E30'] = 'Total'
    ws['F30'] = 1234.5
    for k in range(12):
        ws.cell(33 + 2 * k, 1, f'note {k}')
        ws.cell(33 + 2 * k, 5, f'check {k} passed')
    for col, width in zip('ABCDEFGH', (14, 9, 6, 3, 6, 8, 8, 9)):
        ws.column_dimensions[col].width = width
    wb.save(path)


def generated_report(path):
    import io
    import docx
    from docx.shared import Inches, Pt
    d = docx.Document()
    section = d.sections[0]
    section.header.paragraphs[0].text = 'Quarterly report - Example Corp'
    section.footer.paragraphs[0].text = 'Confidential'
    d.add_heading('Quarterly report', 0)
    d.add_paragraph('Prepared by the reporting service for the board. ' * 3)
    d.add_heading('Summary', 1)
    for k in range(3):
        d.add_paragraph(f'Finding {k + 1}: the figures of the quarter are within the plan, and the paragraph goes on '
                        'over a second line of the page as report paragraphs do.')
    t = d.add_table(rows=1, cols=3)
    t.style = 'Light Grid Accent 1'
    for cell, text in zip(t.rows[0].cells, ['Region', 'Revenue', 'Change']):
        cell.text = text
    for k in range(6):
        row = t.add_row().cells
        row[0].text, row[1].text, row[2].text = f'Region {k}', f'{1000 + 37 * k:,}', f'{k - 2:+d}%'
    d.add_paragraph()
    d.add_picture(io.BytesIO(office_fidelity.png(64, 32, (40, 110, 180))), width=Inches(3))
    p = d.add_paragraph('Figure 1: revenue by region.')
    p.paragraph_format.space_after = Pt(12)
    d.add_paragraph('The end of the report.')
    d.save(path)


def placeholder_deck(path):
    """A deck as presentation generators make it from the usual 4:3 template:
    title and body placeholders of the master, their layouts' empty ones,
    bullets of two levels and a table."""
    body_pr = '<a:bodyPr vert="horz" lIns="91440" tIns="45720" rIns="91440" bIns="45720" rtlCol="0"{}><a:normAutofit/></a:bodyPr>'

    def placeholder(i, kind, idx, box, anchor, paragraphs='<a:p><a:endParaRPr lang="en-US"/></a:p>'):
        ph = f'<p:ph type="{kind}"/>' if kind == 'title' else f'<p:ph idx="{idx}"/>'
        geometry = ''
        if box:
            x, y, w, h = box
            geometry = f'<a:xfrm><a:off x="{x}" y="{y}"/><a:ext cx="{w}" cy="{h}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'
        return (f'<p:sp><p:nvSpPr><p:cNvPr id="{i}" name="Placeholder {i}"/><p:cNvSpPr><a:spLocks noGrp="1"/></p:cNvSpPr>'
                f'<p:nvPr>{ph}</p:nvPr></p:nvSpPr><p:spPr>{geometry}</p:spPr><p:txBody>'
                f'{body_pr.format(anchor) if box else "<a:bodyPr/>"}<a:lstStyle/>{paragraphs}</p:txBody></p:sp>')

    title_box = (457200, 274638, 8229600, 1143000)
    body_box = (457200, 1600200, 8229600, 4525963)
    font = '<a:latin typeface="+mn-lt"/><a:ea typeface="+mn-ea"/><a:cs typeface="+mn-cs"/>'
    levels = ''.join(
        f'<a:lvl{k + 1}pPr marL="{mar}" indent="{ind}" algn="l" rtl="0" eaLnBrk="1" latinLnBrk="0" hangingPunct="1">'
        f'<a:spcBef><a:spcPct val="20000"/></a:spcBef><a:buFont typeface="Arial"/><a:buChar char="{char}"/>'
        f'<a:defRPr sz="{size}" kern="1200"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill>{font}</a:defRPr></a:lvl{k + 1}pPr>'
        for k, (mar, ind, char, size) in enumerate([(342900, -342900, '\u2022', 3200), (742950, -285750, '\u2013', 2800),
                                                     (1143000, -228600, '\u2022', 2400)]))
    styles = ('<p:txStyles><p:titleStyle><a:lvl1pPr algn="ctr" rtl="0" eaLnBrk="1" latinLnBrk="0" hangingPunct="1">'
              '<a:spcBef><a:spcPct val="0"/></a:spcBef><a:buNone/><a:defRPr sz="4400" kern="1200"><a:solidFill>'
              '<a:schemeClr val="tx1"/></a:solidFill><a:latin typeface="+mj-lt"/><a:ea typeface="+mj-ea"/>'
              f'<a:cs typeface="+mj-cs"/></a:defRPr></a:lvl1pPr></p:titleStyle><p:bodyStyle>{levels}</p:bodyStyle>'
              f'<p:otherStyle><a:lvl1pPr><a:defRPr sz="1800" kern="1200">{font}</a:defRPr></a:lvl1pPr></p:otherStyle>'
              '</p:txStyles>')

    def text(t, level=0):
        ppr = f'<a:pPr lvl="{level}"/>' if level else ''
        return f'<a:p>{ppr}<a:r><a:rPr lang="en-US" dirty="0"/><a:t>{t}</a:t></a:r></a:p>'

    def grid_table(rows):
        cols = ''.join('<a:gridCol w="2743200"/>' for _ in rows[0])
        body = ''.join('<a:tr h="370840">' + ''.join(
            f'<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US" dirty="0"/><a:t>{c}</a:t></a:r></a:p>'
            '</a:txBody><a:tcPr/></a:tc>' for c in row) + '</a:tr>' for row in rows)
        return ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="4" name="Table 3"/><p:cNvGraphicFramePr>'
                '<a:graphicFrameLocks noGrp="1"/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr>'
                '<p:xfrm><a:off x="457200" y="1600200"/><a:ext cx="8229600" cy="1483360"/></p:xfrm><a:graphic>'
                '<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table"><a:tbl>'
                f'<a:tblPr firstRow="1" bandRow="1"/><a:tblGrid>{cols}</a:tblGrid>{body}</a:tbl></a:graphicData></a:graphic>'
                '</p:graphicFrame>')

    deck = [
        placeholder(2, 'title', 0, None, '', text('Quarterly review')) +
        placeholder(3, 'body', 1, None, '', text('Revenue grew in every region') + text('North and east led', 1) +
                    text('The south recovered after a slow first month of the quarter', 1) + text('Costs held flat') +
                    text('Hiring is on plan for the year')),
        placeholder(2, 'title', 0, None, '', text('Figures by region')) +
        grid_table([['Region', 'Revenue', 'Change'], ['North', '1,240', '+4%'], ['South', '980', '-1%'],
                    ['West', '1,105', '+2%']]),
        placeholder(2, 'title', 0, None, '', text('Next steps')) +
        placeholder(3, 'body', 1, None, '', text('Review the plan with each team') + text('Agree on the budget') +
                    text('Report back at the next board meeting')),
    ]
    master = (placeholder(2, 'title', 0, title_box, ' anchor="ctr"') + placeholder(3, 'body', 1, body_box, ''))
    layout = placeholder(2, 'title', 0, None, '') + placeholder(3, 'body', 1, None, '')
    office_fidelity.write_deck(path, deck, styles, f'<a:lvl1pPr><a:defRPr sz="1800" kern="1200">{font}</a:defRPr></a:lvl1pPr>',
                               master, layout, ('obj', 'Title and Content'), (9144000, 6858000))

def slide_text_widths(path):
    """The same paragraph in text boxes a point apart in width, at 11 and
    10.5 pt: where each line breaks depends on every glyph's advance as the
    suite rounds it."""
    text = ('Lorem ipsum dolor sit amet, consectetur adipiscing elit. In mollis dictum volutpat. Donec bibendum '
            'magna vel risus consectetur, sit amet aliquet est ullamcorper. Praesent ullamcorper faucibus imperdiet.')
    slides = []
    for size, widths in ((1100, range(226, 236, 2)), (1050, range(110, 120, 2))):
        shapes = ''
        for k, w in enumerate(widths):
            x, y = 20 + (k % 2) * (w + 30), 20 + (k // 2) * 170
            shapes += (f'<p:sp><p:nvSpPr><p:cNvPr id="{k + 2}" name="Text {k + 2}"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>'
                       f'<p:spPr>{office_fidelity.xfrm(x, y, w, 160)}<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/></p:spPr>'
                       '<p:txBody><a:bodyPr lIns="0" tIns="0" rIns="0" bIns="0" anchor="t"><a:noAutofit/></a:bodyPr><a:lstStyle/>'
                       f'<a:p><a:r><a:rPr lang="en-US" sz="{size}" spc="-1"><a:latin typeface="Noto Sans"/></a:rPr><a:t>{text}</a:t></a:r></a:p>'
                       '</p:txBody></p:sp>')
        slides.append(shapes)
    style = ('<p:txStyles><p:titleStyle><a:lvl1pPr><a:defRPr sz="3200"/></a:lvl1pPr></p:titleStyle><p:bodyStyle>'
             '<a:lvl1pPr><a:defRPr sz="1800"/></a:lvl1pPr></p:bodyStyle><p:otherStyle><a:lvl1pPr><a:defRPr sz="1800"/>'
             '</a:lvl1pPr></p:otherStyle></p:txStyles>')
    office_fidelity.write_deck(path, slides, style, '<a:lvl1pPr><a:defRPr sz="1800"/></a:lvl1pPr>', size=(9144000, 6858000))


def symbol_bullets(path):
    """Slide bullets in the symbol fonts' private-use characters (Symbol's
    bullet, Wingdings' square and arrow) beside a plain one, at three sizes."""
    shapes = []
    for i, size in enumerate((1000, 2000, 4000)):
        hang = size // 50 + 20
        paras = [office_fidelity.bullet(f'Item {k} in {font}', 0, font, char, hang, -hang, size)
                 for k, (font, char) in enumerate([('Arial', '\u2022'), ('Symbol', '\uf0b7'), ('Wingdings', '\uf0a7'),
                                                   ('Wingdings', '\uf0d8')])]
        shapes.append(office_fidelity.text_box(2, 40, 30, 600, 380, paras))
    style = ('<p:txStyles><p:titleStyle><a:lvl1pPr><a:defRPr sz="3200"/></a:lvl1pPr></p:titleStyle><p:bodyStyle>'
             '<a:lvl1pPr><a:defRPr sz="1800"/></a:lvl1pPr></p:bodyStyle><p:otherStyle><a:lvl1pPr><a:defRPr sz="1800">'
             '<a:latin typeface="+mn-lt"/></a:defRPr></a:lvl1pPr></p:otherStyle></p:txStyles>')
    office_fidelity.write_deck(path, shapes, style, '<a:lvl1pPr><a:defRPr sz="1800"><a:latin typeface="+mn-lt"/></a:defRPr></a:lvl1pPr>')


def mixed_scripts(path):
    import docx
    from docx.oxml import OxmlElement

    def right_to_left(paragraph):
        paragraph._p.get_or_add_pPr().append(OxmlElement('w:bidi'))
        for run in paragraph.runs:
            run._r.get_or_add_rPr().append(OxmlElement('w:rtl'))
        return paragraph

    d = docx.Document()
    d.add_paragraph('Latin text with שלום עולם in Hebrew, '
                    'مرحبا بالعالم in Arabic and '
                    '你好世界 in Chinese.')
    d.add_paragraph('Order 1234 for שלום 56 items (ref. A-7), total 89.90 €.')
    right_to_left(d.add_paragraph('מספר הזמנה 1234 נשלח '
                                  'ב-12/05/2024, סה"כ 89.90 ש"ח (כולל '
                                  'מע"מ).'))
    right_to_left(d.add_paragraph('رقم الطلب 1234 بتاريخ '
                                  '2024/05/12، المجموع: 89.90 (شامل '
                                  'الضريبة).'))
    d.add_paragraph('日本語のテキスト、数字 2024 年 5 月と '
                    'English words 混在。')
    right_to_left(d.add_paragraph('עברית עם English words ו-123 '
                                  'מספרים.'))
    d.save(path)


def east_asian_fonts(path):
    """Chinese text in the document's own East Asian font, in a Latin face
    named as its East Asian font, in one this machine lacks, and in a face
    that has it, at two sizes; lines that begin with ideographs and go on in
    Latin. (No spaces beside the ideographs: the suite draws those in the
    face asked for, Pango in the face of the ideographs.)"""
    import docx
    from docx.oxml import OxmlElement
    from docx.oxml.ns import qn
    from docx.shared import Pt
    d = docx.Document()
    for family in (None, 'DejaVu Sans', 'SimSun', 'Noto Sans CJK SC'):
        for size in (11, 20):
            p = d.add_paragraph()
            p.paragraph_format.line_spacing = 1.0
            run = p.add_run('中文测试文字，Latin words，你好世界。' * (3 if size == 11 else 2))
            run.font.size = Pt(size)
            if family:
                fonts = OxmlElement('w:rFonts')
                fonts.set(qn('w:eastAsia'), family)
                run._r.get_or_add_rPr().insert(0, fonts)
    d.save(path)


def long_report(path):
    """Chapters of paragraphs one to seven lines long, a table now and then
    and a new section every hundred paragraphs, the last one empty, as a
    report generator lays them out."""
    import docx
    d = docx.Document()
    for i in range(200):
        if i % 40 == 0:
            d.add_heading(f'Chapter {i // 40}', 1)
        d.add_paragraph(f'Paragraph {i} ' + 'lorem ipsum dolor sit amet consectetur ' * (i % 7 + 1))
        if i % 50 == 25:
            t = d.add_table(rows=6, cols=3)
            t.style = 'Table Grid'
            for row in t.rows:
                for cell in row.cells:
                    cell.text = f'cell {i}'
        if i % 100 == 99:
            d.add_section()
    d.save(path)


def header_table(path):
    """A report whose header is a table of one row, as report generators lay
    out a company name beside the report's title."""
    import docx
    from docx.shared import Inches
    d = docx.Document()
    header = d.sections[0].header
    t = header.add_table(rows=1, cols=2, width=Inches(6))
    t.rows[0].cells[0].text = 'Example Corp'
    t.rows[0].cells[1].text = 'Quarterly report'
    for k in range(12):
        d.add_paragraph(f'Paragraph {k} of the report, long enough to run over a line of the page as the '
                        'paragraphs of a generated report do.')
    d.save(path)


def cell_last_lines(path):
    """Table cells of one line spaced 1.5 and 2 times, in three fonts at
    three sizes, one with its mark in a size of its own, on a document
    default size of 12 pt; below, paragraphs of a font with a line gap,
    spaced 1.1 times."""
    import itertools
    import docx
    from docx.oxml import OxmlElement
    from docx.oxml.ns import qn
    from docx.shared import Pt
    d = docx.Document()
    size = d.styles.element.find(qn('w:docDefaults')).find(qn('w:rPrDefault')).find(qn('w:rPr')).find(qn('w:sz'))
    size.set(qn('w:val'), '24')
    cases = list(itertools.product(('Liberation Sans', 'DejaVu Sans', 'Noto Serif'), (8, 16, 24), (1.5, 2.0)))
    t = d.add_table(rows=len(cases) + 1, cols=1)
    t.style = 'Table Grid'
    for r, (face, pt, spacing) in enumerate(cases):
        p = t.rows[r].cells[0].paragraphs[0]
        p.paragraph_format.line_spacing = spacing
        run = p.add_run(f'{face} {pt} at {spacing}')
        run.font.size = Pt(pt)
        run.font.name = face
        if r == 1:
            mark = OxmlElement('w:rPr')
            sz = OxmlElement('w:sz')
            sz.set(qn('w:val'), '40')
            mark.append(sz)
            p._p.get_or_add_pPr().append(mark)
    t.rows[len(cases)].cells[0].paragraphs[0].add_run('End row')
    for k in range(4):
        p = d.add_paragraph(f'Paragraph {k} below the table, long enough to run over a line or two of the page '
                            'as the paragraphs of a letter do.')
        p.paragraph_format.line_spacing = 1.1
        for run in p.runs:
            run.font.name = 'Liberation Serif'
    d.save(path)


def spaced_table(path):
    """An invoice whose default paragraph style asks for line spacing of 1.5
    over the table style's single spacing, its header row repeated over
    pages, some cells of two paragraphs; words below the table."""
    import docx
    from docx.oxml import OxmlElement
    from docx.oxml.ns import qn
    from docx.shared import Pt
    d = docx.Document()
    normal = d.styles['Normal']
    normal.paragraph_format.line_spacing = 1.5
    normal.paragraph_format.space_after = Pt(0)
    d.add_paragraph('Invoice 2024-117')
    t = d.add_table(rows=1, cols=3)
    t.style = 'Table Grid'
    for cell, text in zip(t.rows[0].cells, ('Item', 'Quantity', 'Amount')):
        cell.text = text
    trpr = t.rows[0]._tr.get_or_add_trPr()
    header = OxmlElement('w:tblHeader')
    header.set(qn('w:val'), 'true')
    trpr.append(header)
    for i in range(34):
        cells = t.add_row().cells
        cells[0].text = f'Article {i} delivered'
        if i % 5 == 0:
            cells[0].add_paragraph(f'note {i} on delivery')
        cells[1].text = str(i % 7 + 1)
        cells[2].text = f'{(i * 37) % 500}.{i % 10}0'
    d.add_paragraph('Total due within thirty days of the invoice date.')
    d.save(path)


DOCUMENTS = {
    'right-to-left.docx': right_to_left,
    'narrow-numbers.xlsx': narrow_numbers,
    'invoice.docx': invoice,
    'cards-in-frames.docx': cards_in_frames,
    'cards-in-a-table.docx': cards_in_a_table,
    'cards-in-boxes.docx': cards_in_boxes,
    'page-break-paragraph.docx': page_break_paragraph,
    'formats.xlsx': formats,
    'wrapped-cells.xlsx': wrapped_cells,
    'cut-wrapped-cells.xlsx': cut_wrapped_cells,
    'turned-cells.xlsx': turned_cells,
    'long-dates.xlsx': long_dates,
    'inputs-and-results.xlsx': inputs_and_results,
    'row-heights.xlsx': row_heights,
    'test-report.xlsx': test_report,
    'arial-sheet.xlsx': arial_sheet,
    'generated-report.docx': generated_report,
    'placeholder-deck.pptx': placeholder_deck,
    'symbol-bullets.pptx': symbol_bullets,
    'slide-text-widths.pptx': slide_text_widths,
    'mixed-scripts.docx': mixed_scripts,
    'east-asian-fonts.docx': east_asian_fonts,
    'long-report.docx': long_report,
    'header-table.docx': header_table,
    'spaced-table.docx': spaced_table,
    'cell-last-lines.docx': cell_last_lines,
}

if __name__ == '__main__':
    DOCUMENTS[sys.argv[1]](Path(sys.argv[2]) / sys.argv[1])
