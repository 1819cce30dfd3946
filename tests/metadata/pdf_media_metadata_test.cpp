// PDF information and XMP (checked with qpdf, pdfinfo and exiftool) and
// media tags and chapters (made with ffmpeg, checked with ffprobe).
#include <fmt/format.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <random>

#include "core/metadata/xmp.hpp"
#include "tests/support/metadata_fixtures.hpp"
#include "tests/support/mutation.hpp"

namespace zk::test {
namespace {

// Gives the form PDF text strings use for UTF-16: the FE FF mark, then each code unit with its
// high byte first. U+00DC becomes the bytes 00 DC. The loop works on code units, so a surrogate
// pair passes through as its two halves.
std::string utf16be(std::u16string_view s) {
    std::string out = "\xFE\xFF";
    for (char16_t c : s) {
        out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xFF);
    }
    return out;
}

// One page with XMP on the catalog, the page and a picture on it, and an
// information dictionary with a UTF-16 title, an author and a name entry.
void make_pdf(const fs::path& path) {
    QPDF pdf;
    pdf.emptyPDF();
    // Each call makes a new stream, so catalog, page and picture have separate packets, and one
    // that a strip misses can be told by the word after the name.
    auto xmp = [&](const std::string& where) {
        auto s = QPDFObjectHandle::newStream(&pdf, "<x:xmpmeta><dc:creator>Jane Roe " + where + "</dc:creator></x:xmpmeta>");
        s.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
        s.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
        return s;
    };
    // One pixel of three 8-bit components, so the data has to be three bytes long to agree with
    // the width, height and colour space set below.
    auto image = QPDFObjectHandle::newStream(&pdf, std::string(3, '\x80'));
    image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(1));
    image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(1));
    image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    image.getDict().replaceKey("/Metadata", xmp("image"));
    auto contents = QPDFObjectHandle::newStream(&pdf, "q 100 0 0 50 0 0 cm /Im0 Do Q");
    auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 100] >>"));
    auto resources = QPDFObjectHandle::newDictionary();
    auto xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", image);
    resources.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", contents);
    page.replaceKey("/Metadata", xmp("page"));
    QPDFPageDocumentHelper(pdf).addPage(page, false);
    pdf.getRoot().replaceKey("/Metadata", xmp("catalog"));
    auto info = QPDFObjectHandle::newDictionary();
    info.replaceKey("/Title", QPDFObjectHandle::newString(utf16be(u"\u00dcn\u00efcode Title")));
    info.replaceKey("/Author", QPDFObjectHandle::newString("Jane Roe"));
    info.replaceKey("/Trapped", QPDFObjectHandle::newName("/False"));
    // The information dictionary hangs off the trailer, not the catalog, so a strip has to clear
    // both places.
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));
    QPDFWriter w(pdf, path.c_str());
    // Streams this test adds stay as plain text in the file instead of being deflated on writing.
    w.setCompressStreams(false);
    w.write();
}

// Every "/Metadata" key anywhere in the file, as qpdf's JSON lists it.
std::size_t metadata_keys(const fs::path& pdf) {
    auto r = run_program("qpdf", {"--json=2", "--json-key=qpdf", pdf.string()});
    std::size_t n = 0;
    // The quoted text is counted wherever it stands, and a stream's /Type value of /Metadata is
    // quoted like a key. The result therefore serves to compare two files or to show there are
    // none, not as a number of streams.
    for (std::size_t at = r.out.find("\"/Metadata\""); at != std::string::npos; at = r.out.find("\"/Metadata\"", at + 1)) ++n;
    return n;
}

std::string pdfinfo_field(const fs::path& pdf, const std::string& field) {
    auto r = run_program("pdfinfo", {pdf.string()});
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(field + ":")) {
            // The tool pads its values into a column, so the spaces after the colon are skipped.
            // The colon is part of the match above, which keeps a field from matching a longer
            // name that begins the same way.
            auto v = line.substr(field.size() + 1);
            return v.substr(v.find_first_not_of(' '));
        }
    // Stands for a field with no line of its own. The tests compare against this text to show that
    // a field is gone.
    return "(none)";
}

using PdfMetadata = TempDirTest;

