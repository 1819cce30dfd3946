// Mutation drivers through the doors the command line and the tool server
// use, for the kinds no driver reached from there: WebP and TIFF pictures,
// AVIF/HEIF metadata, RTF, Markdown and CSV files, subtitles, ZIP/TAR/GZ
// archives and the parameter files of the PDF commands. Each mutant (fixed
// seeds) is made into a result that lies alone in the output folder, or is
// refused with a message leaving the folder empty; the input never changes.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/batch/batch.hpp"
#include "codec/codec.hpp"
#include "core/archive/archive.hpp"
#include "core/engine/run_one.hpp"
#include "core/metadata/metadata.hpp"
#include "ops/runner/run_edit.hpp"
#include "tests/support/metadata_fixtures.hpp"
#include "tests/support/mutation.hpp"
#include "tests/support/pdf_fixtures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_pictures.hpp"

namespace zk::test {
namespace {

// A good input from which mutants are derived. The extension is appended to the file name the
// doors are given, and the bytes may hold zeros.
struct Seed {
    std::string ext;    // the input's extension, ".tar.gz" included
    std::string bytes;
};

// A door: the input and the output folder to the paths made, or the refusal.
using Door = std::function<std::expected<std::vector<fs::path>, std::string>(const fs::path&, const fs::path&)>;

// Shared frame of the mutation tests. A test supplies seeds, tokens and doors, and drive() does
// the checking: it compares what a door reports with what lies in the output folder. Doors are
// plain function values, so one mutant can go through several of them.
class OutsideMutation : public TempDirTest {
protected:
    // `rounds` mutants of the seeds in turn, each through every door.
    void drive(const std::vector<Seed>& seeds, std::span<const std::string> tokens, const std::vector<Door>& doors,
               int rounds, unsigned seed) {
        // The output folder lies beside the inputs, so a listing of it shows results and nothing
        // else.
        const fs::path out = dir / "out";
        fs::create_directories(out);
        // The seeds themselves go through: a driver whose seeds fail tests nothing.
        for (const Seed& s : seeds) {
            const fs::path input = dir / ("seed" + s.ext);
            write_text(input, s.bytes);
            for (const Door& door : doors) {
                auto made = door(input, out);
                // ASSERT leaves drive() at the first refused seed, before a mutant is made.
                ASSERT_TRUE(made) << s.ext << ": " << made.error();
                empty_folder(out);
            }
        }
        // The standard fixes the sequence of this generator, so a seed gives the same numbers on
        // each run. One generator serves all rounds: changing the seeds, their order or the tokens
        // can change the mutants that follow.
        std::mt19937 rng(seed);
        for (int i = 0; i < rounds; ++i) {
            // The seeds take turns: with four of them, round 5 mutates the second.
            const Seed& s = seeds[static_cast<std::size_t>(i) % seeds.size()];
            const std::string bytes = mutate(s.bytes, rng, tokens);
            const fs::path input = dir / ("m" + s.ext);
            write_text(input, bytes);
            for (const Door& door : doors) {
                auto made = door(input, out);
                std::vector<fs::path> left;
                // The folder is read back from disk whatever the door says, so a stray file shows
                // up after a success as well as after a refusal.
                for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path());
                std::sort(left.begin(), left.end());
                if (made) {
                    std::vector<fs::path> want = *made;
                    // Directory order is unspecified, so both lists are sorted before they are
                    // compared.
                    std::sort(want.begin(), want.end());
                    EXPECT_EQ(left, want) << s.ext << " mutant " << i;
                } else {
                    EXPECT_FALSE(made.error().empty()) << s.ext << " mutant " << i;
                    EXPECT_TRUE(left.empty()) << s.ext << " mutant " << i << ": " << made.error();
                }
                // The next door and the next round need an empty folder, or they would be blamed
                // for these files.
                empty_folder(out);
            }
            // Read once all doors are done, so a door that changes its input in place is caught.
            EXPECT_EQ(read_text(input), bytes) << "the input changed";
        }
    }

    static void empty_folder(const fs::path& folder) {
        for (const auto& e : fs::directory_iterator(folder)) {
            std::error_code ec;
            // An unpacked entry may come without write or search rights for its owner, which would
            // block the deletion of a folder's content. A failure here is ignored, since a
            // dangling link has nothing to change; remove_all still throws if the entry cannot go.
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(e.path());
        }
    }

