#!/usr/bin/python3
# Documents for bench/office_fidelity.sh, and the comparison of two PDFs of
# the same document.
#   office_fidelity.py make FOLDER
#   office_fidelity.py compare OURS.pdf THEIRS.pdf
import statistics
import struct
import subprocess
import sys
import zipfile
import zlib
from difflib import SequenceMatcher
from pathlib import Path
from xml.sax.saxutils import escape


def png(width, height, rgb):
    raw = b''.join(b'\x00' + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


SCRIPTS = [
    'Greek: Η γρήγορη καφέ αλεπού πηδά πάνω από τον τεμπέλη σκύλο.',
    'Cyrillic: Съешь же ещё этих мягких французских булок, да выпей чаю.',
    'Georgian: სწრაფი ყავისფერი მელა ზარმაც ძაღლზე ხტება.',
    'Armenian: Արագ շագանակագույն աղվեսը ցատկում է ծույլ շան վրայով։',
]

LOREM = ('The quick brown fox jumps over the lazy dog while the committee reviews the quarterly figures, '
         'and every paragraph carries enough words to wrap over several lines of the page.')


def make_docx(folder):
    import docx
    from docx.enum.text import WD_ALIGN_PARAGRAPH
    from docx.shared import Pt, Cm

    picture = folder / 'picture.png'
    picture.write_bytes(png(240, 120, (40, 120, 200)))

    d = docx.Document()
    section = d.sections[0]
    section.header.paragraphs[0].text = 'Quarterly report header'
    section.footer.paragraphs[0].text = 'Company confidential footer'
    d.add_heading('Quarterly report', 0)
    for chapter in range(1, 4):
        d.add_heading(f'Chapter {chapter}', 1)
        p = d.add_paragraph('This paragraph mixes ')
        p.add_run('bold').bold = True
        p.add_run(', ')
        p.add_run('italic').italic = True
        p.add_run(' and ')
        r = p.add_run('larger')
        r.font.size = Pt(14)
        p.add_run(' runs. ' + LOREM)
        for k in range(1, 4):
            d.add_paragraph(f'Bullet item {k} of chapter {chapter}', style='List Bullet')
        for k in range(1, 4):
            d.add_paragraph(f'Numbered step {k} of chapter {chapter}', style='List Number')
        t = d.add_table(rows=4, cols=3)
        t.style = 'Table Grid'
        for r_i, row in enumerate(t.rows):
            for c_i, cell in enumerate(row.cells):
                cell.text = f'Cell {r_i}.{c_i}'
        t.cell(0, 0).merge(t.cell(0, 1)).text = 'Merged header'
        t.cell(1, 2).merge(t.cell(2, 2)).text = 'Tall cell'
        d.add_paragraph(LOREM)
        d.add_picture(str(picture), width=Cm(6))
        centred = d.add_paragraph('A centred closing line for chapter %d.' % chapter)
        centred.alignment = WD_ALIGN_PARAGRAPH.CENTER
    d.add_heading('Several scripts', 1)
    for line in SCRIPTS:
        d.add_paragraph(line)
    d.save(folder / 'report.docx')


def make_xlsx(folder):
    import datetime
    import openpyxl
    from openpyxl.styles import Font, PatternFill

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Sales'
    ws.append(['Region', 'Units', 'Share', 'Revenue', 'Time', 'Date'])
    for c in ws[1]:
        c.font = Font(bold=True)
        c.fill = PatternFill('solid', fgColor='DDEBF7')
    for i in range(1, 41):
        ws.append([f'Region {i}', i * 37, i / 97, i * 1234.5, datetime.time(8 + i % 10, (i * 7) % 60),
                   datetime.date(2024, 1 + i % 12, 1 + i % 28)])
        row = ws.max_row
        ws.cell(row, 3).number_format = '0.0%'
        ws.cell(row, 4).number_format = '#,##0.00'
        ws.cell(row, 5).number_format = 'hh:mm'
        ws.cell(row, 6).number_format = 'yyyy-mm-dd'
    for col, width in zip('ABCDEF', (14, 8, 8, 14, 8, 12)):
        ws.column_dimensions[col].width = width
    other = wb.create_sheet('Costs')
    other.append(['Item', 'Cost'])
    for i in range(1, 21):
        other.append([f'Item {i}', i * 9.99])
        other.cell(other.max_row, 2).number_format = '"$"#,##0.00'
    wb.save(folder / 'workbook.xlsx')


# --- a deck of our own ---------------------------------------------------------

NS = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
EMU = 12700
TREE_START = ('<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
              '<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/>'
              '<a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>')


def xfrm(x, y, w, h):
    return f'<a:xfrm><a:off x="{x * EMU}" y="{y * EMU}"/><a:ext cx="{w * EMU}" cy="{h * EMU}"/></a:xfrm>'


def run(text, size=1800, bold=False):
    b = ' b="1"' if bold else ''
    return f'<a:r><a:rPr lang="en-US" sz="{size}"{b}/><a:t>{escape(text)}</a:t></a:r>'


def text_box(i, x, y, w, h, paragraphs):
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{i}" name="Text {i}"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>'
            f'<p:spPr>{xfrm(x, y, w, h)}<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/></p:spPr>'
            f'<p:txBody><a:bodyPr wrap="square" lIns="91440" tIns="45720" rIns="91440" bIns="45720"><a:noAutofit/></a:bodyPr>'
            f'<a:lstStyle/>{"".join(paragraphs)}</p:txBody></p:sp>')


