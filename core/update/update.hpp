#pragma once
// The signed release manifest "latest.json": its reading and signature
// check, the version order, the state files that pace the checks, and the
// check itself. Every failure here is silent towards the user: a check that
// fails leaves the last verified manifest in use.
#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/https/https.hpp"
#include "platform/io.hpp"
#include "platform/time_stamp.hpp"

namespace zk {

struct Settings;

inline constexpr std::string_view RUNNING_VERSION = "1.0.1";
// The files of a release are keyed by the platform they run on.
inline constexpr std::string_view PLATFORM_KEY = "linux-x86_64";

// Values of the build, shared with the signing tool.
inline constexpr std::string_view UPDATE_HOST = "updates.zentaruko.app";
inline constexpr std::string_view MANIFEST_PATH = "/latest.json";
inline constexpr std::string_view DOWNLOAD_PAGE = "https://zentaruko.app/download";
// The key that signs release manifests (32 bytes of Ed25519 public key as
// hexadecimal text). Built in and never read from the settings: whoever can
// write the settings file must not be able to make the updater trust a key.
inline constexpr std::string_view RELEASE_PUBLIC_KEY_HEX =
    "5c08ee940bc9820d71e8b89afa1682ec86fec0411a7def877b46364701202c74";
// Signed in front of the body, never sent: a signature made for anything
// else with the same key never passes for a manifest.
inline constexpr std::string_view MANIFEST_SIGNING_TAG = "zkupd-v1";

inline constexpr std::uint64_t MANIFEST_MAX_BYTES = 1'048'576;
inline constexpr std::uint32_t MANIFEST_TIMEOUT_SECONDS = 20;
inline constexpr std::uint64_t CHECK_SUCCESS_SPACING = 86'400;
inline constexpr std::uint64_t CHECK_ATTEMPT_SPACING = 3'600;

struct Asset {
    std::string url;
    std::string sha256;
    // The installer's exact size, when the manifest states it: the
    // download stops as soon as it grows past it.
    std::optional<std::uint64_t> size;
    bool operator==(const Asset&) const = default;
};

struct Release {
    std::string version;
    std::string page;  // the release's page, else the download page
    std::map<std::string, Asset> files;
    bool operator==(const Release&) const = default;
};

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::optional<std::string> pre;  // the pre-release label after "-"
    bool operator==(const Version&) const = default;
};

using PublicKey = std::array<unsigned char, 32>;

// Where manifests come from and whose signature they must carry.
struct UpdateOrigin {
    std::string manifest_url;
    // An extra certificate authority to trust; releases use the system's
    // store only.
    std::optional<std::filesystem::path> ca_file;
    PublicKey key{};
};

// The release server and the built-in release key.
UpdateOrigin release_origin();

// 64 hexadecimal digits, either case, as 32 bytes.
std::optional<PublicKey> parse_public_key(std::string_view hex);

std::optional<Version> parse_version(std::string_view text);
// A label's text before its run of trailing ASCII digits, and those digits'
// value (0 without digits or on overflow).
std::pair<std::string_view, std::uint64_t> split_prerelease(std::string_view label);
std::strong_ordering compare_versions(const Version& a, const Version& b);
// A valid version above the running one.
bool is_newer_version(std::string_view candidate, std::string_view running = RUNNING_VERSION);

// The manifest body as a release, or the reader's message ("missing field
// `version`", "duplicate field `files`", ...).
std::expected<Release, std::string> read_release(std::string_view body);
// Signature line, signature and body, then the release with a valid version.
std::optional<Release> verify_update_manifest(std::string_view text, const PublicKey& key);

// The asset of this platform when its address is https and its digest has
// the right form.
std::optional<Asset> select_platform_asset(const std::map<std::string, Asset>& files);

// A GET of an https address ("https://HOST[:PORT]/PATH"), its body at most
// `max_bytes` long, or why there is none.
HttpsResult fetch_https(std::string_view address, std::uint64_t max_bytes, std::uint32_t timeout_seconds,
                        const std::optional<std::filesystem::path>& ca_file = std::nullopt);

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);
// The same of everything on a descriptor, read from its start.
IoResult<std::string> sha256_hex_of_fd(int fd);

// A state file of the updater, none without a state folder.
std::optional<std::filesystem::path> update_state_path(std::string_view name);

bool update_check_due(SystemTime now);
bool update_check_due();

struct CheckFailed {};
// A newer release, none when the verified manifest is not newer.
std::expected<std::optional<Release>, CheckFailed> check_for_update(const UpdateOrigin& origin, SystemTime now);
// The stored manifest, verified again, when it is newer.
std::optional<Release> cached_update(const PublicKey& key);

}  // namespace zk
