// The manifest: its JSON body, the signature over it and the version rules.
#include <openssl/evp.h>
#include <unistd.h>

#include <charconv>
#include <memory>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/settings/settings.hpp"
#include "core/update/update.hpp"
#include "platform/text.hpp"

namespace zk {

namespace {

using json = nlohmann::json;

// The value of one hexadecimal digit, or -1. The -1 also serves select_platform_asset as its test
// for a digit.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two digits make one byte: "4a" gives 4 * 16 + 10 = 74. An odd length or a foreign character
// refuses the whole text. Empty text gives an empty result, so callers check the size they need.
std::optional<std::string> decode_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_value(text[i]), lo = hex_value(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

// The text without white space at its end (its start is kept: it is signed).
std::string_view trim_end(std::string_view text) {
    // The trimmed view points into `text`, so the distance from the start of `text` to its end is
    // the length to keep. For " ab " the trimmed view starts at 1 and is 2 long, which keeps 3
    // characters: " ab". An all-blank text is handled apart and needs no such pointers.
    const std::string_view inner = trim_unicode_space(text);
    if (inner.empty()) return {};
    return text.substr(0, static_cast<std::size_t>(inner.data() + inner.size() - text.data()));
}

// Far deeper than a release's record; a deeper text is refused before the
// recursive parts of the JSON library see it.
constexpr std::size_t MANIFEST_MAX_DEPTH = 64;

// Thrown from any depth of the reading below and turned into a plain error message by
// read_release.
struct ReadFailure {
    std::string message;
};

// Duplicate keys are refused while parsing: the library itself would keep
// one of the two silently.
json parse_strict(std::string_view body) {
    // One set of names for each object still open, innermost last. The same name may therefore
    // stand in two different objects, as "url" does in several assets, but not twice in one.
    std::vector<std::set<std::string>> open;
    json::parser_callback_t watch = [&open](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: open.emplace_back(); break;
            case json::parse_event_t::object_end: open.pop_back(); break;
            case json::parse_event_t::key: {
                auto key = parsed.get<std::string>();
                if (!open.back().insert(key).second)
                    throw ReadFailure{fmt::format("duplicate field `{}`", key)};
                break;
            }
            default: break;
        }
        return true;
    };
    // This must stay ahead of json::parse, which would already have worked through the nesting.
    if (json_nesting_past(body, MANIFEST_MAX_DEPTH)) throw ReadFailure{"the manifest is nested too deeply"};
    return json::parse(body.begin(), body.end(), watch);
}

// Describes a value for an error message. Strings are dumped with the replacing handler, since the
// strict one would throw on invalid UTF-8 while the message is being built.
std::string kind_of(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case json::value_t::string: return fmt::format("string {}", v.dump(-1, ' ', false, json::error_handler_t::replace));
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return fmt::format("number {}", v.dump());
    }
}

ReadFailure invalid_type(const json& v, std::string_view expected) {
    return ReadFailure{fmt::format("invalid type: {}, expected {}", kind_of(v), expected)};
}

std::string text_of(const json& v) {
    if (!v.is_string()) throw invalid_type(v, "a string");
    return v.get<std::string>();
}

// A record is an object of named fields or an array of them in order; the
// first `required` fields must be there, and an array holds all fields but
// the optional extensions after `listed`.
template <std::size_t N>
std::array<const json*, N> fields_of(const json& v, const std::array<std::string_view, N>& names,
                                     std::size_t required, std::size_t listed, std::string_view record) {
    // Slots of absent optional fields stay null, and unknown fields of an object are ignored. The
    // pointers lead into `v` and hold only as long as it lives.
    std::array<const json*, N> out{};
    if (v.is_object()) {
        for (std::size_t i = 0; i < N; ++i)
            if (auto it = v.find(std::string(names[i])); it != v.end()) out[i] = &*it;
        for (std::size_t i = 0; i < required; ++i)
            if (!out[i]) throw ReadFailure{fmt::format("missing field `{}`", names[i])};
        return out;
    }
    if (v.is_array()) {
        // An asset has two listed fields and three names, so its array may hold 2 or 3 elements. A
        // release lists all three of its fields, so its array holds exactly 3.
        if (v.size() < listed || v.size() > N)
            throw ReadFailure{fmt::format("invalid length {}, expected {} with {} elements", v.size(), record, listed)};
        for (std::size_t i = 0; i < v.size(); ++i) out[i] = &v[i];
        return out;
    }
    throw invalid_type(v, record);
}

// An optional field given as null counts the same as one left out.
bool present(const json* v) { return v && !v->is_null(); }

Asset read_asset(const json& v) {
    static constexpr std::array<std::string_view, 3> NAMES = {"url", "sha256", "size"};
    auto f = fields_of(v, NAMES, 2, 2, "struct Asset");
    Asset a{text_of(*f[0]), text_of(*f[1]), std::nullopt};
    if (present(f[2])) {
        // Negative and fractional numbers are refused here: a size of -1 or 1.5 is an error, not a
        // missing size. The form of address and digest is left to select_platform_asset.
        if (!f[2]->is_number_unsigned()) throw invalid_type(*f[2], "u64");
        a.size = f[2]->get<std::uint64_t>();
    }
    return a;
}

Release read_release_value(const json& v) {
    static constexpr std::array<std::string_view, 3> NAMES = {"version", "page", "files"};
    // Only the version is required in an object. In an array all three places must be filled, with
    // null standing for an absent page or file list.
    auto f = fields_of(v, NAMES, 1, 3, "struct Release");
    Release r;
    r.version = text_of(*f[0]);
    r.page = present(f[1]) ? text_of(*f[1]) : std::string(DOWNLOAD_PAGE);
    if (present(f[2])) {
        if (!f[2]->is_object()) throw invalid_type(*f[2], "a map");
        // parse_strict has already refused repeated names, so emplace never meets a platform that
        // is there.
        for (const auto& [platform, asset] : f[2]->items()) r.files.emplace(platform, read_asset(asset));
    }
    return r;
}

// Reads one number of a version, whole. One leading "+" is allowed, so "+7" is 7; "", "++7", "-1",
// "7a" and a value beyond 64 bits are refused.
bool parse_part(std::string_view text, std::uint64_t& out) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

bool verify_ed25519(const PublicKey& key, std::string_view signature, std::string_view message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!pkey || !ctx) return false;
    // No digest is named because Ed25519 does its own hashing; the message is passed in one piece
    // in the call below. Only a result of 1 means a match: 0 and negative values are both
    // failures.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace

std::optional<PublicKey> parse_public_key(std::string_view hex) {
    auto bytes = decode_hex(hex);
    if (!bytes || bytes->size() != 32) return std::nullopt;
    PublicKey key;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

UpdateOrigin release_origin() {
    UpdateOrigin origin;
    origin.manifest_url = fmt::format("https://{}{}", UPDATE_HOST, MANIFEST_PATH);
    // The result is used without a test, so the built-in constant must remain 64 hexadecimal
    // digits.
    origin.key = *parse_public_key(RELEASE_PUBLIC_KEY_HEX);
    return origin;
}

// White space around the text and one leading "v" are dropped: " v1.2.3-beta2" gives 1, 2, 3 and
// the label "beta2". The label starts after the first dash, so it may itself hold dashes and dots.
std::optional<Version> parse_version(std::string_view text) {
    text = trim_unicode_space(text);
    if (text.starts_with('v')) text.remove_prefix(1);
    Version v;
    const auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        if (dash + 1 == text.size()) return std::nullopt;
        v.pre = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
    }
    auto parts = split_at(text, '.');
    // A label is shown in a balloon: control bytes (a NUL among them) have no
    // place in it; a text that ends in "-" is no version.
    if (v.pre && (v.pre->back() == '-' || std::any_of(v.pre->begin(), v.pre->end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        })))
        return std::nullopt;
    if (parts.size() != 3) return std::nullopt;
    if (!parse_part(parts[0], v.major) || !parse_part(parts[1], v.minor) || !parse_part(parts[2], v.patch))
        return std::nullopt;
    return v;
}

