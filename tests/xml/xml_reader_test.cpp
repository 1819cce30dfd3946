/*
 * Pins down which events the XML reader delivers, what it refuses and how it fails, and also
 * covers XML escaping and reading entries of a zip archive. The table and depth tests flatten the
 * event stream into one string through trace, so a wrong event, attribute or error shows as a text
 * difference. The other reader tests call next themselves, because they look at the error text or
 * the attribute count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/xml/xml_reader.hpp"
#include "core/xml/zip_part.hpp"
#include "tests/support/zip.hpp"

namespace {

using zk::xml::EventKind;

// Renders the event stream compactly: <a k=v> </a> <b/> "text".
std::string trace(std::string_view doc, std::size_t depth = zk::xml::DEFAULT_MAX_DEPTH) {
    zk::xml::Reader r(doc, depth);
    std::string out;
    for (;;) {
        // Two layers are unpacked here: a failed result is an error, while a good result holding
        // an empty optional is the regular end of the document.
        auto ev = r.next();
        // What was read before the failure stays in the output, so a case also fixes where the
        // error appears: "<a></b>" gives "<a>ERR", since the start tag is delivered before the
        // mismatch is met.
        if (!ev) return out + "ERR";
        if (!*ev) return out;
        const auto& e = **ev;
        switch (e.kind) {
            case EventKind::Start:
            case EventKind::Empty:
                out += "<" + std::string(e.name);
                for (const auto& a : e.attrs) out += " " + std::string(a.name) + "=" + a.value;
                out += e.kind == EventKind::Empty ? "/>" : ">";
                break;
            case EventKind::End: out += "</" + std::string(e.name) + ">"; break;
            case EventKind::Text: out += "\"" + e.text + "\""; break;
        }
    }
}

// Unknown entities are dropped without an error, and if nothing else remains there is no text
// event at all. White space inside the root is kept, while around the root it yields no event.
TEST(XmlReader, EventsAndDecoding) {
    struct Case {
        const char* doc;
        const char* want;
    } cases[] = {
        {"<a>x</a>", "<a>\"x\"</a>"},
        {"<?xml version=\"1.0\"?>\n<a/>\n", "<a/>"},
        {"<w:p w:val='1' x=\"a&amp;b\"><w:t> two  words </w:t></w:p>",
         "<w:p w:val=1 x=a&b><w:t>\" two  words \"</w:t></w:p>"},
        {"<a>&lt;&gt;&amp;&quot;&apos;</a>", "<a>\"<>&\"'\"</a>"},
        {"<a>&#233;&#x20AC;&#x1F600;</a>", "<a>\"\u00e9\u20ac\U0001F600\"</a>"},
        {"<a>x&nbsp;y&custom;</a>", "<a>\"xy\"</a>"},
        {"<a>&bogus;</a>", "<a></a>"},
        {"<a><![CDATA[<b>&amp;]]></a>", "<a>\"<b>&amp;\"</a>"},
        {"<a><!-- c --><?pi x?>t</a>", "<a>\"t\"</a>"},
        {"<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;</a>", "<a></a>"},
        {"<a v=\"1\n2\"/>", "<a v=1 2/>"},
        {"<a>\n  </a>", "<a>\"\n  \"</a>"},
        {"\xEF\xBB\xBF<a/>", "<a/>"},
        // malformed
        {"<a></b>", "<a>ERR"},
        {"<a><b></a>", "<a><b>ERR"},
        {"<a>", "<a>ERR"},
        {"</a>", "ERR"},
        {"<a>&amp</a>", "<a>ERR"},
        {"<a>&#xD800;</a>", "<a>ERR"},
        {"<a>&#0;</a>", "<a>ERR"},
        {"<a x=1/>", "ERR"},
        {"<a x='1' x='2'/>", "ERR"},
        {"<a/><b/>", "<a/>ERR"},
        {"text<a/>", "ERR"},
        {"", "ERR"},
        {"<a><![CDATA[x</a>", "<a>ERR"},
    };
    for (const auto& c : cases) EXPECT_EQ(trace(c.doc), c.want) << c.doc;
}

// The limit itself is still allowed: five nested elements pass at 5 and fail at 4.
TEST(XmlReader, DepthLimit) {
    std::string deep;
    for (int i = 0; i < 5; ++i) deep += "<a>";
    for (int i = 0; i < 5; ++i) deep += "</a>";
    EXPECT_EQ(trace(deep, 5).find("ERR"), std::string::npos);
    EXPECT_NE(trace(deep, 4).find("ERR"), std::string::npos);
    // Empty elements do not deepen.
    EXPECT_EQ(trace("<a><b/></a>", 1), "<a><b/></a>");
}

// Comparing each pair of 300000 names would take about 45 billion steps, so this input is only
// practical with a faster lookup. The tails repeat an early name, add a new one and repeat the
// last one.
TEST(XmlReader, DuplicateAttributesAmongMany) {
    std::string many = "<a";
    for (int i = 0; i < 300000; ++i) many += " n" + std::to_string(i) + "=\"\"";
    for (const auto& [tail, duplicate] : {std::pair{std::string(" n7=\"\""), true}, {std::string(" m=\"\""), false},
                                          {std::string(" n299999=\"\""), true}}) {
        const std::string doc = many + tail + "/>";
        zk::xml::Reader r(doc);
        auto ev = r.next();
        if (duplicate) {
            ASSERT_FALSE(ev) << tail;
            // Cuts the bare name out of the tail: in the n7 case the equals sign is at index 3, so
            // substr(1, 2) gives "n7".
            EXPECT_NE(ev.error().find("duplicate attribute `" + tail.substr(1, tail.find('=') - 1) + "`"),
                      std::string::npos) << ev.error();
        } else {
            ASSERT_TRUE(ev) << ev.error();
            EXPECT_EQ((*ev)->attrs.size(), 300001u);
        }
    }
    // A few attributes take the direct comparison.
    EXPECT_FALSE(zk::xml::Reader("<a x='1' y='2' x='3'/>").next());
}

TEST(XmlReader, ErrorsNameThePlace) {
    zk::xml::Reader r("<a></b>");
    // The start tag is fine by itself; the mismatch is found when the second call reaches the end
    // tag.
    ASSERT_TRUE(r.next());
    auto ev = r.next();
    ASSERT_FALSE(ev);
    EXPECT_NE(ev.error().find("`b`"), std::string::npos) << ev.error();
    EXPECT_FALSE(r.next());  // stays failed
}

TEST(XmlEscape, Rules) {
    EXPECT_EQ(zk::escape_xml("a<b&c"), "a&lt;b&amp;c");
    // The apostrophe stays as it is, so escaped text fits a double-quoted attribute but not a
    // single-quoted one.
    EXPECT_EQ(zk::escape_xml("\"'>"), "&quot;'&gt;");
    // Input is not recognised as already escaped, so escaping twice changes the text twice.
    EXPECT_EQ(zk::escape_xml("&amp;"), "&amp;amp;");
    EXPECT_EQ(zk::escape_xml(std::string("\x01\t", 2)), std::string("\x01\t", 2));
}

TEST(ZipPart, ReadsEntriesUnderACap) {
    std::string big(10000, 'x');
    std::string zip = zk::test::zip_bytes({{"a.xml", "<a/>"}, {"big.bin", big}});
    auto pkg = zk::ZipPackage::open_bytes(zip);
    ASSERT_TRUE(pkg) << pkg.error();
    EXPECT_TRUE(pkg->contains("a.xml"));
    EXPECT_FALSE(pkg->contains("b.xml"));
    EXPECT_EQ(pkg->names().size(), 2u);
    EXPECT_EQ(pkg->read("a.xml").value(), "<a/>");
    EXPECT_EQ(pkg->read("big.bin").value(), big);
    // The cap is one byte below the entry's 10000, and the read has to fail instead of returning a
    // shortened entry.
    auto capped = pkg->read("big.bin", 9999);
    ASSERT_FALSE(capped);
    EXPECT_NE(capped.error().find("larger than"), std::string::npos);
    auto missing = zk::read_zip_part(zip, "word/document.xml");
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().empty());
    EXPECT_FALSE(zk::read_zip_part("not a zip at all", "a.xml"));
}

}  // namespace