    // A catalogue action run as `convert` and `run` run it: built-in work only.
    static Door action(std::string_view id) {
        const Action* a = find_action(id);
        // A door has to be returned, so ASSERT cannot be used here; an unknown id stops the whole
        // program.
        if (!a) std::abort();
        // The door keeps the bare pointer, so the catalogue entry has to outlive it.
        return [a](const fs::path& input, const fs::path& out) -> std::expected<std::vector<fs::path>, std::string> {
            static const ToolInventory none;
            CancelFlag cancel{false};
            auto made = run_operation_on_file(*a, std::span(&input, 1), out, none, cancel, [](const Progress&) {});
            // A success has to hold at least one path, because front() is taken from it next.
            if (!made) return std::unexpected(made.error().message());
            (void)take_job_notes(made->front());
            return *made;
        };
    }

    // What `inspect` lists: nothing is written.
    static Door metadata_listing() {
        // The output folder goes unused and the empty list is returned as the paths made, so
        // drive() then expects the folder to be empty.
        return [](const fs::path& input, const fs::path&) -> std::expected<std::vector<fs::path>, std::string> {
            auto md = read_metadata({}, input);
            if (!md) return std::unexpected(md.error().message());
            for (const auto& e : md->entries)
                if (e.key.empty() && e.value.empty()) return std::unexpected(std::string("an empty entry"));
            return std::vector<fs::path>{};
        };
    }
};

// Lets a list mix plain literals with strings of a given length. A token with a zero byte needs
// the second form, since a literal is cut at its first zero.
std::vector<std::string> words(std::initializer_list<std::string> list) { return list; }

TEST_F(OutsideMutation, WebpPictures) {
    std::vector<Seed> seeds;
    // Three channels give a picture without alpha and four one with it, so both kinds are mutated.
    for (std::uint8_t channels : {3, 4}) {
        auto bytes = encode_picture_bytes(noise_picture(24, 16, channels), ImageFormat::WebP, 80);
        ASSERT_TRUE(bytes) << bytes.error().message();
        seeds.push_back({".webp", *bytes});
    }
    // Besides the container and chunk names there is a very large little-endian length, to set a
    // chunk size far beyond the end of the file.
    const auto tokens = words({"RIFF", "WEBP", "VP8 ", "VP8L", "VP8X", "ALPH", "ANIM", "ANMF", "EXIF", "XMP ",
                               std::string("\xff\xff\xff\x7f", 4)});
    drive(seeds, tokens, {action("img.png"), action("img.jpg")}, 500, 3801);
}

TEST_F(OutsideMutation, TiffPictures) {
    std::vector<Seed> seeds;
    for (std::uint8_t channels : {3, 4}) {
        const fs::path p = dir / fmt::format("t{}.tif", channels);
        ASSERT_TRUE(encode_image(noise_picture(20, 12, channels), p, ImageFormat::Tiff, 90));
        // The metadata goes into one of the two seeds, so the listing has to cope with a picture
        // that has tags and with one that was given none.
        if (channels == 3) exiftool_set(p, {"-Artist=Jane Roe", "-GPSLatitude=52.5", "-GPSLatitudeRef=N"});
        seeds.push_back({".tif", read_text(p)});
        fs::remove(p);
    }
    // The first two tokens are the headers for the two byte orders of TIFF; swapping one for the
    // other makes the numbers after it read the wrong way round.
    const auto tokens = words({std::string("II*\0", 4), std::string("MM\0*", 4), std::string("\x01\x01\x03\0", 4),
                               std::string("\x11\x01\x04\0", 4), std::string("\xff\xff\xff\xff", 4),
                               std::string("\x69\x87\x04\0", 4)});
    drive(seeds, tokens, {action("img.png"), metadata_listing()}, 500, 3802);
}

TEST_F(OutsideMutation, AvifAndHeifMetadata) {
    using Extents = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // The callback describes the item as two pieces, 10 bytes at the given offset and 20 right
    // after them, so a reader has to join them.
    const std::string item = heif_with_exif([](std::size_t at, std::size_t) { return Extents{{at, 10}, {at + 10, 20}}; });
    // The same bytes go in under both extensions.
    std::vector<Seed> seeds = {{".heic", item}, {".avif", item}};
    std::vector<Door> doors = {metadata_listing()};
    const fs::path avif = dir / "still.avif";
    auto made = run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=16x16", "-frames:v", "1", "-c:v",
                     "libaom-av1", "-still-picture", "1", avif.string()});
    // The encoder is optional: without it the test still runs on the first two seeds. Since rounds
    // are dealt out by the number of seeds, the mutants then differ from those of a machine that
    // has it.
    if (made.code == 0) {  // an FFmpeg with an AV1 encoder
        exiftool_set(avif, {"-Artist=Jane Roe", "-GPSLatitude=52.5", "-GPSLatitudeRef=N"});
        seeds.push_back({".avif", read_text(avif)});
    }
    // When FFmpeg failed there may be no file; remove then returns false and does not throw.
    fs::remove(avif);
    const auto tokens = words({"ftyp", "meta", "iinf", "infe", "iloc", "Exif", "mdat", std::string("\0\0\0\0", 4),
                               std::string("\xff\xff\xff\xff", 4), std::string("\0\x01", 2)});
    drive(seeds, tokens, doors, 1500, 3803);
}

