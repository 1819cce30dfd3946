# Sourced by the PDF benches: pages_pdf OUT PAGES [LABEL] writes a PDF of
# PAGES pages with Ghostscript, each drawing "LABEL n" (LABEL "Page " unless
# given) and a few strokes with a shared font.
pages_pdf() {
    /usr/bin/gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$1" -c "
      /Helvetica findfont 24 scalefont setfont
      1 1 $2 { /n exch def
        72 700 moveto (${3:-Page }) show n 10 string cvs show
        0 1 20 { 20 mul 72 add 100 moveto 0 400 rlineto } for stroke
        showpage } for"
}