TEST_F(PdfMetadata, ListsInformationStringsAndXmp) {
    fs::path in = dir / "doc.pdf";
    make_pdf(in);
    // Shows that the counter finds something in this file; without it, the strip test's expected
    // zero could come from a counter that finds nothing.
    ASSERT_GT(metadata_keys(in), 0u);
    auto md = read_metadata({}, in);
    ASSERT_TRUE(md) << md.error().message();
    EXPECT_EQ(md->metadata_kind, MetadataKind::Pdf);
    const auto* title = find_entry(*md, "Title");
    ASSERT_TRUE(title);
    // The file holds this title as UTF-16 behind a mark; the listing gives it as UTF-8.
    EXPECT_EQ(title->value, "\u00dcn\u00efcode Title");
    EXPECT_TRUE(title->editable);
    EXPECT_TRUE(std::holds_alternative<TextTag>(title->source));
    EXPECT_EQ(find_entry(*md, "Author")->value, "Jane Roe");
    // The value is a name, not a string, so it is left out of the listing.
    EXPECT_FALSE(find_entry(*md, "Trapped"));
    const auto* xmp = find_entry(*md, "XMP");
    ASSERT_TRUE(xmp);
    // XMP is listed as a block without its text. Whether this entry stays in the list decides if
    // the packets survive a write.
    EXPECT_EQ(xmp->value, "");
    EXPECT_TRUE(std::holds_alternative<WholeBlock>(xmp->source));
}

// A PDF written by hand, its information keys in no sorted order and one
// value behind a reference.
void make_plain_pdf(const fs::path& path) {
    // The object at index i gets number i + 1, and the references inside rely on that: the trailer
    // names object 4 as the information and /Keywords points to object 5. Reordering the list
    // breaks them.
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
        "<< /Title (T) /Producer (P) /Custom [1 2 (x) << /A 1 >>] /Author (A) /Trapped /False /Keywords 5 0 R "
        "/Count 3 /Creator (C) >>",
        "(K)"};
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at the first digit of
        // its number, as the cross-reference table needs.
        offsets.push_back(pdf.size());
        pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
    }
    const std::size_t xref = pdf.size();
    pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
    // A table entry is exactly 20 bytes: ten digits, a space, five digits, a space, the letter,
    // then a space and a newline. Dropping the space before the newline would shift the entries
    // after it.
    for (auto off : offsets) pdf += fmt::format("{:010} 00000 n \n", off);
    pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R /Info 4 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
    // ASSERT works only in a function returning void, and a failure here ends this helper, not the
    // test that called it.
    ASSERT_TRUE(write_file(path, pdf));
}

TEST_F(PdfMetadata, InformationIsListedInFileOrder) {
    fs::path in = dir / "plain.pdf";
    make_plain_pdf(in);
    auto md = read_metadata({}, in);
    ASSERT_TRUE(md) << md.error().message();
    // The array, the name and the integer are passed over. The rest keep the order of the file,
    // where sorting would put Author first, and the referenced keywords are followed to their
    // string.
    EXPECT_EQ(metadata_field_names(*md),
              (std::vector<std::string>{"file/Title", "file/Producer", "file/Author", "file/Keywords", "file/Creator"}));
    EXPECT_EQ(find_entry(*md, "Keywords")->value, "K");
}

TEST_F(PdfMetadata, EditsInformationAndKeepsXmpWhileListed) {
    fs::path in = dir / "doc.pdf";
    fs::path out = dir / "edited.pdf";
    make_pdf(in);
    auto md = read_metadata({}, in);
    ASSERT_TRUE(md);
    // Taking an entry out of the list is how a field is deleted: the writer brings the file's
    // information into line with what is listed.
    std::erase_if(md->entries, [](const MetadataEntry& e) { return e.key == "Author"; });
    for (auto& e : md->entries)
        if (e.key == "Title") e.value = "Caf\u00e9 notes";
    // The empty group puts the new entry at file level, and the text source marks it as an
    // ordinary field, not a block.
    md->entries.push_back({"Subject", "plain ascii", {}, TextTag{}, true});
    ASSERT_TRUE(write_metadata(*md, {}, in, out));
    EXPECT_EQ(run_program("qpdf", {"--check", out.string()}).code, 0);
    EXPECT_EQ(pdfinfo_field(out, "Title"), "Caf\u00e9 notes");
    EXPECT_EQ(pdfinfo_field(out, "Subject"), "plain ascii");
    EXPECT_EQ(pdfinfo_field(out, "Author"), "(none)");
    // The XMP entry was left in the list, so the packets have to be kept; the strip test takes it
    // out and expects none.
    EXPECT_EQ(metadata_keys(out), metadata_keys(in));
    // Non-ASCII text is written as UTF-16 with its mark, ASCII as is.
    QPDF check;
    check.processFile(out.c_str());
    auto info = check.getTrailer().getKey("/Info");
    // The title holds an é and so needs UTF-16. The subject below is pure ASCII and is stored
    // without a mark.
    EXPECT_TRUE(info.getKey("/Title").getStringValue().starts_with("\xFE\xFF"));
    EXPECT_EQ(info.getKey("/Subject").getStringValue(), "plain ascii");
}