TEST_F(OutsideMutation, RtfDocuments) {
    // The first seed brings font and colour tables, both kinds of character escape, a group to be
    // skipped and a table row; the second a picture and a field.
    const std::vector<Seed> seeds = {
        {".rtf", "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Courier;}}{\\colortbl;\\red255\\green0\\blue0;}"
                 "\\f0\\fs24 Hello {\\b bold} {\\i\\cf1 red} caf\\'e9 \\u8364?\\par\\pard\\qc Centred\\tab cell\\par"
                 "{\\*\\unknown skipped}\\trowd\\cellx2000\\cellx4000 a\\cell b\\cell\\row}"},
        {".rtf", "{\\rtf1 {\\pict\\pngblip 89504e47}\\line {\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt link}}\\par}"},
    };
    const auto tokens = words({"{", "}", "\\par", "\\'", "\\u", "\\bin", "\\*", "\\rtf1", "\\fs-5", "\\cell", "\\row",
                               "\\trowd", "{\\pict", "\\uc9", "\\'ff"});
    drive(seeds, tokens, {action("doc.txt"), action("doc.html"), action("doc.docx")}, 600, 3804);
}

TEST_F(OutsideMutation, MarkdownDocuments) {
    const std::vector<Seed> seeds = {
        {".md", "# Title\n\nSome *em* and **strong** text with [a link](http://x) and `code`.\n\n- one\n  - nested\n"
                "- two\n\n1. first\n2. second\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\n\n```\nblock\n```\n\n> quoted\n"},
    };
    // Most of these are halves of a pair, such as "](" or a lone fence, so mutants are full of
    // markup that opens and does not close.
    const auto tokens = words({"#", "*", "**", "_", "`", "```", "[", "](", ")", "|", "---", "- ", "1. ", "> ", "\n",
                               "<b>", "&amp;", "\\"});
    drive(seeds, tokens, {action("doc.html"), action("doc.docx"), action("doc.rtf")}, 800, 3805);
}

TEST_F(OutsideMutation, CsvSheets) {
    // The first sheet has a comma, doubled quotes and a line break inside quoted fields, and a
    // cell that looks like a formula. The second has a byte order mark, semicolons and CRLF. Its
    // literal is split after the mark because the "a" would otherwise be read as part of the hex
    // escape.
    const std::vector<Seed> seeds = {
        {".csv", "name,count,when\n\"Roe, Jane\",42,2024-01-02\n\"say \"\"hi\"\"\",-0.5,\n=1+1,1e3,\"multi\nline\"\n"},
        {".csv", "\xEF\xBB\xBF" "a;b;c\r\n1;2;3\r\n"},
    };
    // "1e999" has the form of a number but is too large for a double, and the byte ff is not valid
    // UTF-8.
    const auto tokens = words({",", ";", "\"", "\"\"", "\n", "\r\n", "\t", "=", "1e999", "\xEF\xBB\xBF", "\xff"});
    drive(seeds, tokens, {action("sheet.xlsx"), action("sheet.ods"), action("sheet.tsv")}, 800, 3806);
}

