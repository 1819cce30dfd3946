// The streams linked into the setup program decode to the stripped files
// they were made from, the libraries they need resolve here, and the setup
// program installs working programs in a temporary HOME.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/desktop_entry/desktop_entry.hpp"
#include "setup/app/carried.hpp"
#include "setup/removal/removal.hpp"
#include "tests/support/env.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zk;

const fs::path PAYLOAD_FILES = fs::path(ZK_BINARY_DIR) / "generated" / "setup" / "payload";
const fs::path SETUP = fs::path(ZK_BINARY_DIR) / "bin" / "ZentarukoSetup";

TEST(SetupPayload, StreamsDecodeToTheCarriedFiles) {
    const Payload payload = carried_payload();
    ASSERT_EQ(payload.streams.size(), CARRIED_FILES.size());
    for (std::size_t i = 0; i < CARRIED_FILES.size(); ++i) {
        const auto& stream = payload.streams[i];
        EXPECT_EQ(stream.name, CARRIED_FILES[i]);
        auto decoded = decode_stream(stream.xz);
        ASSERT_TRUE(decoded) << decoded.error();
        std::string source(stream.name);
        if (source.ends_with(".so")) source.resize(source.size() - 3);
        EXPECT_EQ(*decoded, test::read_text(PAYLOAD_FILES / source)) << stream.name;
        EXPECT_TRUE(decoded->starts_with("\x7f" "ELF")) << stream.name;
    }
    ASSERT_FALSE(payload.libraries.empty());
    EXPECT_TRUE(check_needed_libraries(payload.libraries, system_library_resolver()));
}

TEST(SetupPayload, SilentInstallGivesWorkingPrograms) {
    test::TempDir dir;
    const fs::path home = dir / "home";
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    test::EnvGuard env;
    env.set("HOME", home.string());
    env.set("XDG_RUNTIME_DIR", (dir / "run").string());
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_DESKTOP_DIR", "SUDO_UID", "PKEXEC_UID"})
        env.set(v, std::nullopt);

    auto r = test::run({SETUP.string(), "/VERYSILENT", "/MERGETASKS=!MCP,!SKILLS"}, {test::ErrTo::Out});
    ASSERT_EQ(r.code, 0) << r.out;
    auto version = test::run({(home / ".local" / "bin" / "zentaruko").string(), "--version"});
    EXPECT_EQ(version.out, "zentaruko 1.0.1\n");
    auto cli = test::run({(home / ".local" / "bin" / "zentaruko-cli").string(), "--version"});
    EXPECT_EQ(cli.out, "zentaruko-cli 1.0.1\n");
    auto installation = find_installation();
    ASSERT_TRUE(installation);
    EXPECT_EQ(installation->folder, home / ".local" / "lib" / "zentaruko");
    for (auto name : CARRIED_FILES) EXPECT_TRUE(fs::exists(installation->folder / std::string(name))) << name;
}

// The setup file as shipped carries no debugging sections, and a copy cut
// short or changed on the way ends with one "setup:" line and exit code 1,
// having written nothing.
TEST(SetupPayload, ShippedFileIsStrippedAndChecksItself) {
    const std::string whole = test::read_text(SETUP);
    EXPECT_EQ(whole.find(".debug_info"), std::string::npos);
    EXPECT_EQ(whole.find(".symtab"), std::string::npos);
    test::TempDir dir;
    test::EnvGuard env;
    const fs::path home = dir / "home";
    env.set("HOME", home.string());
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "SUDO_UID", "PKEXEC_UID"})
        env.set(v, std::nullopt);
    std::string changed = whole;
    changed[whole.size() / 2] ^= 0x20;
    const std::pair<const char*, std::string> copies[] = {
        {"cut at 100 KB", whole.substr(0, 100'000)},
        {"cut at 5 MB", whole.substr(0, 5'000'000)},
        {"its last byte missing", whole.substr(0, whole.size() - 1)},
        {"a byte changed", changed},
    };
    const fs::path copy = dir / "Zentaruko Setup (1)";
    for (const auto& [what, bytes] : copies) {
        SCOPED_TRACE(what);
        test::write_text(copy, bytes);
        fs::permissions(copy, fs::perms::owner_all);
        auto r = test::run({copy.string(), "/VERYSILENT"}, {test::ErrTo::Out});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.out.starts_with("setup: " + copy.string() + " cannot be used: it is ")) << r.out;
        EXPECT_TRUE(r.out.ends_with("; download ZentarukoSetup again\n")) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_FALSE(fs::exists(home));
    }
}

// Started as root on behalf of a desktop user, the setup installs as that
// user, into that user's home (nobody's cannot be made, so it fails there).
TEST(SetupPayload, RootInstallsForTheDesktopUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    test::TempDir dir;
    test::EnvGuard env;
    env.set("HOME", (dir / "root").string());
    env.set("SUDO_UID", "65534");
    auto r = test::run({SETUP.string(), "/VERYSILENT"}, {test::ErrTo::Out});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "ZentarukoSetup: cannot take the setup lock: Permission denied\n");
    EXPECT_FALSE(fs::exists(dir / "root"));
}

}  // namespace