def para(text, ppr='', size=1800, bold=False):
    return f'<a:p>{ppr}{run(text, size, bold)}</a:p>'


def bullet(text, level, font, char, mar, indent, size=2000):
    ppr = (f'<a:pPr marL="{mar * EMU}" lvl="{level}" indent="{indent * EMU}"><a:buFont typeface="{font}" charset="2"/>'
           f'<a:buChar char="{char}"/></a:pPr>')
    return para(text, ppr, size)


def numbered(text, scheme, start=None, mar=36, indent=-27, size=2000):
    at = f' startAt="{start}"' if start else ''
    ppr = (f'<a:pPr marL="{mar * EMU}" indent="{indent * EMU}"><a:buFont typeface="+mj-lt"/>'
           f'<a:buAutoNum type="{scheme}"{at}/></a:pPr>')
    return para(text, ppr, size)


def table(i, x, y, col_widths, rows, style=True, row_height=0, borders=False):
    grid = ''.join(f'<a:gridCol w="{w * EMU}"/>' for w in col_widths)
    body = ''
    for r_i, row in enumerate(rows):
        body += f'<a:tr h="{row_height * EMU}">'
        for cell in row:
            attrs, text = '', cell
            if cell is None:
                body += '<a:tc hMerge="1"><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr/></a:p></a:txBody><a:tcPr/></a:tc>'
                continue
            if cell == '^':
                body += '<a:tc vMerge="1"><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr/></a:p></a:txBody><a:tcPr/></a:tc>'
                continue
            if isinstance(cell, tuple):
                text, span_kind, n = cell
                attrs = f' {span_kind}="{n}"'
            tcpr = ''
            if borders:
                line = '<a:ln{side} w="12700"><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:ln{side}>'
                tcpr = ''.join(line.format(side=s) for s in 'LRTB')
                if r_i == 0:
                    tcpr += '<a:solidFill><a:srgbClr val="FFE699"/></a:solidFill>'
            body += (f'<a:tc{attrs}><a:txBody><a:bodyPr/><a:lstStyle/><a:p>{run(text, 1400)}</a:p></a:txBody>'
                     f'<a:tcPr>{tcpr}</a:tcPr></a:tc>')
        body += '</a:tr>'
    tpr = ('<a:tblPr firstRow="1" bandRow="1"><a:tableStyleId>{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}</a:tableStyleId></a:tblPr>'
           if style else '<a:tblPr/>')
    total = sum(col_widths)
    return (f'<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="{i}" name="Table {i}"/><p:cNvGraphicFramePr>'
            f'<a:graphicFrameLocks noGrp="1"/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr>'
            f'<p:xfrm><a:off x="{x * EMU}" y="{y * EMU}"/><a:ext cx="{total * EMU}" cy="{len(rows) * 30 * EMU}"/></p:xfrm>'
            f'<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table"><a:tbl>{tpr}'
            f'<a:tblGrid>{grid}</a:tblGrid>{body}</a:tbl></a:graphicData></a:graphic></p:graphicFrame>')


def picture(i, x, y, w, h):
    return (f'<p:pic><p:nvPicPr><p:cNvPr id="{i}" name="Picture {i}"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>'
            f'<p:blipFill><a:blip r:embed="rImg"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>'
            f'<p:spPr>{xfrm(x, y, w, h)}<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic>')


def title(text):
    return text_box(2, 36, 18, 648, 50, [para(text, size=3200, bold=True)])


