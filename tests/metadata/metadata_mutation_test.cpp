// Mutation driver for the metadata readers and writers: JPEG, PNG and WebP
// pictures with tags, a PDF with information and XMP, and FFmpeg's report,
// mutated under a fixed seed. Each mutant is listed or refused; a listed one
// is written back with its identifying tags dropped, and a write that fails
// leaves nothing in the output folder.
#include <random>

#include "tests/support/metadata_fixtures.hpp"
#include "tests/support/mutation.hpp"
#include "tests/support/pdf_fixtures.hpp"

namespace zk::test {
namespace {

std::string pdf_with_metadata() {
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Metadata 5 0 R >>");
    b.add(PdfBuilder::stream("0 0 m 100 50 l S"));
    b.add(PdfBuilder::stream("<x:xmpmeta><dc:creator>Jane Roe</dc:creator></x:xmpmeta>", "/Type /Metadata /Subtype /XML "));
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
        fs::remove(p);
    }
    samples.push_back({"pdf", pdf_with_metadata()});
    const std::string tokens[] = {"\xFF\xE1", std::string("Exif\0\0", 6), std::string("MM\0*", 4),
                                  std::string("II*\0", 4), "iTXt", "tEXt", "EXIF", "XMP ",
                                  "<x:xmpmeta>", " 0 R", "obj", "endstream", "<<", "/Info"};
    std::mt19937 rng(2701);
    const fs::path output_name = out / "o";
    for (int i = 0; i < 1200; ++i) {
        const Sample& s = samples[static_cast<std::size_t>(i) % samples.size()];
        const fs::path input = root / ("m." + s.ext);
        const std::string bytes = mutate(s.bytes, rng, tokens);
        write_text(input, bytes);
        auto md = read_metadata({}, input);
        if (!md) {
            EXPECT_FALSE(md.error().message().empty());
            continue;
        }
        drop_identifying_tags(*md);
        fs::path output = output_name;
        output += "." + s.ext;
        auto written = write_metadata(*md, {}, input, output);
        if (written) {
            EXPECT_GT(fs::file_size(output), 0u) << s.ext << " mutant " << i;
        } else {
            EXPECT_FALSE(written.error().message().empty());
            EXPECT_TRUE(fs::is_empty(out)) << s.ext << " mutant " << i << ": " << written.error().message();
        }
        EXPECT_EQ(read_text(input), bytes) << "the input changed";
        fs::remove_all(out);
        fs::create_directories(out);
    }
}

TEST(MetadataMutation, MediaReportsAreReadOrRefused) {
    const std::string report =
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
        "  Stream #0:0: Video: mpeg4, yuv420p, 64x48, 10 fps\n"
        "    Metadata:\n"
        "      title           : Camera\n"
        "  Stream #0:1(eng): Audio: pcm_s16le, 44100 Hz, mono\n"
        "    Metadata:\n"
        "      language        : eng\n";
    const std::string tokens[] = {"Input #1, wav, from 'x':\n", "  Metadata:\n", "    Chapter #0:1: start 1e308, end -5\n",
                                  "  Stream #0:9: ", " : ", "\n      ", "nan", "99999999999999999999"};
    std::mt19937 rng(2702);
    for (int i = 0; i < 4000; ++i) {
        auto md = media_metadata_from_report(mutate(report, rng, tokens), "/tmp/clip.mkv");
        if (!md) {
            EXPECT_FALSE(md.error().message().empty());
        }
    }
}

}  // namespace
}  // namespace zk::test
