// The manifest reader, its signature check and the version order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/settings/settings.hpp"
#include "core/update/update.hpp"
#include "tests/support/manifest_signer.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

using test::ManifestSigner;

// Sixty-four letters a have the shape of a SHA-256 digest in hexadecimal, which is enough here
// because these tests download nothing.
const std::string BODY = test::release_body("1.2.0", "https://h.example/setup", std::string(64, 'a'));

class Manifest : public ::testing::Test {
protected:
    // One key pair serves the whole suite, so the signatures made by sig_hex match the public key
    // that verify checks against.
    static inline const ManifestSigner signer;
    // Signs under the signer's default tag. Tests that need another tag call signature themselves
    // and pass it as the second argument.
    std::string sig_hex(std::string_view body = BODY) const { return ManifestSigner::hex(signer.signature(body)); }
    // The public key is fixed to the fixture's own, so a text signed by another ManifestSigner has
    // to fail here.
    std::optional<Release> verify(std::string_view text) const { return verify_update_manifest(text, signer.public_key()); }
};

// The body stays the same in each row, so acceptance depends on the first line alone.
TEST_F(Manifest, SignatureLineLengthsAndEncodings) {
    const std::string sig = sig_hex();
    std::string upper = sig;
    // The cast to unsigned char is needed because toupper is undefined for a negative char value.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string line;
        bool ok;
    };
    // The signature has 64 bytes, written as 128 digits. Cutting it to 126 digits leaves 126 / 2 =
    // 63 bytes, and two more digits make 65, so both sides of the exact length are covered.
    const std::vector<Case> cases = {
        {sig, true},
        {upper, true},
        {"  \t" + sig + " \r", true},                    // white space around the signature
        {"\xC2\xA0" + sig + "\xE2\x80\x83", true},       // Unicode white space counts too
        {sig.substr(0, 127), false},                     // odd number of digits
        {sig.substr(0, 126), false},                     // 63 bytes
        {sig + "00", false},                             // 65 bytes
        {sig.substr(0, 127) + "g", false},               // not hexadecimal
        {sig.substr(0, 64) + " " + sig.substr(64), false},  // white space inside
        {"", false},
        {std::string(128, '0'), false},                  // well formed, not the signature
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(verify(c.line + "\n" + BODY).has_value(), c.ok);
    }
    // Without a line feed there is no border between signature and body, so even the right
    // signature directly before the right body is refused.
    EXPECT_FALSE(verify(sig + BODY)) << "no line feed at all";
    EXPECT_FALSE(verify(sig));
}

TEST_F(Manifest, TrailingWhiteSpaceIsOutsideTheSignedMessage) {
    const std::string sig = sig_hex();
    // The signature was made over BODY without these characters and still holds, so the verifier
    // has to drop white space at the end before it checks.
    EXPECT_TRUE(verify(sig + "\n" + BODY + "\n\n  \t"));
    // The carriage return belongs to the signature line, where white space is trimmed, and not to
    // the body.
    EXPECT_TRUE(verify(sig + "\r\n" + BODY));
    // Inner and leading white space is signed.
    std::string spaced = BODY;
    // A space after the first colon leaves the JSON with the same meaning, so the refusal has to
    // come from the changed bytes and not from the reader.
    spaced.insert(spaced.find(':') + 1, " ");
    EXPECT_FALSE(verify(sig + "\n" + spaced));
    EXPECT_FALSE(verify(sig + "\n " + BODY));
    // A signature over the body alone, or under another tag, is no manifest.
    EXPECT_FALSE(verify(ManifestSigner::hex(signer.signature(BODY, "")) + "\n" + BODY));
    // Key and body are the right ones in both cases, which shows that the tag is part of what the
    // signature covers.
    EXPECT_FALSE(verify(ManifestSigner::hex(signer.signature(BODY, "zkupd-v2")) + "\n" + BODY));
    // Another key's signature.
    const ManifestSigner other;
    // This manifest is complete and well formed; it differs from an accepted one only in the key.
    EXPECT_FALSE(verify(other.manifest(BODY)));
}

