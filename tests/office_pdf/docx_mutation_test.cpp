// Mutation driver for the DOCX reader and the typesetter behind it: the
// document and styles parts of a document with merged cells, cell and
// paragraph lines and lists, mutated under a fixed seed; every mutant is
// read and laid out or refused with a message, never a crash.
#include <gtest/gtest.h>

#include <random>

#include "core/office_pdf/office_convert.hpp"
#include "core/office_pdf/typesetter.hpp"
#include "tests/office_pdf/docx_fixture.hpp"
#include "tests/office_pdf/mutant_check.hpp"
#include "tests/support/mutation.hpp"

namespace zk::office {
namespace {

using namespace zk::test;

TEST(DocxMutation, EveryMutantIsLaidOutOrRefused) {
    const std::string restart = R"(<w:vMerge w:val="restart"/>)", cont = R"(<w:vMerge/>)";
    const std::string rows =
        "<w:tr>" + cell(para("A"), restart) + cell(para("B"), R"(<w:tcBorders><w:top w:val="nil"/></w:tcBorders>)") + "</w:tr>" +
        "<w:tr>" + cell("<w:p/>", cont) + cell(para("C"), R"(<w:shd w:fill="FF0000"/>)") + "</w:tr>" +
        R"(<w:tr><w:trPr><w:gridBefore w:val="1"/></w:trPr>)" + cell(para("D"), restart) + "</w:tr>";
    const std::string body = styled("Title", "Title") + styled("one", "ListBullet") + styled("two", "ListBullet") +
                             table(R"(<w:tblStyle w:val="TableGrid"/>)", 2, rows) + para("end");
    const std::string styles = default_styles();
    const std::string tokens[] = {cont, restart, R"(<w:gridSpan w:val="9"/>)", R"(<w:gridBefore w:val="3"/>)",
                                  "<w:tc>", "</w:tr><w:tr>", R"( w:sz="99999")", "<w:contextualSpacing/>",
                                  R"(<w:pStyle w:val="ListBullet"/>)", R"(<w:basedOn w:val="TableGrid"/>)",
                                  R"(<w:pBdr><w:top w:val="single" w:space="-5"/></w:pBdr>)", R"( w:line="-240")"};
    std::mt19937 rng(29);
    int laid_out = 0;
    for (int i = 0; i < 2000; ++i) {
        const bool in_styles = i % 3 == 2;
        const std::string doc = in_styles ? body : mutate(body, rng, tokens);
        const std::string sty = in_styles ? mutate(styles, rng, tokens) : styles;
        auto read = read_docx(docx_bytes(doc, sty));
        check_mutant(read, i % 2 == 0, laid_out);
    }
    EXPECT_GT(laid_out, 60);
}

}  // namespace
}  // namespace zk::office
