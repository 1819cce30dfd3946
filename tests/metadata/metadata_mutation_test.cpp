// Mutation driver for the metadata readers and writers: JPEG, PNG and WebP
// pictures with tags and a PDF with information and XMP,
// mutated under a fixed seed. Each mutant is listed or refused; a listed one
// is written back with its identifying tags dropped, and a write that fails
// leaves nothing in the output folder.
#include <random>

#include "tests/support/metadata_fixtures.hpp"
#include "tests/support/mutation.hpp"
#include "tests/support/pdf_fixtures.hpp"

namespace zk::test {
namespace {

// The references are written by hand, so the order of the add calls matters: catalog 1, pages 2,
// page 3, contents 4, XMP 5, information 6. Catalog and page share the one XMP stream.
std::string pdf_with_metadata() {
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Metadata 5 0 R >>");
    b.add(PdfBuilder::stream("0 0 m 100 50 l S"));
    b.add(PdfBuilder::stream("<x:xmpmeta><dc:creator>Jane Roe</dc:creator></x:xmpmeta>", "/Type /Metadata /Subtype /XML "));
    // Three kinds of value: a literal string with escaped parentheses, a hex string in UTF-16BE
    // behind its FEFF mark, and a name, which is no string at all.
    b.add("<< /Title (A \\(title\\)) /Author <FEFF004A0061006E0065> /Trapped /False >>");
    return b.bytes("/Info 6 0 R");
}

TEST(MetadataMutation, EveryMutantIsListedOrRefusedAndFailedWritesLeaveNothing) {
    TempDir temp{"metadata-mutation"};
    const fs::path root = temp.path(), out = root / "out";
    fs::create_directories(out);
    struct Sample {
        std::string ext, bytes;
    };
    std::vector<Sample> samples;
    for (auto [ext, format] : {std::pair{"jpg", ImageFormat::Jpeg}, {"png", ImageFormat::Png}, {"webp", ImageFormat::WebP}}) {
        const fs::path p = root / (std::string("seed.") + ext);
        write_picture(p, format, 16, 12);
        exiftool_set(p, {"-EXIF:Make=Camera Maker", "-EXIF:Model=Model 7", "-EXIF:Orientation=6",
                         "-EXIF:GPSLatitude=51.5", "-XMP:Title=Holiday", "-XMP:Creator=Jane Roe"});
        samples.push_back({ext, read_text(p)});
        // The sample lives on in memory; each round writes its mutant to a file of its own.
        fs::remove(p);
    }
    samples.push_back({"pdf", pdf_with_metadata()});
    // Tokens holding a NUL byte are given with their length, as a plain literal would end at the
    // NUL: "MM\0*" would shrink to "MM".
    const std::string tokens[] = {"\xFF\xE1", std::string("Exif\0\0", 6), std::string("MM\0*", 4),
                                  std::string("II*\0", 4), "iTXt", "tEXt", "EXIF", "XMP ",
                                  "<x:xmpmeta>", " 0 R", "obj", "endstream", "<<", "/Info"};
    // One generator runs through all rounds, so a mutant depends on those before it. Changing the
    // samples, their order or the tokens changes the later mutants too.
    std::mt19937 rng(2701);
    const fs::path output_name = out / "o";
    for (int i = 0; i < 1200; ++i) {
        // The samples take turns, 300 rounds each: round 5 gives 5 % 4 = 1, the PNG.
        const Sample& s = samples[static_cast<std::size_t>(i) % samples.size()];
        const fs::path input = root / ("m." + s.ext);
        const std::string bytes = mutate(s.bytes, rng, tokens);
        write_text(input, bytes);
        auto md = read_metadata({}, input);
        // A refusal is a pass as long as it says why. Nothing has been written yet, so the output
        // folder needs no reset.
        if (!md) {
            EXPECT_FALSE(md.error().message().empty());
            continue;
        }
        drop_identifying_tags(*md);
        fs::path output = output_name;
        // Appending to a path adds no separator, so this gives "o.jpg" inside the folder.
        output += "." + s.ext;
        auto written = write_metadata(*md, {}, input, output);
        if (written) {
            EXPECT_GT(fs::file_size(output), 0u) << s.ext << " mutant " << i;
        } else {
            EXPECT_FALSE(written.error().message().empty());
            EXPECT_TRUE(fs::is_empty(out)) << s.ext << " mutant " << i << ": " << written.error().message();
        }
        EXPECT_EQ(read_text(input), bytes) << "the input changed";
        // A successful round leaves its output here, which would make the emptiness check of a
        // later failed write report a false leftover.
        fs::remove_all(out);
        fs::create_directories(out);
    }
}

}  // namespace
}  // namespace zk::test