// A field set or removed in the information dictionary is set or removed in
// its XMP twin too, as exiftool reads them; the rest of the XMP stays.
TEST_F(PdfMetadata, EditsReachTheXmpTwins) {
    const fs::path in = dir / "report.pdf";
    const fs::path out = dir / "edited.pdf";
    // Ghostscript writes a one-page PDF with its own information and XMP packet. The producer,
    // dates, creator tool and document ID checked later come from it, not from the exiftool call.
    ASSERT_EQ(run_program("gs", {"-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o", in.string(), "-c", "showpage"})
                  .code,
              0);
    exiftool_set(in, {"-PDF:Title=Old Title", "-PDF:Author=Secret Author", "-PDF:Subject=Old subject",
                      "-PDF:Keywords=alpha, beta", "-XMP-dc:Title=Old Title", "-XMP-dc:Creator=Secret Author",
                      "-XMP-dc:Description=Old subject", "-XMP-pdf:Keywords=alpha, beta", "-XMP-dc:Subject=alpha",
                      "-XMP-dc:Subject=beta"});
    const auto before = exiftool_tags(in, false);
    // The twin must be there to begin with, or its absence after the write would prove nothing.
    ASSERT_EQ(before.value("XMP-dc:Creator", ""), "Secret Author") << before.dump();
    auto md = read_metadata({}, in);
    ASSERT_TRUE(md) << md.error().message();
    std::erase_if(md->entries, [](const MetadataEntry& e) { return e.key == "Author" || e.key == "Subject"; });
    for (auto& e : md->entries) {
        // Angle brackets and the ampersand have to be escaped inside the packet and the accents
        // encoded, yet both readings below must give back this same text.
        if (e.key == "Title") e.value = "New été <notes> & more";
        if (e.key == "Keywords") e.value = "one; two";
        if (e.key == "Producer") e.value = "Our press";
        if (e.key == "ModDate") e.value = "D:20240131120500+01'00'";
    }
    ASSERT_TRUE(write_metadata(*md, {}, in, out));
    EXPECT_EQ(run_program("qpdf", {"--check", out.string()}).code, 0);
    const auto after = exiftool_tags(out, false);
    EXPECT_EQ(after.value("PDF:Title", ""), "New été <notes> & more");
    EXPECT_EQ(after.value("XMP-dc:Title", ""), "New été <notes> & more") << after.dump(1);
    for (const char* gone : {"PDF:Author", "XMP-dc:Creator", "PDF:Subject", "XMP-dc:Description"})
        EXPECT_FALSE(after.contains(gone)) << gone << ": " << after.dump(1);
    // The same keywords have two forms in XMP: pdf:Keywords keeps the whole string, while
    // dc:subject is a list, so "one; two" is split at the semicolon into "one" and "two".
    EXPECT_EQ(after.value("XMP-pdf:Keywords", ""), "one; two");
    EXPECT_EQ(after.at("XMP-dc:Subject"), nlohmann::json::array({"one", "two"}));
    EXPECT_EQ(after.value("XMP-pdf:Producer", ""), "Our press");
    // The information date D:20240131120500+01'00' is stored in XMP form; exiftool prints it with
    // colons between the date parts.
    EXPECT_EQ(after.value("XMP-xmp:ModifyDate", ""), "2024:01:31 12:05:00+01:00");
    // Untouched fields and the rest of the packet are as they were.
    EXPECT_EQ(after.value("XMP-xmp:CreateDate", ""), before.value("XMP-xmp:CreateDate", "?"));
    // The two defaults differ on purpose: a field missing from both files compares "" with "?" and
    // fails, where equal defaults would let it pass.
    EXPECT_EQ(after.value("XMP-xmpMM:DocumentID", ""), before.value("XMP-xmpMM:DocumentID", "?"));
    EXPECT_EQ(after.value("XMP-xmp:CreatorTool", ""), before.value("XMP-xmp:CreatorTool", "?"));
    // Nothing of the old values is left anywhere in the file.
    EXPECT_EQ(run_program("qpdf", {"--qdf", "--object-streams=disable", out.string(), (dir / "q.pdf").string()}).code, 0);
    const std::string text = read_text(dir / "q.pdf");
    EXPECT_EQ(text.find("Secret Author"), std::string::npos);
    EXPECT_EQ(text.find("Old Title"), std::string::npos);
}