def slides():
    sym_bullet = '\uf0b7'
    yield (title('Bullets in symbol fonts') + text_box(3, 36, 80, 648, 300, [
        bullet('Symbol bullet, first level', 0, 'Symbol', sym_bullet, 27, -27),
        bullet('Another Symbol bullet that is long enough to wrap onto a second line of the text box', 0, 'Symbol', sym_bullet, 27, -27),
        bullet('Wingdings square, second level', 1, 'Wingdings', '\u00a7', 63, -27, 1800),
        bullet('Wingdings arrow, second level', 1, 'Wingdings', '\uf0d8', 63, -27, 1800),
        bullet('Plain bullet again', 0, 'Arial', '\u2022', 27, -27),
    ]))
    yield (title('Numbered items') + text_box(3, 36, 80, 320, 300, [
        numbered('First arabic item', 'arabicPeriod'),
        numbered('Second arabic item', 'arabicPeriod'),
        numbered('Third arabic item', 'arabicPeriod'),
        numbered('Paren item from three', 'arabicParenR', 3),
        numbered('Paren item four', 'arabicParenR'),
    ]) + text_box(4, 370, 80, 320, 300, [
        numbered('Roman one', 'romanUcPeriod'),
        numbered('Roman two', 'romanUcPeriod'),
        numbered('Roman three', 'romanUcPeriod'),
        numbered('Letter a', 'alphaLcParenR'),
        numbered('Letter b', 'alphaLcParenR'),
    ]))
    yield (title('A table whose rows grow') + table(3, 36, 90, [200, 200, 240], [
        ['Region', 'Owner', 'Notes'],
        [('North and east', 'gridSpan', 2), None, 'Merged across two columns'],
        ['South', 'Maria', ('Spans two rows of the table', 'rowSpan', 2)],
        ['West', 'Jonas', '^'],
        ['Central', 'Ada', 'A longer note that wraps onto a second line within its cell'],
    ]))
    yield (title('Fixed rows with wrapped text') + table(3, 36, 90, [160, 160, 320], [
        ['Item', 'Status', 'Description'],
        ['Alpha', 'Open', 'This description is long enough to need three lines in a narrow column of a fixed-height row'],
        ['Beta', 'Closed', 'Short'],
        ['Gamma', 'Waiting for review by the whole team', 'Another long description that has to wrap over several lines'],
    ], style=False, row_height=29, borders=True))
    yield (title('Pictures and scripts') + picture(3, 36, 90, 240, 120) + text_box(4, 300, 90, 380, 300, [
        para(line, size=1600) for line in SCRIPTS[:2]]))


def theme():
    colors = {'dk1': '000000', 'lt1': 'FFFFFF', 'dk2': '1F497D', 'lt2': 'EEECE1', 'accent1': '4F81BD',
              'accent2': 'C0504D', 'accent3': '9BBB59', 'accent4': '8064A2', 'accent5': '4BACC6',
              'accent6': 'F79646', 'hlink': '0000FF', 'folHlink': '800080'}
    scheme = ''.join(f'<a:{k}><a:srgbClr val="{v}"/></a:{k}>' for k, v in colors.items())
    fonts = '<a:latin typeface="Noto Sans"/><a:ea typeface=""/><a:cs typeface=""/>'
    line = '<a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>'
    fill = '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>'
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Bench">'
            f'<a:themeElements><a:clrScheme name="Bench">{scheme}</a:clrScheme>'
            f'<a:fontScheme name="Bench"><a:majorFont>{fonts}</a:majorFont><a:minorFont>{fonts}</a:minorFont></a:fontScheme>'
            f'<a:fmtScheme name="Bench"><a:fillStyleLst>{fill * 3}</a:fillStyleLst><a:lnStyleLst>{line * 3}</a:lnStyleLst>'
            '<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle>'
            f'<a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>{fill * 3}</a:bgFillStyleLst>'
            '</a:fmtScheme></a:themeElements></a:theme>')