// Walks back over the digits at the end: "rc12" gives "rc" and 12, "beta" gives "beta" and 0. The
// returned text is a view into `label`, which must outlive it.
std::pair<std::string_view, std::uint64_t> split_prerelease(std::string_view label) {
    std::size_t cut = label.size();
    while (cut > 0 && label[cut - 1] >= '0' && label[cut - 1] <= '9') --cut;
    std::uint64_t number = 0;
    const std::string_view digits = label.substr(cut);
    if (!digits.empty()) {
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (ec != std::errc() || end != digits.data() + digits.size()) number = 0;
    }
    return {label.substr(0, cut), number};
}

// The numbers decide first, then the presence of a label, then the label itself. 1.2.0-rc1 is
// below 1.2.0 but above 1.1.9.
std::strong_ordering compare_versions(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    if (!a.pre && !b.pre) return std::strong_ordering::equal;
    // A pre-release comes before its release.
    if (!a.pre) return std::strong_ordering::greater;
    if (!b.pre) return std::strong_ordering::less;
    auto [pa, na] = split_prerelease(*a.pre);
    auto [pb, nb] = split_prerelease(*b.pre);
    // Label texts are compared byte by byte and their numbers by value, so "rc2" comes before
    // "rc10", which plain text order would reverse. Labels such as "rc1" and "rc01" rank as equal.
    if (auto c = pa <=> pb; c != 0) return c;
    return na <=> nb;
}