// Removed fields leave no copy of their old text in the packet either,
// where other programs keep more of them: exiftool's plain `-Author=`
// writes pdf:Author, its `-Subject=` a dc:subject item.
TEST_F(PdfMetadata, RemovedFieldsLeaveNoCopyInTheXmp) {
    const fs::path in = dir / "report.pdf";
    const fs::path out = dir / "removed.pdf";
    ASSERT_EQ(run_program("gs", {"-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o", in.string(), "-c", "showpage"})
                  .code,
              0);
    // Each old value is planted under several names, so that removing the information field alone
    // is not enough. The += adds a list item beside those already there, giving the test something
    // that must survive.
    exiftool_set(in, {"-Author=Secret Author", "-Title=Old Title", "-Subject=Old subject", "-Keywords=alpha",
                      "-XMP-dc:Subject+=kept", "-XMP-pdf:Author=Secret Author", "-XMP-pdf:Title=Old Title",
                      "-XMP-pdf:Subject=Old subject", "-XMP-pdf:Creator=Old Maker", "-Creator=Old Maker"});
    // With -a, exiftool also prints duplicate tags it would otherwise hide, so a second copy of a
    // value cannot go unseen in this search.
    const std::string before = run_program("exiftool", {"-a", "-G1", in.string()}).out;
    // Each old value must be found before the write; otherwise its absence afterwards would say
    // nothing about the removal.
    for (const char* old : {"Secret Author", "Old Title", "Old subject", "Old Maker"})
        ASSERT_NE(before.find(old), std::string::npos) << old << "\n" << before;
    auto md = read_metadata({}, in);
    ASSERT_TRUE(md) << md.error().message();
    std::erase_if(md->entries, [](const MetadataEntry& e) {
        return e.key == "Author" || e.key == "Title" || e.key == "Subject" || e.key == "Creator";
    });
    ASSERT_TRUE(write_metadata(*md, {}, in, out));
    const std::string after = run_program("exiftool", {"-a", "-G1", out.string()}).out;
    for (const char* old : {"Secret Author", "Old Title", "Old subject", "Old Maker"})
        EXPECT_EQ(after.find(old), std::string::npos) << old << "\n" << after;
    // What was not removed stays: the keywords and their list.
    const auto tags = exiftool_tags(out, false);
    EXPECT_EQ(tags.value("PDF:Keywords", ""), "alpha") << tags.dump(1);
    EXPECT_EQ(tags.value("XMP-pdf:Keywords", ""), "alpha") << tags.dump(1);
    // Searching the dumped JSON works whether the list comes back as an array or, with one item
    // left, as a single string.
    EXPECT_NE(tags.at("XMP-dc:Subject").dump().find("kept"), std::string::npos) << tags.dump(1);
}