TEST_F(Manifest, ReleaseIsReadWithItsDefaults) {
    auto r = verify(signer.manifest(BODY));
    // Stops the test on a refusal, as the lines below look into the release.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->version, "1.2.0");
    EXPECT_EQ(r->page, "https://example.invalid/r");
    ASSERT_EQ(r->files.size(), 1u);
    EXPECT_EQ(r->files.at("linux-x86_64").url, "https://h.example/setup");

    // Fields the reader does not know are skipped together with their nested values, and a missing
    // page or file list falls back to its default.
    auto bare = read_release(R"({"version":"2.0.0","extra":[1,{"x":null}]})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->page, DOWNLOAD_PAGE);
    EXPECT_TRUE(bare->files.empty());

    // A release may also be an array in the order version, page, files, and an asset an array of
    // URL, digest and size. A null page counts as a missing one.
    auto array = read_release(R"(["2.0.0", null, {"linux-x86_64": ["https://a/b", "00", 12]}])");
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(array->page, DOWNLOAD_PAGE);
    EXPECT_EQ(array->files.at("linux-x86_64"), (Asset{"https://a/b", "00", 12}));
    // An asset listed without its size has none.
    auto sizeless = read_release(R"(["2.0.0", null, {"linux-x86_64": ["https://a/b", "00"]}])");
    // Only the asset's array may leave out its last element; the release's array needs its three,
    // as ReaderMessages shows with lengths 2 and 4.
    ASSERT_TRUE(sizeless) << sizeless.error();
    EXPECT_EQ(sizeless->files.at("linux-x86_64"), (Asset{"https://a/b", "00", std::nullopt}));

    // A signed manifest with a version that does not parse is refused.
    EXPECT_FALSE(verify(signer.manifest(R"({"version":"1.2"})")));
}

TEST_F(Manifest, ReaderMessages) {
    struct Case {
        const char* body;
        const char* message;  // nullptr: any parse error
    };
    // These bodies go to read_release without a signature. The wording of the errors is compared
    // exactly, so a change of a message in the reader has to be made here too. The rows with
    // nullptr are broken JSON or text after the first complete value, where only the refusal
    // counts.
    const std::vector<Case> cases = {
        {R"({"page":"x"})", "missing field `version`"},
        {R"({"version":"1.0.0","version":"2.0.0"})", "duplicate field `version`"},
        {R"({"version":"1.0.0","files":{"a":{"url":"u"}}})", "missing field `sha256`"},
        {R"({"version":"1.0.0","files":{"a":{"url":"u","sha256":"s","url":"v"}}})", "duplicate field `url`"},
        {R"(["1.0.0","p"])", "invalid length 2, expected struct Release with 3 elements"},
        {R"(["1.0.0","p",{},4])", "invalid length 4, expected struct Release with 3 elements"},
        {R"({"version":2})", "invalid type: number 2, expected a string"},
        {R"({"version":"1.0.0","files":[]})", "invalid type: sequence, expected a map"},
        {R"({"version":"1.0.0","files":{"a":{"url":"u","sha256":"s","size":-1}}})",
         "invalid type: number -1, expected u64"},
        {R"("1.0.0")", "invalid type: string \"1.0.0\", expected struct Release"},
        {R"({"version":"1.0.0"} x)", nullptr},
        {R"({"version":"1.0.0"}{})", nullptr},
        {R"({"version":"1.0.0")", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = read_release(c.body);
        // Has to end the test if a body is accepted, because error() may be read only when there
        // is no release.
        ASSERT_FALSE(r);
        if (c.message) {
            EXPECT_EQ(r.error(), c.message);
        }
    }
}

TEST(Version, LabelsAndOrder) {
    struct Case {
        const char* text;
        bool newer;  // than 1.0.1
    };
    // A text that does not parse is not newer, so "1.2" expects false for another reason than
    // "1.0.0". The parts are compared as numbers, which puts 1.0.10 above 1.0.1, and a pre-release
    // comes before its own release: 1.0.1-rc1 is not newer, 1.0.2-rc1 is. 18446744073709551615 is
    // the largest 64-bit number; one more is refused instead of wrapping to 0.
    const std::vector<Case> cases = {
        {"1.2.0", true},       {"v1.2.0", true},       {" v1.0.2 ", true},   {"+1.+0.+2", true},
        {"1.0.1", false},      {"v1.0.1", false},      {"1.0.0", false},     {"0.9.99", false},
        {"1.0.1-rc1", false},  {"1.0.2-rc1", true},    {"2.0.0-alpha", true}, {"1.0.10", true},
        {"1.2", false},        {"1.2.0.0", false},     {"1..2", false},      {"1.0.2-", false},
        {"vv1.0.2", false},    {"1.0.x", false},       {"", false},          {"18446744073709551616.0.0", false},
        {"18446744073709551615.0.0", true},            {"-1.0.2", false},    {"1.0. 2", false},
        {"2.0.0--", false},    {"2.0.0-rc-", false},   {"1x.2.3", false},    {"2.0.0-a\tb", false},
        {"2.0.0-a\x7f", false}, {"2.0.0-a.b-c", true},  {"2.0.0-a b", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // With one argument the comparison is against the running version, so the table has to be
        // revised when that moves on from 1.0.1.
        EXPECT_EQ(is_newer_version(c.text), c.newer);
    }
    EXPECT_EQ(parse_version("v1.2.3-beta.4"), (Version{1, 2, 3, "beta.4"}));
    // The first hyphen starts the label; later ones belong to it.
    EXPECT_EQ(parse_version("1.2.3-a-b"), (Version{1, 2, 3, "a-b"}));
    // A NUL in the label would cut the balloon's text short.
    EXPECT_FALSE(parse_version(std::string("2.0.0-rc\0x", 10)));

    // Pre-releases of the same core.
    struct Order {
        const char* older;
        const char* newer;
    };
    // The letters of a label are compared first and then its number, so rc10 follows rc9 though it
    // sorts before it as text. A label without digits counts as number 0, which puts rc before
    // rc1. The twenty nines do not fit 64 bits, and such a label sorts below rc1.
    const std::vector<Order> orders = {
        {"2.0.0-rc9", "2.0.0-rc10"}, {"2.0.0-beta1", "2.0.0-rc1"}, {"2.0.0-rc", "2.0.0-rc1"},
        {"2.0.0-rc1", "2.0.0"},      {"2.0.0-r", "2.0.0-rc"},      {"2.0.0-rc99999999999999999999", "2.0.0-rc1"},
        {"2.0.0-rc10", "2.0.0-rc11"}, {"2.0.0-1", "2.0.0-2"},
    };
    for (const auto& o : orders) {
        SCOPED_TRACE(std::string(o.older) + " < " + o.newer);
        EXPECT_TRUE(is_newer_version(o.newer, o.older));
        // The reverse is checked too, since a comparison that held in both directions would pass
        // the line above.
        EXPECT_FALSE(is_newer_version(o.older, o.newer));
    }
    EXPECT_FALSE(is_newer_version("2.0.0-rc1", "2.0.0-rc01")) << "equal numbers, equal prefixes";
    EXPECT_EQ(split_prerelease("rc12"), (std::pair<std::string_view, std::uint64_t>{"rc", 12}));
    EXPECT_EQ(split_prerelease("beta"), (std::pair<std::string_view, std::uint64_t>{"beta", 0}));
    EXPECT_EQ(split_prerelease("rc10"), (std::pair<std::string_view, std::uint64_t>{"rc", 10}));
    // A label of digits alone is all number, even as a view into a longer
    // text whose digits go on before it.
    const std::string_view text = "1.0.2-345";
    // The view starts at the 4, so the result is 45. A backward scan for digits that ran past the
    // start of the view would also take the 3 and give 345.
    EXPECT_EQ(split_prerelease(text.substr(7)), (std::pair<std::string_view, std::uint64_t>{"", 45}));
}

TEST(Asset, ChoiceByPlatformKey) {
    const std::string sha(64, 'F');
    struct Case {
        std::string key, url, sha256;
        bool usable;
    };
    const std::vector<Case> cases = {
        {"linux-x86_64", "https://h/x", sha, true},
        {"linux-x86_64", "https://h/x", sha256_hex(""), true},  // 0 is a digit too
        {"linux-x86_64", "https://", sha, true},
        {"linux-x86_64", "http://h/x", sha, false},
        {"linux-x86_64", "HTTPS://h/x", sha, false},
        {"linux-x86_64", "https:/", sha, false},
        {"linux-x86_64", "https://h/x", sha.substr(1), false},
        {"linux-x86_64", "https://h/x", sha + "0", false},
        {"linux-x86_64", "https://h/x", std::string(63, 'a') + "g", false},
        {"windows-x86_64", "https://h/x", sha, false},
        {"Linux-x86_64", "https://h/x", sha, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + c.url + " " + c.sha256);
        // The asset has no size, which shows that the choice does not depend on one.
        std::map<std::string, Asset> files = {{c.key, {c.url, c.sha256, std::nullopt}}};
        EXPECT_EQ(select_platform_asset(files).has_value(), c.usable);
    }
    EXPECT_FALSE(select_platform_asset({}));
}

TEST(UpdateKey, IsBuiltIn) {
    auto origin = release_origin();
    EXPECT_EQ(origin.manifest_url, "https://updates.zentaruko.app/latest.json");
    EXPECT_FALSE(origin.ca_file);
    EXPECT_EQ(origin.key, parse_public_key("5c08ee940bc9820d71e8b89afa1682ec86fec0411a7def877b46364701202c74"));
    // Sixty-two digits make 31 bytes, one short of a key; the next line has the right length but a
    // letter that is no digit.
    EXPECT_FALSE(parse_public_key(std::string(62, 'a')));
    EXPECT_FALSE(parse_public_key(std::string(63, 'a') + "x"));
}

TEST(Digest, Sha256) {
    // Fixed digests pin the algorithm itself, as other tests compare sha256_hex only with its own
    // results.
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The installer is hashed from the descriptor it was written through: the
// whole file from its start, however far the writes moved the offset.
TEST(Digest, Sha256OfAWrittenDescriptor) {
    const test::TempDir dir{"digest"};
    std::string bytes;
    // 196613 bytes are three blocks of 64 KiB and five bytes more, so a reader working in such
    // blocks meets a short last one. The pattern repeats after 251 bytes, which does not divide
    // the block size, so a lost or swapped block changes the digest.
    for (std::size_t i = 0; i < 3 * 65536 + 5; ++i) bytes.push_back(static_cast<char>(i * 7 % 251));
    for (const std::string_view content : {std::string_view(), std::string_view(bytes)}) {
        SCOPED_TRACE(content.size());
        // Opened for reading as well as writing, because the digest is taken through this same
        // descriptor.
        const int fd = ::open((dir / "setup").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        auto digest = sha256_hex_of_fd(fd);
        ::close(fd);
        // Looked at after the close, so a missing digest does not leave the descriptor open.
        ASSERT_TRUE(digest);
        EXPECT_EQ(*digest, sha256_hex(content));
    }
    // A descriptor that cannot be read gives an error, not a digest.
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder can be opened for reading, but read() on it fails, which gives the error case
    // without a damaged file.
    ASSERT_GE(folder, 0);
    EXPECT_FALSE(sha256_hex_of_fd(folder));
    ::close(folder);
}

}  // namespace
}  // namespace zk