// False when either text is no version, and also for equal versions, so a caller cannot tell these
// cases apart from an older candidate.
bool is_newer_version(std::string_view candidate, std::string_view running) {
    auto c = parse_version(candidate);
    auto r = parse_version(running);
    return c && r && compare_versions(*c, *r) == std::strong_ordering::greater;
}

std::expected<Release, std::string> read_release(std::string_view body) {
    try {
        return read_release_value(parse_strict(body));
    } catch (const ReadFailure& f) {
        // Both the reader's own failures and the JSON library's exceptions end here, so a
        // malformed body reaches the caller as a message.
        return std::unexpected(f.message);
    } catch (const json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

// The first line is the signature as hexadecimal text and everything after it is the body. The
// JSON is parsed only once the signature has matched, so an unsigned body never reaches the
// parser.
std::optional<Release> verify_update_manifest(std::string_view text, const PublicKey& key) {
    const auto newline = text.find('\n');
    if (newline == std::string_view::npos) return std::nullopt;
    auto signature = decode_hex(trim_unicode_space(text.substr(0, newline)));
    if (!signature || signature->size() != 64) return std::nullopt;
    // White space after the body does not count: a line break added at the end of the file leaves
    // the signature valid. The release is read from the same trimmed text that was verified.
    const std::string_view body = trim_end(text.substr(newline + 1));
    std::string message(MANIFEST_SIGNING_TAG);
    message.append(body);
    if (!verify_ed25519(key, *signature, message)) return std::nullopt;
    auto release = read_release(body);
    // With the version known to be valid, a later "not newer" answer cannot hide an unreadable
    // one.
    if (!release || !parse_version(release->version)) return std::nullopt;
    return std::move(*release);
}

std::optional<Asset> select_platform_asset(const std::map<std::string, Asset>& files) {
    auto it = files.find(std::string(PLATFORM_KEY));
    if (it == files.end()) return std::nullopt;
    const Asset& a = it->second;
    if (a.url.size() < 8 || !a.url.starts_with("https://")) return std::nullopt;
    // 64 digits are the 32 bytes of a SHA-256. Capitals pass as well, whereas the digests computed
    // below are in lower case, so comparing the two has to allow for case.
    if (a.sha256.size() != 64 || !std::all_of(a.sha256.begin(), a.sha256.end(), [](char c) { return hex_value(c) >= 0; }))
        return std::nullopt;
    return a;
}

namespace {

std::string hex_text(const unsigned char* bytes, unsigned int length) {
    std::string out;
    // Two places with a leading zero keep the length fixed: the byte 10 becomes "0a".
    for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", bytes[i]);
    return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return hex_text(digest, length);
}

// Reads by explicit offset from 0, so the descriptor's own position neither matters nor moves.
// That needs a descriptor that can seek; a pipe gives an error. The content passes through in
// pieces of 64 KiB, so memory use does not grow with the file.
IoResult<std::string> sha256_hex_of_fd(int fd) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(IoError::custom(std::errc::not_enough_memory, "cannot start a digest"));
    std::vector<char> buffer(1 << 16);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        // An interrupted read is repeated at the same offset. A short read advances by just the
        // bytes it gave, and only a read of 0 bytes ends the loop.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(IoError::from_errno(errno));
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
        at += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return hex_text(digest, length);
}

}  // namespace zk