// Damaged packets are updated or left alone, never more: a packet read
// back holds each set value once, and a second update changes nothing.
TEST(PdfXmpMutation, EveryMutantIsUpdatedOrLeft) {
    // The packet mixes the forms a property can take: the producer is an attribute, the title an
    // element. The creator sits in a second description that binds the Dublin Core namespace to
    // the prefix d, so it can be found only by namespace, not by the text "dc:".
    const std::string packet =
        "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
        "xmlns:pdf='http://ns.adobe.com/pdf/1.3/' pdf:Producer='Old press'><dc:title xmlns:dc='http://purl.org/dc/"
        "elements/1.1/'><rdf:Alt><rdf:li xml:lang='x-default'>Old</rdf:li></rdf:Alt></dc:title></rdf:Description>"
        "<rdf:Description xmlns:d='http://purl.org/dc/elements/1.1/'><d:creator><rdf:Seq><rdf:li>Secret</rdf:li>"
        "</rdf:Seq></d:creator></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    // A change with text sets the field, one with nullopt removes it. The keywords and the date
    // have no property in the packet yet, so they have to be added.
    const std::vector<InfoChange> changes = {
        {"Title", "New"}, {"Author", std::nullopt}, {"Producer", "Ours"}, {"Keywords", "a; b"},
        {"ModDate", "D:20240131120500Z"}, {"Custom", "x"}};
    auto whole = xmp_with_info_changes(packet, changes);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->find("Secret"), std::string::npos) << *whole;
    // The word occurs in both the former title and the former producer, so this one search covers
    // the element and the attribute.
    EXPECT_EQ(whole->find("Old"), std::string::npos) << *whole;
    // The source wrote this element with its own namespace declaration and single quotes. Both are
    // gone here, so the title is expected to be written anew, not patched in place.
    EXPECT_NE(whole->find("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">New</rdf:li>"), std::string::npos) << *whole;
    EXPECT_NE(whole->find("<xmp:ModifyDate>2024-01-31T12:05:00Z</xmp:ModifyDate>"), std::string::npos) << *whole;
    // Applying the same changes again must give the same bytes. The mutation loop below relies on
    // this rule to judge packets whose right result is not known beforehand.
    EXPECT_EQ(xmp_with_info_changes(*whole, changes), whole);

    const std::vector<std::string> tokens = {"<rdf:Description>", "</rdf:Description>", "<dc:title>", "xmlns:dc='x'",
                                             "<!DOCTYPE x>", "&amp;", "<![CDATA[", "pdf:Producer='p'"};
    std::mt19937 rng(20261216);
    for (int round = 0; round < 3000; ++round) {
        const std::string mutant = mutate(packet, rng, tokens);
        auto updated = xmp_with_info_changes(mutant, changes);
        // No result means the packet was left alone, which is an allowed outcome for damaged
        // input.
        if (!updated) continue;
        // What was written reads again and is already up to date.
        auto again = xmp_with_info_changes(*updated, changes);
        ASSERT_TRUE(again) << mutant;
        EXPECT_EQ(*again, *updated) << mutant;
    }
}

TEST(PdfXmpDates, PdfDatesBecomeXmpDates) {
    // A date may stop early but not at just any point: an hour without minutes gains ":00", so
    // 2024013112 ends in T12:00, while a year alone stays a year. The "D:" may be missing. A
    // three-digit year, a zone without a time and an unfinished zone give no date.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"D:20240131120500+01'00'", "2024-01-31T12:05:00+01:00"},
        {"D:20240131120500-05'30", "2024-01-31T12:05:00-05:30"},
        {"D:20240131120500Z", "2024-01-31T12:05:00Z"},
        {"D:20240131120500Z00'00'", "2024-01-31T12:05:00Z"},
        {"D:202401311205", "2024-01-31T12:05"},
        {"D:2024013112", "2024-01-31T12:00"},
        {"D:2024", "2024"},
        {"20240131", "2024-01-31"},
        {"D:202", std::nullopt},
        {"D:2024+01'00'", std::nullopt},
        {"D:20240131120500+1", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& [pdf, xmp] : cases) EXPECT_EQ(xmp_date_of_pdf_date(pdf), xmp) << pdf;
}

TEST_F(PdfMetadata, StripRemovesInformationAndEveryXmpStream) {
    fs::path in = dir / "doc.pdf";
    fs::path out = dir / "stripped.pdf";
    make_pdf(in);
    auto md = read_metadata({}, in);
    ASSERT_TRUE(md);
    keep_orientation_only(*md);
    // Orientation is the one thing that call keeps, and a PDF has none listed, so the list must be
    // empty and the write below has to remove everything.
    ASSERT_TRUE(md->entries.empty());
    ASSERT_TRUE(write_metadata(*md, {}, in, out));
    EXPECT_EQ(run_program("qpdf", {"--check", out.string()}).code, 0);
    EXPECT_EQ(metadata_keys(out), 0u);
    // This also shows that pdfinfo could read the result, so the "(none)" expected for the author
    // is not just the outcome of a failed run.
    EXPECT_EQ(pdfinfo_field(out, "Pages"), "1");
    EXPECT_EQ(pdfinfo_field(out, "Author"), "(none)");
    auto trailer = run_program("qpdf", {"--show-object=trailer", out.string()});
    // The reference itself must be gone from the trailer, not merely point to an empty dictionary.
    EXPECT_EQ(trailer.out.find("/Info"), std::string::npos) << trailer.out;
    auto tags = exiftool_tags(out);
    for (const auto& [k, v] : tags.items()) {
        EXPECT_EQ(k.find("XMP"), std::string::npos) << k;
        EXPECT_EQ(k.find("Author"), std::string::npos) << k;
    }
    QPDF check;
    check.processFile(out.c_str());
    // Walking the objects instead of following keys also reaches a packet that is still in the
    // file but no longer named by a /Metadata key. The data comes decoded, so compression cannot
    // hide the name.
    for (auto& obj : check.getAllObjects()) {
        if (!obj.isStream()) continue;
        auto data = obj.getStreamData();
        std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        EXPECT_EQ(text.find("Jane Roe"), std::string::npos);
    }
}

TEST_F(PdfMetadata, PasswordProtectedAndBrokenFilesFail) {
    fs::path in = dir / "doc.pdf";
    fs::path locked = dir / "locked.pdf";
    make_pdf(in);
    // The user password is empty, so the file opens without one and its metadata can be listed,
    // yet it is still encrypted and writing is refused.
    ASSERT_EQ(run_program("qpdf", {"--encrypt", "", "owner", "256", "--", in.string(), locked.string()}).code, 0);
    auto md = read_metadata({}, locked);
    ASSERT_TRUE(md) << md.error().message();
    auto w = write_metadata(*md, {}, locked, dir / "out.pdf");
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().text, "the PDF is password-protected");
    // One that cannot even be opened without its password is refused alike.
    fs::path sealed = dir / "sealed.pdf";
    ASSERT_EQ(run_program("qpdf", {"--encrypt", "user", "owner", "256", "--", in.string(), sealed.string()}).code, 0);
    // The entries listed from the other locked file are reused, as this check is about the writer
    // and not about listing this file.
    auto s = write_metadata(*md, {}, sealed, dir / "out2.pdf");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().tool, "Zentaruko");
    EXPECT_EQ(s.error().text, "the PDF is password-protected");

    fs::path junk = dir / "junk.pdf";
    ASSERT_TRUE(write_file(junk, "not a pdf at all"));
    auto r = read_metadata({}, junk);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().tool, "Zentaruko");
    EXPECT_TRUE(r.error().text.starts_with(junk.string() + ": ")) << r.error().text;

    // Listed, but the writer gives up halfway: no output at all, not an
    // empty one, and the file named once.
    fs::path rootless = dir / "rootless.pdf";
    // The trailer names an information dictionary but no /Root. That is enough to list the title,
    // while writing a document needs a catalog and so fails after the listing has worked.
    ASSERT_TRUE(write_file(rootless, "%PDF-1.4\n1 0 obj\n<< /Title (t) >>\nendobj\ntrailer\n<< /Info 1 0 R >>\n%%EOF\n"));
    auto listed = read_metadata({}, rootless);
    ASSERT_TRUE(listed) << listed.error().message();
    // The test's own folder already holds the input files, so the emptiness check needs a folder
    // used for nothing else.
    fs::create_directory(dir / "written");
    auto half = write_metadata(*listed, {}, rootless, dir / "written" / "out.pdf");
    ASSERT_FALSE(half);
    EXPECT_EQ(half.error().text, rootless.string() + ": not a PDF this build can read (the file is damaged)");
    EXPECT_TRUE(fs::is_empty(dir / "written"));
}

