// Files told apart from what their names say by their first bytes: real
// files of every checked format pass, empty and mislabelled ones do not.
#include <gtest/gtest.h>

#include <string>

#include "core/catalog/readable.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

using namespace std::string_literals;

class Readable : public test::TempDirTest {};

TEST_F(Readable, FirstBytesAgainstTheExtension) {
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::string> message;
    } rows[] = {
        {"a.jpg", "\xFF\xD8\xFF\xE0rest"s, std::nullopt},
        {"a.JPEG", "\xFF\xD8\xFF\xDBrest"s, std::nullopt},
        {"a.png", "\x89PNG\r\n\x1A\n"s, std::nullopt},
        {"a.tif", "II*\0rest"s, std::nullopt},
        {"a.tiff", "MM\0*rest"s, std::nullopt},
        {"a.tif", "II+\0\x08\0\0\0"s, std::nullopt},  // BigTIFF
        {"a.webp", "RIFF\1\0\0\0WEBPVP8 "s, std::nullopt},
        {"a.ico", "\0\0\1\0\1\0"s, std::nullopt},
        {"a.avif", "\0\0\0\x1C" "ftypavif"s, std::nullopt},
        // Readers look for the header past leading junk.
        {"a.pdf", "junk\n%PDF-1.7\n"s, std::nullopt},
        {"a.docx", "PK\3\4rest"s, std::nullopt},
        // A password-protected OOXML file is a compound file.
        {"a.xlsx", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s, std::nullopt},
        {"a.zip", "PK\5\6"s + std::string(18, '\0'), std::nullopt},
        // Kinds with no fixed mark are left to their readers.
        {"a.mp4", "anything"s, std::nullopt},
        {"a.doc", "{\\rtf1 an RTF under a .doc name}"s, std::nullopt},
        {"a.txt", "text"s, std::nullopt},
        {"a.bin", ""s, std::nullopt},
        // The picture reader goes by the content.
        {"a.jpg", "\x89PNG\r\n\x1A\n"s, std::nullopt},
        {"a.jpg", "\x76\x2F\x31\x01"s, std::nullopt},
        {"a.jpg", "%PDF-1.4"s, "not an image this build can read (the content is not a .jpg file)"s},
        {"a.png", ""s, "not an image this build can read (the file is empty)"s},
        {"a.pdf", "hello"s, "not a PDF this build can read (the content is not a .pdf file)"s},
        {"a.odt", "hello"s, "not a document this build can read (the content is not a .odt file)"s},
        {"a.txt", ""s, "not a document this build can read (the file is empty)"s},
        {"a.csv", ""s, "not a spreadsheet this build can read (the file is empty)"s},
        {"a.pptx", "x"s, "not a presentation this build can read (the content is not a .pptx file)"s},
        {"a.mp3", ""s, "no audio or video in this file"s},
        {"a.srt", ""s, "no subtitles found in this file"s},
        {"a.gz", "plain"s, "not an archive this build can read (the content is not a .gz file)"s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name + (": " + row.bytes));
        const auto path = test::write_text(dir / row.name, row.bytes);
        EXPECT_EQ(unreadable_input_message(path), row.message);
    }
    // A missing file is the caller's to report; a system file of size 0 with
    // content is read, not judged by its size.
    EXPECT_EQ(unreadable_input_message(dir / "missing.png"), std::nullopt);
    std::filesystem::create_symlink("/proc/self/status", dir / "status.txt");
    EXPECT_EQ(unreadable_input_message(dir / "status.txt"), std::nullopt);
}

}  // namespace
}  // namespace zk