def write_deck(path, deck, tx_styles, default_style, master_shapes='', layout_shapes='', layout=('blank', 'Blank'),
               size=(9144000, 5143500), media=None):
    """A PPTX of one master, one layout and the slides' shapes in `deck`;
    `media`: the bytes of ppt/media/image1.png, which every slide may use as rImg."""
    n = len(deck)
    ct = 'application/vnd.openxmlformats-officedocument.presentationml.'
    rels = '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml',
                   '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>'
                   f'<Override PartName="/ppt/presentation.xml" ContentType="{ct}presentation.main+xml"/>'
                   f'<Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType="{ct}slideMaster+xml"/>'
                   f'<Override PartName="/ppt/slideLayouts/slideLayout1.xml" ContentType="{ct}slideLayout+xml"/>'
                   '<Override PartName="/ppt/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>'
                   + ''.join(f'<Override PartName="/ppt/slides/slide{k}.xml" ContentType="{ct}slide+xml"/>' for k in range(1, n + 1))
                   + '</Types>')
        z.writestr('_rels/.rels', rels + f'<Relationship Id="r1" Type="{REL}officeDocument" Target="ppt/presentation.xml"/></Relationships>')
        z.writestr('ppt/presentation.xml',
                   f'<?xml version="1.0"?><p:presentation {NS}><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rM"/></p:sldMasterIdLst>'
                   '<p:sldIdLst>' + ''.join(f'<p:sldId id="{255 + k}" r:id="rS{k}"/>' for k in range(1, n + 1))
                   + f'</p:sldIdLst><p:sldSz cx="{size[0]}" cy="{size[1]}"/><p:notesSz cx="6858000" cy="9144000"/>'
                   f'<p:defaultTextStyle>{default_style}</p:defaultTextStyle></p:presentation>')
        z.writestr('ppt/_rels/presentation.xml.rels', rels
                   + f'<Relationship Id="rM" Type="{REL}slideMaster" Target="slideMasters/slideMaster1.xml"/>'
                   + f'<Relationship Id="rT" Type="{REL}theme" Target="theme/theme1.xml"/>'
                   + ''.join(f'<Relationship Id="rS{k}" Type="{REL}slide" Target="slides/slide{k}.xml"/>' for k in range(1, n + 1))
                   + '</Relationships>')
        z.writestr('ppt/theme/theme1.xml', theme())
        z.writestr('ppt/slideMasters/slideMaster1.xml',
                   f'<?xml version="1.0"?><p:sldMaster {NS}><p:cSld><p:spTree>{TREE_START}{master_shapes}</p:spTree></p:cSld>'
                   '<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" '
                   'accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/>'
                   f'<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rL"/></p:sldLayoutIdLst>{tx_styles}</p:sldMaster>')
        z.writestr('ppt/slideMasters/_rels/slideMaster1.xml.rels', rels
                   + f'<Relationship Id="rL" Type="{REL}slideLayout" Target="../slideLayouts/slideLayout1.xml"/>'
                   + f'<Relationship Id="rT" Type="{REL}theme" Target="../theme/theme1.xml"/></Relationships>')
        z.writestr('ppt/slideLayouts/slideLayout1.xml',
                   f'<?xml version="1.0"?><p:sldLayout {NS} type="{layout[0]}"><p:cSld name="{layout[1]}"><p:spTree>'
                   f'{TREE_START}{layout_shapes}</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>')
        z.writestr('ppt/slideLayouts/_rels/slideLayout1.xml.rels', rels
                   + f'<Relationship Id="rM" Type="{REL}slideMaster" Target="../slideMasters/slideMaster1.xml"/></Relationships>')
        if media:
            z.writestr('ppt/media/image1.png', media)
        for k, shapes in enumerate(deck, 1):
            z.writestr(f'ppt/slides/slide{k}.xml',
                       f'<?xml version="1.0"?><p:sld {NS}><p:cSld><p:spTree>{TREE_START}{shapes}</p:spTree></p:cSld>'
                       '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>')
            z.writestr(f'ppt/slides/_rels/slide{k}.xml.rels', rels
                       + f'<Relationship Id="rL" Type="{REL}slideLayout" Target="../slideLayouts/slideLayout1.xml"/>'
                       + (f'<Relationship Id="rImg" Type="{REL}image" Target="../media/image1.png"/>' if media else '')
                       + '</Relationships>')


def make_pptx(folder):
    body_font = '<a:defRPr sz="1800"><a:latin typeface="+mn-lt"/></a:defRPr>'
    style = ('<p:txStyles><p:titleStyle><a:lvl1pPr><a:defRPr sz="3200"><a:latin typeface="+mj-lt"/></a:defRPr></a:lvl1pPr></p:titleStyle>'
             f'<p:bodyStyle><a:lvl1pPr>{body_font}</a:lvl1pPr></p:bodyStyle>'
             f'<p:otherStyle><a:lvl1pPr>{body_font}</a:lvl1pPr></p:otherStyle></p:txStyles>')
    write_deck(folder / 'deck.pptx', list(slides()), style, ''.join(f'<a:lvl{k}pPr>{body_font}</a:lvl{k}pPr>' for k in range(1, 4)),
               media=png(160, 80, (200, 80, 40)))