// ---- media ----

constexpr std::string_view REPORT =
    "Input #0, matroska,webm, from 'file:/tmp/clip.mkv':\n"
    "  Metadata:\n"
    "    title           : Holiday\n"
    "    comment         : first line\n"
    "                    : second line\n"
    "  Duration: 00:00:01.00, start: 0.000000, bitrate: 100 kb/s\n"
    "  Chapters:\n"
    "    Chapter #0:0: start 0.000000, end 0.500000\n"
    "      Metadata:\n"
    "        title           : Intro\n"
    "  Program 1\n"
    "    Metadata:\n"
    "      service_name    : hidden\n"
    "  Stream #0:0: Video: mpeg4, yuv420p, 64x48, 10 fps\n"
    "    Metadata:\n"
    "      title           : Camera\n"
    "  Stream #0:1(eng): Audio: pcm_s16le, 44100 Hz, mono\n"
    "    Metadata:\n"
    "      language        : eng\n"
    "Input #1, wav, from 'other.wav':\n"
    "  Metadata:\n"
    "    title           : Not this one\n";

// Mutation driver for the reader of FFmpeg's report: every mutant is read or refused.
TEST(MediaReport, MutantsAreReadOrRefused) {
    // The tokens aim at what the reader depends on: a second input headline, a chapter that ends
    // before it starts, text where a number belongs, and a number too large for 64 bits.
    const std::string tokens[] = {"Input #1, wav, from 'x':\n", "  Metadata:\n", "    Chapter #0:1: start 1e308, end -5\n",
                                  "  Stream #0:9: ", " : ", "\n      ", "nan", "99999999999999999999"};
    std::mt19937 rng(2702);
    for (int i = 0; i < 4000; ++i) {
        auto md = media_metadata_from_report(mutate(std::string(REPORT), rng, tokens), "/tmp/clip.mkv");
        // A mutant that is read has no known right answer, so nothing more is asked of it than
        // that the reader returns.
        if (!md) {
            EXPECT_FALSE(md.error().message().empty());
        }
    }
}

TEST(MediaReport, ReadsGlobalChapterAndStreamTags) {
    auto md = media_metadata_from_report(REPORT, "/tmp/clip.mkv");
    ASSERT_TRUE(md) << md.error().message();
    // The second input in the report is ignored, and so is the program section, whose service name
    // must not show up among the fields below.
    EXPECT_EQ(md->stream_count, 2u);
    ASSERT_EQ(md->chapters.size(), 1u);
    EXPECT_DOUBLE_EQ(md->chapters[0].second, 0.5);
    auto names = metadata_field_names(*md);
    // FFmpeg counts from 0 and the listing from 1: "Chapter #0:0" becomes chapter1 and "Stream
    // #0:1" becomes track2, with the kind of stream added.
    EXPECT_EQ(names, (std::vector<std::string>{"file/title", "file/comment", "chapter1/title", "track1-video/title",
                                               "track2-audio/language"}));
    // A report line with an empty name before the colon continues the value above it and is joined
    // to it with a newline.
    EXPECT_EQ(md->entries[1].value, "first line\nsecond line");
    for (const auto& e : md->entries) EXPECT_TRUE(e.editable);

    // FFmpeg can open plain text through its tty reader, so a report that names an input does not
    // yet mean an audio or video file.
    auto none = media_metadata_from_report("Input #0, tty, from 'notes.txt':\n  Duration: N/A\n", "notes.txt");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text, "notes.txt: not an audio or video file");
}