TEST_F(OutsideMutation, Subtitles) {
    // The mark for little-endian UTF-16.
    std::string utf16 = "\xFF\xFE";
    // Each ASCII character is followed by a zero byte. The braces matter: they make a string of
    // these two characters, while parentheses would take the first as a count.
    for (char c : std::string("1\n00:00:01,000 --> 00:00:02,000\nA\n")) utf16 += std::string{c, '\0'};
    const std::vector<Seed> srt = {
        {".srt", "1\r\n00:00:01,000 --> 00:00:02,500\r\n<i>Hello</i> {\\an8}there\r\n\r\n2\r\n00:00:03,000 --> "
                 "00:00:04,000\r\nSecond &amp; line\r\n"},
        {".srt", utf16},
    };
    const std::vector<Seed> vtt = {
        {".vtt", "WEBVTT\n\nNOTE x\n\nid\n00:01.000 --> 00:02.000 align:start\n<v A>Hi</v> &lt;b&gt;\n\n"
                 "01:00:00.000 --> 01:00:01.000\n\xE4\xB8\xAD\n"},
    };
    const auto tokens = words({"-->", "\n", "\r\n", ":", ",", ".", "<", ">", "</i>", "{", "}", "99:99:99,999", "WEBVTT",
                               "&", "&lt;"});
    // Two runs, since the formats need different doors: each is turned into the other and into
    // plain text.
    drive(srt, tokens, {action("sub.vtt"), action("sub.txt")}, 1500, 3807);
    drive(vtt, tokens, {action("sub.srt"), action("sub.txt")}, 1500, 3808);
}

TEST_F(OutsideMutation, ZipTarAndGzArchives) {
    const fs::path src = dir / "src";
    write_text(src / "a.txt", "alpha alpha alpha alpha");
    write_text(src / "d/b.txt", std::string(300, 'b'));
    write_text(src / "up", "climbs");
    auto zip = compress_to_zip({src / "a.txt", src / "d"}, dir);
    ASSERT_TRUE(zip) << zip.error().message();
    // bsdtar runs inside the source folder, so the names are stored relative to it.
    const RunOptions in_src{ErrTo::Inherit, true, src};
    // Longer than the 255 bytes that common file systems allow for a name, and than the name field
    // of a plain tar header, hence the pax format below.
    const std::string long_name(300, 'n');
    // The -s rules rename entries while packing: "up" is stored as "../up", which points out of
    // the folder it is unpacked into, and "a.txt" gets the long name. The comma separates the
    // parts because the new name contains a slash.
    ASSERT_EQ(run({"bsdtar", "--format=pax", "-czf", (dir / "s.tar.gz").string(), "-s", ",^up$,../up,", "-s",
                   ",^a.txt$," + long_name + ".txt,", "a.txt", "d", "up"},
                  in_src)
                  .code,
              0);
    ASSERT_EQ(run({"bsdtar", "-cf", (dir / "s.tar").string(), "a.txt", "d"}, in_src).code, 0);
    // -k keeps a.txt, and -n leaves its name and time out of the header, so the seed's bytes do
    // not change from run to run.
    ASSERT_EQ(run({"gzip", "-k", "-n", (src / "a.txt").string()}).code, 0);
    const std::vector<Seed> seeds = {{".zip", read_text(*zip)},
                                     {".tar.gz", read_text(dir / "s.tar.gz")},
                                     {".tar", read_text(dir / "s.tar")},
                                     {".gz", read_text(src / "a.txt.gz")}};
    // The 512 zero bytes fill a whole tar block, which in the middle of an archive looks like its
    // end.
    const auto tokens = words({"PK\x03\x04", "PK\x01\x02", "PK\x05\x06", std::string("\x1f\x8b\x08\0", 4), "../", "/",
                               "ustar", std::string(512, '\0'), "path=", std::string("\xff\xff\xff\xff", 4)});
    const Door extract = [](const fs::path& input, const fs::path& out) -> std::expected<std::vector<fs::path>, std::string> {
        auto made = extract_archive_noted(input, out);
        if (!made) return std::unexpected(made.error().message());
        for (const auto& note : take_job_notes(*made))
            if (note.empty()) return std::unexpected(std::string("an empty note"));
        return std::vector<fs::path>{*made};
    };
    drive(seeds, tokens, {extract}, 800, 3809);
}

