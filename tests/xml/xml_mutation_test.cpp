// Mutation driver for the XML reader: a sample with attributes, references,
// comments, CDATA and nesting, mutated under a fixed seed; every mutant reads
// to its end or to one error, never past it.
#include <gtest/gtest.h>

#include <random>

#include "core/xml/xml_reader.hpp"
#include "tests/support/mutation.hpp"

namespace {

TEST(XmlMutation, EveryMutantEndsOrFailsOnce) {
    const std::string sample =
        "<?xml version=\"1.0\"?><!DOCTYPE r><r a=\"1\" b='&amp;&#x41;&#66;'><!-- c --><x:p xmlns:x=\"u\">t&lt;"
        "<![CDATA[<raw>]]><e/></x:p><q n=\"&quot;\">\xE4\xB8\xAD</q></r>";
    const std::string tokens[] = {"<", ">", "/>", "</", "&", "&#", ";", "\"", "'", "=", "<!--", "-->", "<![CDATA[", "]]>",
                                  "<?", "?>", "&#x110000;", "&#0;", " a=\"1\""};
    std::mt19937 rng(27);
    for (int i = 0; i < 30000; ++i) {
        const std::string doc = zk::test::mutate(sample, rng, tokens);
        zk::xml::Reader r(doc, 8);
        std::size_t events = 0;
        for (;;) {
            auto ev = r.next();
            if (!ev) {
                EXPECT_FALSE(ev.error().empty());
                EXPECT_FALSE(r.next()) << "a failed reader stays failed";
                break;
            }
            if (!*ev) break;
            ASSERT_LT(++events, doc.size() + 2) << "more events than bytes";
            EXPECT_LE(r.depth(), 8u);
        }
    }
}

}  // namespace