TEST(MediaReport, SideFileAndArguments) {
    FileMetadata md;
    md.stream_count = 1;
    // Start and end are in seconds and are written in milliseconds: 1.0005 s is 1000.5 ms and
    // becomes 1001, and 2.5 s becomes 2500.
    md.chapters = {{1.0005, 2.5}};
    md.entries.push_back({"title", "a=b;c\nd", {}, TextTag{}, true});
    md.entries.push_back({"language", "eng", {MetadataGroup::Kind::Track, "Audio", 1}, TextTag{}, true});
    md.entries.push_back({"title", "Intro", {MetadataGroup::Kind::Chapter, {}, 1}, TextTag{}, true});
    // In this format an equals sign, a semicolon or a newline within a value needs a backslash
    // before it, or it would end the name, start a comment or end the value. File tags come first,
    // as a tag belongs to the section header above it.
    EXPECT_EQ(ffmetadata_text(md), ";FFMETADATA1\ntitle=a\\=b\\;c\\\nd\n[STREAM]\nlanguage=eng\n"
                                   "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1001\nEND=2500\ntitle=Intro\n");
    // NaN has no place on a timeline and becomes 0. Halves round away from zero, so -0.5 ms
    // becomes -1.
    EXPECT_EQ(chapter_millis(std::nan("")), 0);
    EXPECT_EQ(chapter_millis(-0.0005), -1);

    auto args = media_metadata_args("-clip.mp4", "/w/side.txt", "/w/out.mp4", 1);
    const auto cwd = fs::current_path().string();
    // A name that starts with a dash would be taken as an option. The absolute path behind "file:"
    // prevents that and also keeps a colon in a name from being read as a protocol.
    EXPECT_NE(std::find(args.begin(), args.end(), "file:" + cwd + "/-clip.mp4"), args.end());
    // FFmpeg applies an input option to the next input alone, so it has to be repeated for the
    // media file and for the side file.
    EXPECT_EQ(std::count(args.begin(), args.end(), "-protocol_whitelist"), 2);
    std::vector<std::string> end(args.end() - 5, args.end());
    // Input 1 is the side file, so "1:s:0" takes the tags of the first output stream from its
    // first [STREAM] section. The output comes last, because FFmpeg applies options to the file
    // that follows them.
    EXPECT_EQ(end, (std::vector<std::string>{"-map_metadata:s:0", "1:s:0", "-fflags", "+bitexact", "file:/w/out.mp4"}));
}

using MediaMetadata = TempDirTest;

