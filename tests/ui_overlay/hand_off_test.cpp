// The hand-off line read from a pipe, the text/uri-list of dragged files,
// and both parsers under mutation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "tests/support/mutation.hpp"
#include "ui/overlay/hand_off.hpp"

namespace zk {
namespace {

// What the reader takes from a pipe holding `text`, and what is left after it.
std::pair<std::optional<std::string>, std::string> read_from(const std::string& text) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), ssize_t(text.size()));
    ::close(fds[1]);
    auto line = read_hand_off_line(fds[0]);
    std::string rest;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) rest.append(buf, std::size_t(n));
    ::close(fds[0]);
    return {line, rest};
}

TEST(HandOffReadTest, OneLineIsTakenAndNothingPastIt) {
    EXPECT_EQ(read_from("100 200\n300 400\n"), std::pair(std::optional<std::string>("100 200"), std::string("300 400\n")));
    EXPECT_EQ(read_from("100 200").first, "100 200");
    EXPECT_EQ(read_from("").first, std::nullopt);
    EXPECT_EQ(read_from("\n").first, "");
    EXPECT_EQ(read_from(std::string(64, '1') + "\n").first, std::string(64, '1'));
    // Longer than 64 bytes: refused after 65 bytes, the rest left unread.
    const auto [line, rest] = read_from(std::string(100, '1') + "\n");
    EXPECT_EQ(line, std::nullopt);
    EXPECT_EQ(rest.size(), 100U - 64U);
    EXPECT_EQ(read_hand_off_line(-1), std::nullopt);
}

TEST(UriListTest, LocalFilesDecoded) {
    const std::string list =
        "# dragged\r\nfile:///tmp/a%20b.png\r\nfile://localhost/tmp/%E6%97%A5.jpg\r\n"
        "http://example.com/x.png\r\nfile://other/tmp/c.png\r\nfile:/tmp/d.txt\r\n"
        "file:///tmp/bad%2\r\nfile:///tmp/nul%00x\r\n\r\nFILE:///tmp/e.pdf";
    const std::vector<std::filesystem::path> want = {"/tmp/a b.png", "/tmp/\xE6\x97\xA5.jpg", "/tmp/d.txt",
                                                     "/tmp/e.pdf"};
    EXPECT_EQ(parse_uri_list(list), want);
    EXPECT_TRUE(parse_uri_list("").empty());
    // Lines ended by CR alone, LF alone or CRLF, mixed.
    const std::vector<std::filesystem::path> three = {"/tmp/a", "/tmp/b", "/tmp/c", "/tmp/d"};
    EXPECT_EQ(parse_uri_list("file:///tmp/a\rfile:///tmp/b\rfile:///tmp/c\r\nfile:///tmp/d\n"), three);
    EXPECT_EQ(parse_uri_list("file:///tmp/a\nfile:///tmp/b\r\rfile:///tmp/c\rfile:///tmp/d"), three);
}

// Mutated lines and lists: never a crash, and what comes back is well formed.
TEST(HandOffMutationTest, MutatedInputIsRefusedOrSound) {
    std::mt19937 rng(4545);
    const std::vector<std::string> tokens = {" ", "-", "+", "2", "\t", "%", "%2F", "file://", "\r\n", "\xff",
                                             "99999999999", "/"};
    const std::string seeds[] = {"100 200 1", "-5 +7", "file:///tmp/a.png\r\nfile:///tmp/b%20c.png\r\n"};
    for (int i = 0; i < 20000; ++i) {
        const std::string text = test::mutate(seeds[i % 3], rng, tokens);
        if (auto h = parse_hand_off_line(text)) {
            if (h->ring) EXPECT_LE(*h->ring, 2);
        }
        for (const auto& path : parse_uri_list(text)) {
            EXPECT_TRUE(path.is_absolute()) << text;
            EXPECT_EQ(path.string().find('\0'), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace zk