// The parameter files of `pdf pages`, `pdf split`, `pdf merge` and `pdf
// redact`, read as the command line reads `--params`, then run on a PDF of
// three pages.
TEST_F(OutsideMutation, PdfCommandParameterFiles) {
    PdfBuilder b;
    // Objects are numbered in the order they are added: the catalog is 1, the page tree 2 and the
    // pages 3 to 5. The references rely on that order.
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 300] >>");
    // The pages have no size of their own and inherit the MediaBox of the page tree. They are
    // turned already, so a rotation from the parameters meets one that exists.
    for (int i = 0; i < 3; ++i) b.add("<< /Type /Page /Parent 2 0 R /Rotate 90 >>");
    const fs::path pdf = dir / "three.pdf", other = dir / "other.pdf";
    b.write(pdf);
    b.write(other);
    // The first half of a pair tells the reader which command the text is meant for.
    const std::pair<Edit, std::string> samples[] = {
        {PdfPages{}, R"({"edit": "pdf_pages", "pages": "3,1-2,2@90,3-", "remove": "2", "rotate": "1-3:90, 1:-270",
                      "same_width": true})"},
        {PdfSplit{}, R"({"ranges": "1-2, 3, 2-1"})"},
        {PdfSplit{}, R"({"every": 2})"},
        {PdfMerge{}, R"({"same_width": false})"},
        {PdfRedact{}, R"({"areas": [{"x": 10, "y": 10, "w": 50, "h": 20, "pages": "1,3"}], "dpi": 72, "color": "#000000"})"},
    };
    // "999999999999" does not fit in 32 bits and "1e300" in no integer type, while "1-" is a range
    // with an open end.
    const auto tokens = words({",", "-", "@", ":", "90", "-90", "999999999999", "1-", "\"", "{", "}", "[", "]", "1e300",
                               "null", "true", "\\u0000"});
    const fs::path out = dir / "out", params = dir / "p.json";
    fs::create_directories(out);
    static const ToolInventory none;
    const EditEnv env{none};
    CancelFlag cancel{false};
    std::mt19937 rng(3810);
    for (int i = 0; i < 1500; ++i) {
        const auto& [chosen, text] = samples[static_cast<std::size_t>(i) % std::size(samples)];
        // Rounds 0 to 4 use the five texts as they stand, later ones a mutant: round 7 mutates the
        // third text, as 7 % 5 is 2.
        write_text(params, i < static_cast<int>(std::size(samples)) ? text : mutate(text, rng, tokens));
        const auto edit = edit_from_params_file(params, chosen);
        if (!edit) {
            // The message has to name the parameter file. Nothing has run at this point, so the
            // output folder is still empty and the round ends here.
            EXPECT_TRUE(edit.error().message.starts_with(params.string() + ": ")) << edit.error().message;
            continue;
        }
        // Merging is given two files, the other commands one. The choice follows the edit that was
        // read.
        const std::vector<fs::path> inputs =
            std::holds_alternative<PdfMerge>(*edit) ? std::vector<fs::path>{pdf, other} : std::vector<fs::path>{pdf};
        auto made = run_edit(*edit, inputs, out, env, cancel, [](const Progress&) {});
        std::vector<fs::path> left;
        for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path());
        if (made) {
            EXPECT_EQ(left, *made) << "round " << i;
            // qpdf exits with 0 when it finds neither errors nor warnings, so a result that it
            // would have to repair fails too.
            for (const auto& p : *made)
                if (p.extension() == ".pdf") EXPECT_EQ(run({"qpdf", "--check", p.string()}).code, 0) << "round " << i;
        } else {
            EXPECT_FALSE(made.error().display().empty());
            EXPECT_TRUE(left.empty()) << "round " << i << ": " << made.error().display();
        }
        empty_folder(out);
    }
}

}  // namespace
}  // namespace zk::test