# --- comparison ----------------------------------------------------------------------


def pages(pdf):
    out = subprocess.run(['pdfinfo', str(pdf)], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith('Pages:'):
            return int(line.split()[1])
    return 0


def same_word(word):
    """A bullet is one word whatever character its font's text map gives it."""
    import unicodedata
    if all(unicodedata.category(c) in ('Co', 'So') or c in '\u2022\u00b7\u25aa' for c in word):
        return '\u2022'
    return word


def words(pdf, layout):
    """The words in reading order: with layout, line by line down each page as
    they stand (the order does not depend on how each PDF's text is grouped
    into blocks, and a line broken elsewhere shows); else in the order
    pdftotext reads the blocks. Bullets are left out: pdftotext may read a
    bullet apart from its line, and where depends on the font, not the page."""
    mode = ['-layout'] if layout else []
    out = subprocess.run(['pdftotext', *mode, '-enc', 'UTF-8', str(pdf), '-'], capture_output=True, text=True).stdout
    return [w for w in map(same_word, out.split()) if w != '\u2022']


def placed_words(pdf):
    """Per page, the words with the height of their baseline, line by line
    down the page and from left to right in each line: words whose baselines
    lie within 2 pt of a line's first are on that line. (How each PDF's text
    groups into lines and blocks differs with its spacing: words taken in that
    order would pair a word with another of the same text elsewhere.) The top
    of a word's box would depend on the ascent each PDF declares for its
    fonts, which differs between two PDFs of the same text on the same line."""
    from pdfminer.high_level import extract_pages
    from pdfminer.layout import LAParams, LTChar, LTTextContainer, LTTextLine

    def lines(item):
        if isinstance(item, LTTextLine):
            yield item
        elif isinstance(item, LTTextContainer):
            for child in item:
                yield from lines(child)

    result = []
    for page in extract_pages(str(pdf), laparams=LAParams()):
        placed = []
        for box in page:
            for line in lines(box):
                word, base = '', 0.0
                for c in list(line) + [None]:
                    if isinstance(c, LTChar) and not c.get_text().isspace():
                        if not word:
                            base, left = page.height - c.matrix[5], c.x0
                        word += c.get_text()
                    elif word:
                        placed.append((base, left, same_word(word)))
                        word = ''
        placed.sort()
        ordered, line = [], []
        for base, left, word in placed:
            if line and base - line[0][0] > 2.0:
                ordered += sorted(line, key=lambda w: w[1])
                line = []
            line.append((base, left, word))
        ordered += sorted(line, key=lambda w: w[1])
        result.append([(word, base) for base, _, word in ordered])
    return result


def compare(ours, theirs):
    a, b = placed_words(ours), placed_words(theirs)
    distances = []
    for pa, pb in zip(a, b):
        m = SequenceMatcher(None, [w for w, _ in pa], [w for w, _ in pb], autojunk=False)
        for block in m.get_matching_blocks():
            for k in range(block.size):
                distances.append(abs(pa[block.a + k][1] - pb[block.b + k][1]))
    wa, wb = words(ours, True), words(theirs, True)
    same = wa == wb
    ratio = SequenceMatcher(None, wa, wb, autojunk=False).ratio() if wa or wb else 1.0
    ta, tb = words(ours, False), words(theirs, False)
    read_ratio = SequenceMatcher(None, ta, tb, autojunk=False).ratio() if ta or tb else 1.0
    if distances:
        distances.sort()
        median = statistics.median(distances)
        p90 = distances[min(len(distances) - 1, int(0.9 * len(distances)))]
        spread = f"baseline median {median:.1f} pt, p90 {p90:.1f} pt over {len(distances)} words"
    else:
        spread = 'no words in common'
    diff = '' if same else f' (ours {len(wa)} words, theirs {len(wb)}; first difference at word {first_difference(wa, wb)})'
    print(f'pages {pages(ours)}/{pages(theirs)}; word ratio {ratio:.3f} (in pdftotext\'s block order {read_ratio:.3f}); '
          f'words equal: {"yes" if same else "no"}{diff}; {spread}')


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return f'{i}: "{x}" vs "{y}"'
    return min(len(a), len(b))


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        folder = Path(sys.argv[2])
        make_docx(folder)
        make_xlsx(folder)
        make_pptx(folder)
    else:
        compare(sys.argv[2], sys.argv[3])