void make_clip(const fs::path& dir, const fs::path& clip) {
    fs::path meta = dir / "chapters.txt";
    ASSERT_TRUE(write_file(meta, ";FFMETADATA1\ntitle=Holiday\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=Intro\n"));
    // Inputs are numbered in order: 0 the video, 1 the sound, 2 the side file. Only the first two
    // are mapped as streams, while file tags and chapters come from the third. The chapter covers
    // the first half of the one-second clip.
    auto r = run_program("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=1", "-f",
                                    "lavfi", "-i", "sine=duration=1", "-i", meta.string(), "-map", "0", "-map", "1",
                                    "-map_metadata", "2", "-map_chapters", "2", "-metadata", "artist=Jane Roe",
                                    "-metadata:s:v:0", "title=Camera", "-metadata:s:a:0", "title=Voice", "-c:v",
                                    "mpeg4", "-c:a", "pcm_s16le", clip.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    fs::remove(meta);
}

nlohmann::json ffprobe(const fs::path& file) {
    auto r = run_program("ffprobe", {"-v", "error", "-show_format", "-show_streams", "-show_chapters", "-of", "json",
                                     file.string()});
    // Exceptions are switched off for the parse, so unreadable output gives a discarded value at
    // this point instead of a throw.
    return nlohmann::json::parse(r.out, nullptr, false);
}

// A tag by its name in any letter case (Matroska keeps upper case).
std::string tag(const nlohmann::json& obj, const std::string& key) {
    if (!obj.contains("tags")) return "(none)";
    // Only the name from the file is lowered, so callers have to pass the key in lower case. The
    // cast matters because tolower is undefined for a negative char.
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (const auto& [k, v] : obj["tags"].items())
        if (lower(k) == key) return v.get<std::string>();
    return "(none)";
}

TEST_F(MediaMetadata, ListsChangesAndStripsTags) {
    fs::path clip = dir / "clip.mkv";
    make_clip(dir, clip);
    auto inv = ffmpeg_inventory();
    auto md = read_metadata(inv, clip);
    ASSERT_TRUE(md) << md.error().message();
    EXPECT_EQ(md->stream_count, 2u);
    ASSERT_EQ(md->chapters.size(), 1u);
    auto names = metadata_field_names(*md);
    // Matroska stores the artist tag in upper case, so the listing shows it that way and the erase
    // below has to match "ARTIST", while the ffprobe checks use "artist".
    for (std::string_view n : {"file/title", "file/ARTIST", "chapter1/title", "track1-video/title", "track2-audio/title"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;

    fs::path edited = dir / "edited.mkv";
    // The edit works on a copy, since the strip further down starts again from the full listing.
    auto edit = *md;
    std::erase_if(edit.entries, [](const MetadataEntry& e) { return e.key == "ARTIST"; });
    for (auto& e : edit.entries)
        if (e.key == "title" && e.group.kind == MetadataGroup::Kind::File) e.value = "New = title; #1";
    ASSERT_TRUE(write_metadata(edit, inv, clip, edited));
    auto j = ffprobe(edited);
    EXPECT_EQ(tag(j["format"], "title"), "New = title; #1");
    EXPECT_EQ(tag(j["format"], "artist"), "(none)");
    EXPECT_EQ(tag(j["streams"][0], "title"), "Camera");
    EXPECT_EQ(tag(j["streams"][1], "title"), "Voice");
    ASSERT_EQ(j["chapters"].size(), 1u);
    EXPECT_EQ(tag(j["chapters"][0], "title"), "Intro");

    fs::path stripped = dir / "stripped.mkv";
    // This drops the tags but not the chapters, which are kept apart from the entries. The checks
    // below therefore expect the chapter with its times but without its title.
    keep_orientation_only(*md);
    ASSERT_TRUE(write_metadata(*md, inv, clip, stripped));
    auto s = ffprobe(stripped);
    EXPECT_EQ(tag(s["format"], "title"), "(none)");
    EXPECT_EQ(tag(s["format"], "artist"), "(none)");
    // No version-revealing encoder tag (Matroska still names the muxer).
    EXPECT_EQ(tag(s["format"], "encoder").find_first_of("0123456789"), std::string::npos);
    EXPECT_EQ(tag(s["streams"][0], "title"), "(none)");
    EXPECT_EQ(tag(s["streams"][1], "title"), "(none)");
    ASSERT_EQ(s["chapters"].size(), 1u);
    EXPECT_EQ(tag(s["chapters"][0], "title"), "(none)");
    // ffprobe gives times as text, hence the conversion, and the comparison allows for rounding.
    EXPECT_NEAR(std::stod(s["chapters"][0]["end_time"].get<std::string>()), 0.5, 1e-6);
    EXPECT_EQ(s["streams"].size(), 2u);

    // The side files are gone.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().string().find("ffmeta"), std::string::npos) << entry.path();
}

TEST_F(MediaMetadata, FailuresAreReported) {
    fs::path clip = dir / "clip.mkv";
    make_clip(dir, clip);
    // The empty inventory offers no FFmpeg, which media files need. The PDF tests pass the same
    // empty inventory and succeed.
    auto no_tool = read_metadata({}, clip);
    ASSERT_FALSE(no_tool);
    EXPECT_EQ(no_tool.error().kind, EngineErrorKind::ToolNotFound);

    // The flag is set before the call, so the outcome does not depend on timing.
    CancelFlag cancelled{true};
    auto c = read_metadata(ffmpeg_inventory(), clip, cancelled);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().kind, EngineErrorKind::Cancelled);

    fs::path text = dir / "notes.txt";
    ASSERT_TRUE(write_file(text, "hello\n"));
    auto t = read_metadata(ffmpeg_inventory(), text);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().text, text.string() + ": not an audio or video file");

    auto md = read_metadata(ffmpeg_inventory(), clip);
    ASSERT_TRUE(md);
    // FFmpeg picks the output format from the extension and knows none for this one. The listing
    // is valid, so the error has to come from the write and name FFmpeg as its source.
    auto w = write_metadata(*md, ffmpeg_inventory(), clip, dir / "out.unknownformat");
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().tool, "FFmpeg");
    EXPECT_FALSE(w.error().text.empty());
}

}  // namespace
}  // namespace zk::test
