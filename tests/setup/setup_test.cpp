// The setup program's backend in a temporary HOME with tiny payloads: the
// stand-in program stands in for the installed programs, so that what the
// install starts and ends can be watched.
#include <gtest/gtest.h>

#include <lzma.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/ai_apps/catalogue.hpp"
#include "core/ai_apps/config_edit.hpp"
#include "core/ai_apps/skills.hpp"
#include "core/settings/settings.hpp"
#include "platform/desktop_entry/desktop_entry.hpp"
#include "platform/folders.hpp"
#include "platform/locks.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "setup/app/setup_main.hpp"
#include "setup/backend/backend.hpp"
#include "setup/interface/progress.hpp"
#include "tests/support/env.hpp"
#include "tests/support/mutation.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zk;

// An XZ stream as the build makes them: x86 branch filter, LZMA2, CRC64.
std::vector<std::uint8_t> xz(std::string_view bytes) {
    lzma_options_lzma lz;
    lzma_lzma_preset(&lz, 1);
    lzma_filter filters[] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &lz}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::vector<std::uint8_t> out(lzma_stream_buffer_bound(bytes.size()));
    std::size_t pos = 0;
    const auto r = lzma_stream_buffer_encode(filters, LZMA_CHECK_CRC64, nullptr,
                                             reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                             out.data(), &pos, out.size());
    EXPECT_EQ(r, LZMA_OK);
    out.resize(pos);
    return out;
}

const std::string& stand_in_bytes() {
    static const std::string bytes = test::read_text(ZK_SETUP_STAND_IN);
    return bytes;
}

// Every carried file: the stand-in for both programs, a few bytes for each module.
struct StandInPayload {
    std::vector<std::vector<std::uint8_t>> streams;
    Payload payload;
    explicit StandInPayload(std::optional<std::size_t> corrupt = std::nullopt) {
        for (std::size_t i = 0; i < CARRIED_FILES.size(); ++i) {
            const auto name = CARRIED_FILES[i];
            streams.push_back(xz(name.ends_with(".so") ? "module " + std::string(name) : stand_in_bytes()));
            if (corrupt == i) streams.back()[streams.back().size() / 2] ^= 0x55;
        }
        for (std::size_t i = 0; i < CARRIED_FILES.size(); ++i) payload.streams.push_back({CARRIED_FILES[i], streams[i]});
        payload.libraries = {{"libc.so.6", "libc6"}};
    }
};

unsigned mode_of(const fs::path& p) {
    struct stat st{};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The exit status once PID has ended within the limit.
std::optional<int> ended_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
    return status;
}

// A tool server as an AI app starts it, on pipes.
test::PipedChild start_server(const fs::path& program) {
    test::PipedStart start;
    start.argv = {program.string(), "mcp"};
    start.stdin_pipe = true;
    return test::start_piped(start);
}

bool running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

class Setup : public test::TempDirTest {
protected:
    void SetUp() override {
        home = dir / "home";
        env_.set("HOME", home.string());
        env_.set("XDG_CONFIG_HOME", (home / ".config").string());
        env_.set("XDG_DATA_HOME", (home / ".local" / "share").string());
        env_.set("XDG_STATE_HOME", (home / ".local" / "state").string());
        env_.set("XDG_DESKTOP_DIR", (home / "Desktop").string());
        env_.set("XDG_RUNTIME_DIR", (dir / "run").string());
        env_.set("ZK_STAND_IN_LOG", (dir / "stand-in.log").string());
        env_.set("ZK_STAND_IN_HANG", std::nullopt);
        env_.set("ZK_STAND_IN_EXIT", std::nullopt);
        env_.set("SUDO_UID", std::nullopt);
        env_.set("PKEXEC_UID", std::nullopt);
        fs::create_directories(dir / "run");
        ::chmod((dir / "run").c_str(), 0700);
        folder = home / ".local" / "lib" / "zentaruko";
    }
    void TearDown() override {
        for (pid_t p : started_) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
    }

    // The payload's streams must outlive the backend.
    SystemBackend backend() { return backend(stand_in_); }
    SystemBackend backend(const StandInPayload& payload) {
        BackendOptions o;
        o.payload = payload.payload;
        o.resolves_library = [](std::string_view) { return true; };
        o.ai_apps_limit = 20s;
        return SystemBackend(std::move(o));
    }
    InstallChoices choices() const {
        InstallChoices c;
        c.folder = folder.string();
        c.desktop_shortcut = true;
        c.language = 4;
        return c;
    }
    pid_t start(const fs::path& program, std::vector<std::string> args = {}) {
        args.insert(args.begin(), program.string());
        const pid_t pid = test::start_program(args);
        started_.push_back(pid);
        // Running once /proc names its program.
        std::error_code ec;
        for (int i = 0; i < 200 && fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec) != program; ++i)
            std::this_thread::sleep_for(10ms);
        return pid;
    }
    std::string stand_in_log() const { return test::read_text(dir / "stand-in.log"); }
    std::string log() const { return test::read_text(home / ".local" / "state" / "zentaruko" / "zentaruko.log"); }

    fs::path home, folder;
    StandInPayload stand_in_;
    test::EnvGuard env_;
    std::vector<pid_t> started_;
};

// --- payload and file replacement -----------------------------------------

TEST_F(Setup, UnpackReplacesThroughThePartFile) {
    const fs::path target = dir / "zentaruko";
    test::write_text(target, "old program");
    test::write_text(dir / "zentaruko.part", "left over from an interrupted run");
    ASSERT_TRUE(unpack_stream(xz("new program"), target));
    EXPECT_EQ(test::read_text(target), "new program");
    EXPECT_EQ(mode_of(target), 0755u);
    EXPECT_FALSE(fs::exists(dir / "zentaruko.part"));
    EXPECT_FALSE(fs::exists(dir / "zentaruko.old"));
    EXPECT_EQ(part_path(dir / "zentaruko-cli-work.so"), dir / "zentaruko-cli-work.part");
}

// Where the rename cannot replace the target, the target moves aside first.
TEST_F(Setup, UnpackMovesWhatCannotBeReplacedAside) {
    const fs::path target = dir / "zentaruko";
    test::write_text(target / "inside", "a folder where the program goes");
    ASSERT_TRUE(unpack_stream(xz("new program"), target));
    EXPECT_EQ(test::read_text(target), "new program");
    EXPECT_EQ(test::read_text(dir / "zentaruko.old" / "inside"), "a folder where the program goes");
}

// A ".part" file that cannot be made fails the unpack with its path, and
// the target stays as it was.
TEST_F(Setup, UnpackWithoutItsPartFileFails) {
    const fs::path target = test::write_text(dir / "zentaruko", "old program");
    test::write_text(dir / "zentaruko.part" / "inside", "a folder where the work file goes");
    auto r = unpack_stream(xz("new program"), target);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (dir / "zentaruko.part").string() + ": " + IoError::from_errno(EISDIR).text);
    EXPECT_EQ(test::read_text(target), "old program");
    EXPECT_FALSE(fs::exists(dir / "zentaruko.old"));
}

// A target that can neither be replaced nor moved aside fails after the
// retries, with the target's name; it stays, and so does the work file.
TEST_F(Setup, UnpackOfATargetThatCannotMoveFails) {
    const fs::path target = dir / "zentaruko";
    test::write_text(target / "inside", "a folder where the program goes");
    test::write_text(dir / "zentaruko.old" / "inside", "a folder where the old program goes");
    auto r = unpack_stream(xz("new program"), target);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), target.string() + ": " + IoError::from_errno(ENOTEMPTY).text);
    EXPECT_EQ(test::read_text(target / "inside"), "a folder where the program goes");
    EXPECT_EQ(test::read_text(dir / "zentaruko.part"), "new program");
}

TEST_F(Setup, UnpackOfABrokenStreamWritesNothing) {
    auto stream = xz(std::string(4096, 'x'));
    stream[stream.size() / 2] ^= 0x55;
    const fs::path target = test::write_text(dir / "in" / "zentaruko", "old");
    auto r = unpack_stream(stream, target);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("unpacking: ")) << r.error();
    EXPECT_EQ(test::read_text(target), "old");
    EXPECT_EQ(test::folder_names(dir / "in"), std::vector<std::string>{"zentaruko"});
    EXPECT_FALSE(decode_stream(xz("a")).value().empty());
    EXPECT_FALSE(decode_stream({}));
    // Bytes after the stream's end are not part of any program.
    auto extended = xz("new");
    for (char c : std::string_view("junk")) extended.push_back(static_cast<std::uint8_t>(c));
    r = unpack_stream(extended, target);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "unpacking: data after the end of the stream");
    EXPECT_EQ(test::read_text(target), "old");
    EXPECT_EQ(test::folder_names(dir / "in"), std::vector<std::string>{"zentaruko"});
    // A stream that decodes to far more than its room at first.
    const std::string zeros(3 << 20, '\0');
    EXPECT_EQ(decode_stream(xz(zeros)).value(), zeros);
}

// A work file that cannot be made (its folder is not there) fails the
// unpack with the work file's path.
TEST_F(Setup, UnpackIntoAMissingFolderFails) {
    const fs::path target = dir / "missing" / "zentaruko";
    auto r = unpack_stream(xz("new program"), target);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), part_path(target).string() + ": " + IoError::from_errno(ENOENT).text);
}

// Side by side, each stream keeps its own outcome in its own place.
TEST_F(Setup, StreamsDecodeSideBySideInTheirOrder) {
    const StandInPayload broken(3);
    const auto decoded = decode_streams(broken.payload.streams);
    ASSERT_EQ(decoded.size(), CARRIED_FILES.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        SCOPED_TRACE(CARRIED_FILES[i]);
        if (i == 3) {
            ASSERT_FALSE(decoded[i]);
            EXPECT_TRUE(decoded[i].error().starts_with("unpacking: ")) << decoded[i].error();
        } else {
            ASSERT_TRUE(decoded[i]) << decoded[i].error();
            EXPECT_EQ(*decoded[i], *decode_stream(broken.payload.streams[i].xz));
        }
    }
    EXPECT_TRUE(decode_streams({}).empty());
}

// A running program keeps its file: the tool server an AI app started
// answers before and after its file is replaced.
TEST_F(Setup, RunningProgramKeepsAnsweringThroughTheReplacement) {
    const fs::path target = dir / "zentaruko-cli";
    ASSERT_TRUE(unpack_stream(xz(stand_in_bytes()), target));
    auto server = start_server(target);
    ASSERT_GT(server.pid, 0);
    started_.push_back(server.pid);
    ASSERT_TRUE(unpack_stream(xz(stand_in_bytes()), target));
    EXPECT_FALSE(fs::exists(dir / "zentaruko-cli.old"));
    ASSERT_EQ(::write(server.in, "ping\n", 5), 5);
    ::close(server.in);
    char buf[64] = {};
    std::string answer;
    for (ssize_t n; (n = ::read(server.out, buf, sizeof buf)) > 0;) answer.append(buf, n);
    EXPECT_EQ(answer, "answer ping\n");
    ::close(server.out);
    ::close(server.err);
}

// The resolver finds libraries in the linker's cache and in the absolute
// folders of LD_LIBRARY_PATH, never in a relative one.
TEST_F(Setup, LibraryResolverLooksWhereTheLinkerLooks) {
    test::write_text(dir / "libs" / "libzkfake.so.7", "x");
    test::write_text(dir / "rel" / "libzkrelative.so.1", "x");
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    test::EnvGuard env;
    env.set("LD_LIBRARY_PATH", "rel::" + (dir / "libs").string());
    const auto resolves = system_library_resolver();
    // Asked while the relative folder is there from the working folder.
    const bool relative_found = resolves("libzkrelative.so.1");
    env.set("LD_LIBRARY_PATH", std::nullopt);
    const auto plain = system_library_resolver();
    fs::current_path(before);
    EXPECT_TRUE(resolves("libzkfake.so.7"));
    EXPECT_FALSE(relative_found);
    EXPECT_FALSE(resolves("libzkmissing.so.1"));
    EXPECT_TRUE(resolves("libc.so.6"));
    EXPECT_FALSE(plain("libzkfake.so.7"));
    EXPECT_TRUE(plain("libc.so.6"));
    EXPECT_TRUE(plain("libstdc++.so.6"));
}

// Only x86-64 entries of the linker's cache count; its heading and the
// 32-bit libraries do not.
TEST(SetupLibraries, CacheNamesTheX8664LibrariesOnly) {
    const auto names = cached_library_names(
        "1016 libs found in cache `/etc/ld.so.cache'\n"
        "\tlibzstd.so.1 (libc6,x86-64) => /lib/x86_64-linux-gnu/libzstd.so.1\n"
        "\tlibutil.so.1 (libc6) => /lib32/libutil.so.1\n"
        "\tlibc.so.6 (libc6,x86-64, OS ABI: Linux 3.2.0) => /lib/x86_64-linux-gnu/libc.so.6\n"
        "\tlibx86-64-name.so.2 (libc6) => /lib32/libx86-64-name.so.2\n"
        "Cache generated by: ldconfig (GNU libc) stable release version 2.36\n");
    EXPECT_EQ(names, (std::set<std::string, std::less<>>{"libc.so.6", "libzstd.so.1"}));
    EXPECT_TRUE(cached_library_names("").empty());
}

// A library the cache knows in a folder of its own is found through it.
TEST(SetupLibraries, ResolverAsksTheLinkersCache) {
    auto cache = test::run({"/sbin/ldconfig", "-p"});
    std::string outside;
    for (auto line : split_at(cache.out, '\n')) {
        const auto arrow = line.find(" => ");
        if (arrow == std::string_view::npos || line.find("x86-64") == std::string_view::npos) continue;
        const fs::path file(std::string(line.substr(arrow + 4)));
        const std::string folder = file.parent_path().string();
        if (folder != "/lib/x86_64-linux-gnu" && folder != "/usr/lib/x86_64-linux-gnu" && folder != "/lib64" &&
            folder != "/usr/lib64" && folder != "/lib" && folder != "/usr/lib" && file.is_absolute())
            outside = file.filename().string();
    }
    if (outside.empty()) GTEST_SKIP() << "every cached library lies in a standard folder here";
    test::EnvGuard env;
    env.set("LD_LIBRARY_PATH", std::nullopt);
    EXPECT_TRUE(system_library_resolver()(outside)) << outside;
}

TEST_F(Setup, MissingLibrariesAreNamedWithTheirPackages) {
    const std::vector<NeededLibrary> needed = {
        {"libc.so.6", "libc6"}, {"libzkmissing.so.1", "libzkmissing1"}, {"libzkgone.so.2", "libzkmissing1"}};
    auto r = check_needed_libraries(needed, system_library_resolver());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("libzkmissing.so.1 (package libzkmissing1)"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("`sudo apt-get install libzkmissing1`"), std::string::npos) << r.error();
    EXPECT_EQ(r.error().find("libc.so.6"), std::string::npos);
    EXPECT_TRUE(check_needed_libraries(std::span(needed).first(1), system_library_resolver()));

    // The install stops before anything is written.
    BackendOptions o;
    o.payload = stand_in_.payload;
    o.payload.libraries = {{"libzkmissing.so.1", "libzkmissing1"}};
    auto done = SystemBackend(std::move(o)).install_steps(choices(), silent_sink);
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find("libzkmissing1"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(find_installation());
    EXPECT_FALSE(fs::exists(home / ".local" / "bin"));
}

// Only our own programs in exactly the install folder are ended: another
// program there, or one of ours in a folder below, keeps running.
TEST_F(Setup, CloseEndsOnlyOurProgramsInTheFolder) {
    const fs::path shared = home / ".local";
    for (const char* name : {"zentaruko", "zentaruko-cli", "editor", "sub/zentaruko"})
        test::write_executable(shared / name, stand_in_bytes());
    const pid_t ours = start(shared / "zentaruko");
    const pid_t cli = start(shared / "zentaruko-cli");
    const pid_t other = start(shared / "editor");
    const pid_t below = start(shared / "sub" / "zentaruko");
    ASSERT_EQ(own_program_processes(shared).size(), 2u);
    ASSERT_EQ(own_program_processes(shared, true).size(), 1u);

    close_running_app(shared, true);
    auto status = ended_within(ours, 4500ms);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
    EXPECT_TRUE(running(cli));
    EXPECT_TRUE(running(other));
    EXPECT_TRUE(running(below));

    close_running_app(shared, false);
    EXPECT_TRUE(ended_within(cli, 4500ms));
    EXPECT_TRUE(running(other));
    EXPECT_TRUE(running(below));
}

TEST_F(Setup, CloseKillsWhatIgnoresTheTermSignal) {
    const fs::path program = test::write_executable(folder / "zentaruko", stand_in_bytes());
    const pid_t stubborn = start(program, {"stubborn"});
    for (int i = 0; i < 500 && stand_in_log().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(stand_in_log(), "ignoring SIGTERM\n");
    close_running_app(folder, false, {.term_wait = 300ms, .poll = 20ms, .settle = 0ms});
    auto status = ended_within(stubborn, 2s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
}

// --- AI-app runs -------------------------------------------------------------

TEST_F(Setup, AiAppsRunIsStoppedAtItsLimitAndLogged) {
    const fs::path program = test::write_executable(folder / "zentaruko", stand_in_bytes());
    env_.set("ZK_STAND_IN_HANG", "1");
    const auto begun = std::chrono::steady_clock::now();
    run_ai_apps(program, "connect", 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s);
    EXPECT_EQ(stand_in_log(), "ai-apps connect\n");
    EXPECT_NE(log().find("setup: ai-apps connect: timed out"), std::string::npos) << log();
    EXPECT_TRUE(own_program_processes(folder).empty());

    env_.set("ZK_STAND_IN_HANG", std::nullopt);
    env_.set("ZK_STAND_IN_EXIT", "3");
    run_ai_apps(program, "skills", 5s);
    EXPECT_NE(log().find("setup: ai-apps skills: 3"), std::string::npos) << log();
    run_ai_apps(folder / "missing", "remove", 5s);
    EXPECT_NE(log().find("setup: ai-apps remove: "), std::string::npos) << log();
}

// --- install steps -----------------------------------------------------------

TEST_F(Setup, FirstInstallPutsEverythingInPlace) {
    // The user's settings with other changes of their own.
    Settings before = default_settings();
    before.appearance.accent = "#112233";
    before.check_updates = false;
    before.launch_at_login = false;
    ASSERT_TRUE(save_settings(before, *settings_path()));
    std::vector<std::pair<std::string, float>> reports;
    auto done = backend().install_steps(choices(), [&](std::string_view s, float f) { reports.emplace_back(s, f); });
    ASSERT_TRUE(done) << done.error();

    const std::vector<std::pair<std::string, float>> expected = {
        {"Closing the running Zentaruko…", 0.05f}, {"Copying Zentaruko…", 0.2f}, {"Registering…", 0.8f},
        {"Connecting AI apps…", 0.9f},           {"Connecting AI apps…", 0.9f}, {"Done", 1.0f}};
    EXPECT_EQ(reports, expected);
    for (auto name : CARRIED_FILES) EXPECT_EQ(mode_of(folder / std::string(name)), 0755u) << name;
    EXPECT_GT(fs::file_size(folder / "THIRD-PARTY-NOTICES.txt"), 1000u);
    for (auto name : LINKED_PROGRAMS) {
        const fs::path link = home / ".local" / "bin" / std::string(name);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), folder / std::string(name));
    }
    auto installation = find_installation();
    ASSERT_TRUE(installation);
    EXPECT_EQ(*installation, (Installation{"1.0.1", std::string(SETUP_BUILD_ID), folder}));

    const fs::path menu = home / ".local" / "share" / "applications" / "zentaruko.desktop";
    const fs::path copy = home / "Desktop" / "zentaruko.desktop";
    EXPECT_EQ(mode_of(copy), 0755u);
    EXPECT_EQ(test::read_text(copy), test::read_text(menu));
    EXPECT_NE(test::read_text(menu).find("Exec=\"" + (folder / "zentaruko").string() + "\" settings\n"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(home / ".local" / "share" / "icons" / "hicolor" / "256x256" / "apps" / "zentaruko.png"));
    EXPECT_TRUE(autostart_enabled());
    EXPECT_TRUE(file_manager_entry_registered());
    for (const auto& entry : {menu, copy, *autostart_entry_path(), *file_manager_entry_path()}) {
        auto v = test::run({"desktop-file-validate", entry.string()}, {test::ErrTo::Out});
        EXPECT_EQ(v.code, 0) << entry << "\n" << v.out;
        EXPECT_EQ(v.out, "") << entry;
    }

    // Only the two fields changed.
    auto after = load_settings(*settings_path());
    ASSERT_TRUE(after);
    Settings want = before;
    want.launch_at_login = true;
    want.language = LanguageSetting::Es;
    EXPECT_EQ(*after, want);

    EXPECT_EQ(stand_in_log(), "ai-apps connect\nai-apps skills\n");
    auto state = backend().scan_current_state();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->autostart && state->context_menu && state->desktop_shortcut);
    EXPECT_EQ(state->language, 4);
    // The stand-in did not connect anything; the AI apps' own files say so.
    EXPECT_FALSE(state->mcp || state->skills);
    auto dirs = ai_app_dirs();
    auto launch = find_cli();
    ASSERT_TRUE(dirs && launch);
    EXPECT_EQ(launch->command, (folder / "zentaruko-cli").string());
    ASSERT_TRUE(install_skills(*dirs));
    ASSERT_FALSE(connect_failed(connect_ai_app(AiApp::ClaudeCode, *dirs, *launch)));
    state = backend().scan_current_state();
    EXPECT_TRUE(state->mcp && state->skills);
}

// An update over a running installation: the resident program is ended,
// the tool server keeps running and answering, and the AI apps are refreshed.
TEST_F(Setup, UpdateEndsTheDesktopProgramAndKeepsTheToolServer) {
    auto first = choices();
    first.mcp = first.skills = false;
    first.autostart = false;
    first.context_menu = false;
    ASSERT_TRUE(backend().install_steps(first, silent_sink));
    EXPECT_FALSE(autostart_enabled());
    EXPECT_EQ(stand_in_log(), "");

    const pid_t resident = start(folder / "zentaruko", {"daemon"});
    auto server = start_server(folder / "zentaruko-cli");
    started_.push_back(server.pid);
    test::write_text(folder / "my notes.txt", "mine");

    auto again = choices();
    again.skills = false;
    auto done = backend().install_steps(again, silent_sink);
    ASSERT_TRUE(done) << done.error();
    auto status = ended_within(resident, 4500ms);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
    EXPECT_EQ(stand_in_log(), "ai-apps refresh\n");
    EXPECT_TRUE(autostart_enabled());
    EXPECT_TRUE(file_manager_entry_registered());

    // Autostart the user switched off in the desktop stays off.
    test::write_text(*autostart_entry_path(), test::read_text(*autostart_entry_path()) + "Hidden=true\n");
    ASSERT_TRUE(backend().install_steps(again, silent_sink));
    EXPECT_FALSE(autostart_enabled());
    EXPECT_NE(test::read_text(*autostart_entry_path()).find("Hidden=true"), std::string::npos);
    EXPECT_FALSE(backend().scan_current_state()->autostart);

    ASSERT_TRUE(running(server.pid));
    ASSERT_EQ(::write(server.in, "tools/list\n", 11), 11);
    ::close(server.in);
    std::string answer;
    char buf[64];
    for (ssize_t n; (n = ::read(server.out, buf, sizeof buf)) > 0;) answer.append(buf, n);
    EXPECT_EQ(answer, "answer tools/list\n");
    ::close(server.out);
    ::close(server.err);
    EXPECT_EQ(test::read_text(folder / "my notes.txt"), "mine");
}

// A settings file its owner made read-only is refused, and the install
// says so; without a settings file or a home for one nothing is saved.
TEST_F(Setup, ReadOnlySettingsFailTheInstallAndNoFileSavesNothing) {
    EXPECT_FALSE(backend().saved_settings());
    {
        test::EnvGuard env;
        env.set("HOME", std::nullopt);
        env.set("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_FALSE(backend().saved_settings());
    }
    const std::string mine = "version = 2\nlanguage = \"fr\"\n";
    test::write_text(*settings_path(), mine);
    fs::permissions(*settings_path(), fs::perms(0444));
    const auto refused = save_language_and_login(*settings_path(), LanguageSetting::Es, true);
    ASSERT_FALSE(refused);
    const auto done = backend().install_steps(choices(), silent_sink);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), refused.error().message());
    EXPECT_EQ(test::read_text(*settings_path()), mine);
    EXPECT_FALSE(fs::exists(*autostart_entry_path()));
}

TEST_F(Setup, SettingsThatDoNotLoadAreLeftAlone) {
    const std::string broken = "version = 2\nlanguage = [\n";
    test::write_text(*settings_path(), broken);
    ASSERT_TRUE(backend().install_steps(choices(), silent_sink));
    EXPECT_EQ(test::read_text(*settings_path()), broken);
    EXPECT_FALSE(fs::exists(*autostart_entry_path()));
    EXPECT_NE(log().find("does not load; settings and autostart left as they are"), std::string::npos);
}

// The user's own settings.toml: the install changes its two values where
// they stand and keeps every other byte; a reinstall with no choice made
// (silent) keeps the language and autostart it names.
TEST_F(Setup, TheUsersSettingsFileKeepsItsBytes) {
    const std::string mine =
        "# my settings, kept in dotfiles\nversion = 2\nlanguage = \"fr\"  # French\nlaunch_at_login = false\n"
        "future_key = 1\n\n[appearance]\ntheme = \"dark\" # at night\n";
    test::write_text(*settings_path(), mine);
    ASSERT_TRUE(backend().install_steps(choices(), silent_sink));
    std::string want = mine;
    want.replace(want.find("\"fr\""), 4, "\"es\"");
    want.replace(want.find("= false"), 7, "= true");
    EXPECT_EQ(test::read_text(*settings_path()), want);
    EXPECT_TRUE(autostart_enabled());

    // Uninstalled, then installed again without a wizard.
    ASSERT_TRUE(backend().uninstall_steps(folder.string()));
    test::write_text(*settings_path(), mine);
    const auto setup = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "ZentarukoSetup");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        return setup_main(static_cast<int>(argv.size()), argv.data(), stand_in_.payload);
    };
    EXPECT_EQ(setup({"/VERYSILENT", "/MERGETASKS=!MCP,!SKILLS"}), 0);
    EXPECT_TRUE(find_installation());
    EXPECT_EQ(test::read_text(*settings_path()), mine);
    EXPECT_FALSE(fs::exists(*autostart_entry_path()));
    const auto saved = backend().saved_settings();
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->launch_at_login);
    EXPECT_EQ(saved->language, static_cast<std::uint8_t>(LanguageSetting::Fr));
}

// An update into another folder takes the old one's files and links away.
TEST_F(Setup, UpdateIntoAnotherFolderLeavesNothingBehind) {
    ASSERT_TRUE(backend().install_steps(choices(), silent_sink));
    const fs::path old_folder = folder;
    test::write_text(old_folder / "my notes.txt", "mine");
    folder = dir / "elsewhere" / "Zen taruko \"2\"";
    ASSERT_TRUE(backend().install_steps(choices(), silent_sink));
    for (auto name : CARRIED_FILES) EXPECT_FALSE(fs::exists(old_folder / std::string(name))) << name;
    EXPECT_EQ(test::folder_names(old_folder), std::vector<std::string>{"my notes.txt"});
    EXPECT_EQ(fs::read_symlink(home / ".local" / "bin" / "zentaruko"), folder / "zentaruko");
    EXPECT_EQ(find_installation()->folder, folder);
    // The entries quote the folder's blank and double quote.
    for (const auto& entry : {*menu_entry_path(), *autostart_entry_path()}) {
        auto v = test::run({"desktop-file-validate", entry.string()}, {test::ErrTo::Out});
        EXPECT_EQ(v.code, 0) << v.out;
    }
    EXPECT_NE(test::read_text(*menu_entry_path()).find("Exec=\"" + (dir / "elsewhere").string() +
                                                        "/Zen taruko \\\\\"2\\\\\"/zentaruko\" settings"),
              std::string::npos)
        << test::read_text(*menu_entry_path());
    // The second install into a new folder connects, as a first one does.
    EXPECT_EQ(stand_in_log(), "ai-apps connect\nai-apps skills\nai-apps connect\nai-apps skills\n");
}

TEST_F(Setup, FailedFirstInstallLeavesNoCopiedFiles) {
    auto done = backend(StandInPayload(2)).install_steps(choices(), silent_sink);
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().starts_with("unpacking: ")) << done.error();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(home / ".local" / "lib")) << test::run({"/usr/bin/find", home.string()}).out;
    EXPECT_FALSE(find_installation());

    // A folder that was there before, empty, stays.
    const fs::path place = dir / "Empty place";
    fs::create_directories(place);
    InstallChoices c = choices();
    c.folder = (place / "Zentaruko").string();
    ASSERT_FALSE(backend(StandInPayload(2)).install_steps(c, silent_sink));
    EXPECT_TRUE(fs::is_directory(place));
    EXPECT_FALSE(fs::exists(place / "Zentaruko"));

    // Over an installation the record stays, so uninstall still finds it all.
    ASSERT_TRUE(backend().install_steps(choices(), silent_sink));
    ASSERT_FALSE(backend(StandInPayload(4)).install_steps(choices(), silent_sink));
    EXPECT_TRUE(find_installation());
}

// A folder that is not absolute is refused before anything is done: an
// install or an uninstall never works relative to the working folder.
TEST_F(Setup, RelativeFoldersAreRefused) {
    const fs::path work = dir / "work";
    for (const char* name : {"zentaruko", "zentaruko-cli", "THIRD-PARTY-NOTICES.txt"})
        test::write_text(work / "rel" / name, "the user's own");
    test::write_text(work / "zentaruko", "the user's own");
    const fs::path before = fs::current_path();
    fs::current_path(work);
    InstallChoices c = choices();
    c.folder = "rel";
    auto installed = backend().install_steps(c, silent_sink);
    const auto removed = backend().uninstall_steps("rel");
    const auto removed_here = backend().uninstall_steps("");
    fs::current_path(before);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "rel: the install folder must be an absolute path");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), "rel: the install folder must be an absolute path");
    EXPECT_FALSE(removed_here);
    EXPECT_EQ(test::folder_names(work / "rel"),
              (std::vector<std::string>{"THIRD-PARTY-NOTICES.txt", "zentaruko", "zentaruko-cli"}));
    EXPECT_TRUE(fs::exists(work / "zentaruko"));
    EXPECT_FALSE(find_installation());
}

// Without a home for the AI apps' folders the state scan says neither MCP
// nor skills, and looks no further.
TEST_F(Setup, StateScanWithoutAHomeForTheAiApps) {
    ASSERT_TRUE(backend().install_steps(choices(), silent_sink));
    test::EnvGuard env;
    env.set("HOME", std::nullopt);
    const auto state = backend().scan_current_state();
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->mcp);
    EXPECT_FALSE(state->skills);
}

// A step that fails ends the install with what failed and where.
TEST_F(Setup, FailedStepsSayWhatFailed) {
    // The folder cannot be made: a file stands where a parent should be.
    test::write_text(dir / "a file", "x");
    InstallChoices c = choices();
    c.folder = (dir / "a file" / "Zentaruko").string();
    auto done = backend().install_steps(c, silent_sink);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.folder + ": " + IoError::from_errno(ENOTDIR).text);

    // The autostart entry cannot be written: its folder is a file.
    test::write_text(home / ".config" / "autostart", "x");
    const auto refused = set_autostart(true, installed_program(folder));
    ASSERT_FALSE(refused);
    done = backend().install_steps(choices(), silent_sink);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), refused.error().text);
    // What was done before stays: the programs are installed and recorded.
    EXPECT_TRUE(find_installation());
    fs::remove(home / ".config" / "autostart");
    EXPECT_TRUE(backend().install_steps(choices(), silent_sink));
    EXPECT_TRUE(autostart_enabled());
}

TEST_F(Setup, SecondSetupAtOnceIsRefused) {
    auto held = take_instance_lock(SETUP_LOCK);
    ASSERT_TRUE(held.acquired());
    auto done = backend().install_steps(choices(), silent_sink);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), SETUP_BUSY_MESSAGE);
    EXPECT_FALSE(fs::exists(folder));
    const auto removed = backend().uninstall_steps(folder.string());
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), SETUP_BUSY_MESSAGE);
}

// A lock file that cannot be opened (a link stands at its name) stops an
// install and an uninstall with the system's reason, before anything is done.
TEST_F(Setup, ALockThatCannotBeTakenStopsBoth) {
    ASSERT_TRUE(backend().install_steps(choices(), silent_sink));
    const fs::path lock = home / ".local" / "state" / "zentaruko" / "setup.lock";
    fs::remove(lock);
    fs::create_symlink(dir / "elsewhere", lock);
    const std::string want = "cannot take the setup lock: " + IoError::from_errno(ELOOP).text;
    const auto removed = backend().uninstall_steps(folder.string());
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), want);
    EXPECT_TRUE(find_installation());
    EXPECT_TRUE(fs::exists(folder / "zentaruko"));
    InstallChoices c = choices();
    c.folder = (dir / "other place").string();
    const auto done = backend().install_steps(c, silent_sink);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), want);
    EXPECT_FALSE(fs::exists(dir / "other place"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

// --- uninstall ---------------------------------------------------------------

TEST_F(Setup, UninstallKeepsTheUsersFilesSettingsAndState) {
    ASSERT_TRUE(backend().install_steps(choices(), silent_sink));
    test::write_text(folder / "my notes.txt", "mine");
    // The user's own link to our program is not one of ours.
    fs::create_symlink(folder / "zentaruko", home / ".local" / "bin" / "other");
    const pid_t resident = start(folder / "zentaruko", {"daemon"});
    const pid_t server = start(folder / "zentaruko-cli", {"stay"});
    const std::string settings = test::read_text(*settings_path());
    append_log_line("a line of the user's log");

    auto done = backend().uninstall_steps("/somewhere/else");
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(ended_within(resident, 4500ms));
    EXPECT_TRUE(ended_within(server, 4500ms));
    EXPECT_EQ(test::folder_names(folder), std::vector<std::string>{"my notes.txt"});
    EXPECT_EQ(test::folder_names(home / ".local" / "bin"), std::vector<std::string>{"other"});
    EXPECT_TRUE(fs::is_symlink(home / ".local" / "bin" / "other"));
    EXPECT_FALSE(find_installation());
    EXPECT_FALSE(fs::exists(home / ".local" / "share" / "applications" / "zentaruko.desktop"));
    EXPECT_FALSE(fs::exists(home / "Desktop" / "zentaruko.desktop"));
    EXPECT_FALSE(fs::exists(*autostart_entry_path()));
    EXPECT_FALSE(file_manager_entry_registered());
    EXPECT_EQ(test::read_text(*settings_path()), settings);
    EXPECT_TRUE(fs::exists(home / ".local" / "state" / "zentaruko" / "zentaruko.log"));
    EXPECT_TRUE(stand_in_log().ends_with("ai-apps remove\n")) << stand_in_log();
    EXPECT_FALSE(backend().scan_current_state());

    // Nothing recorded: the folder given is cleaned.
    fs::remove(folder / "my notes.txt");
    ASSERT_TRUE(unpack_stream(xz(stand_in_bytes()), folder / "zentaruko"));
    ASSERT_TRUE(backend().uninstall_steps(folder.string()));
    EXPECT_FALSE(fs::exists(folder));
}

// The desktop copy goes where the user's desktop folder is.
TEST_F(Setup, DesktopFolderFromTheUserDirs) {
    env_.set("XDG_DESKTOP_DIR", std::nullopt);
    const fs::path dirs = home / ".config" / "user-dirs.dirs";
    const std::vector<std::pair<std::string, fs::path>> rows = {
        {"", home / "Desktop"},
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", home / "Schreibtisch"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n  XDG_DESKTOP_DIR=\"/data/desk top\"\n", "/data/desk top"},
        {"XDG_DESKTOP_DIR=$HOME/unquoted\n", home / "Desktop"},
        {"XDG_DESKTOP_DIR=\"relative\"\n", home / "Desktop"},
    };
    for (const auto& [text, want] : rows) {
        test::write_text(dirs, text);
        EXPECT_EQ(desktop_folder(), want) << text;
    }
    env_.set("XDG_DESKTOP_DIR", "/set/by/env");
    EXPECT_EQ(desktop_folder(), fs::path("/set/by/env"));
    env_.set("XDG_DESKTOP_DIR", "");
    EXPECT_EQ(desktop_folder(), home / "Desktop");
}

TEST_F(Setup, DesktopFolderMutation) {
    env_.set("XDG_DESKTOP_DIR", std::nullopt);
    const fs::path dirs = home / ".config" / "user-dirs.dirs";
    std::mt19937 rng(7373);
    const std::vector<std::string> tokens = {"XDG_DESKTOP_DIR=", "\"", "$HOME/", "/", "\n", "#", " ", "\\"};
    const std::string seed = "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n";
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    for (int i = 0; i < 20000 && std::chrono::steady_clock::now() < deadline; ++i) {
        const std::string text = test::mutate(seed, rng, tokens);
        test::write_text(dirs, text);
        auto found = desktop_folder();
        ASSERT_TRUE(found) << text;
        EXPECT_TRUE(found->is_absolute()) << text;
    }
}

// --- state, progress and switches -------------------------------------------

TEST_F(Setup, StateBeforeAndAfterAnInstall) {
    auto b = backend();
    EXPECT_EQ(b.default_install_dir(), folder.string());
    auto status = b.ffmpeg_state(folder.string());
    EXPECT_FALSE(status.installed);
    EXPECT_EQ(status.version_kind, 0);
    EXPECT_FALSE(b.scan_current_state());

    env_.set("PATH", (dir / "tools").string());
    test::write_executable(dir / "tools" / "ffmpeg", "#!/bin/sh\n");
    auto done = b.install_steps(choices(), silent_sink);
    ASSERT_TRUE(done) << done.error();
    status = b.ffmpeg_state(folder.string());
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(status.version_kind, 1);
    EXPECT_EQ(status.installed_version, "v1.0.1");
    EXPECT_EQ(status.ffmpeg, FfmpegState::FoundOnThisPc);
    EXPECT_EQ(status.ffmpeg_found_at, (dir / "tools" / "ffmpeg").string());

    ASSERT_TRUE(write_installation_record({"1.0.0", "0123456789abcdef", folder}));
    status = b.ffmpeg_state(folder.string());
    EXPECT_EQ(status.version_kind, 2);
    EXPECT_EQ(status.installed_version, "v1.0.0 → v1.0.1");
    env_.set("PATH", "/nowhere");
    EXPECT_EQ(b.ffmpeg_state(folder.string()).ffmpeg, FfmpegState::NotInstalled);

    const std::string agreement = b.agreement_text();
    EXPECT_EQ(agreement.find("\n\n\n"), std::string::npos);
    EXPECT_NE(agreement.find("\n\n"), std::string::npos);
}

TEST_F(Setup, WorkersHandTheirOutcomeOver) {
    auto shared = std::make_shared<const SystemBackend>(backend());
    auto progress = std::make_shared<InstallProgress>();
    int repaints = 0;
    install_worker(choices(), progress, [&] { ++repaints; }, shared);
    auto seen = progress->take();
    ASSERT_TRUE(seen.outcome);
    ASSERT_TRUE(std::holds_alternative<InstallDone>(*seen.outcome)) << std::get<InstallFailed>(*seen.outcome).message;
    EXPECT_EQ(seen.step, "Done");
    EXPECT_EQ(seen.fraction, 1.0f);
    ASSERT_TRUE(seen.outcome);
    EXPECT_FALSE(std::get<InstallDone>(*seen.outcome).uninstalled);
    EXPECT_FALSE(progress->take().outcome);
    EXPECT_EQ(repaints, 7);

    progress->reset();
    uninstall_worker(folder.string(), progress, {}, shared);
    seen = progress->take();
    EXPECT_EQ(seen.step, "…");
    EXPECT_EQ(seen.fraction, 0.5f);
    EXPECT_TRUE(std::get<InstallDone>(*seen.outcome).uninstalled);

    progress->reset();
    const StandInPayload corrupt(0);
    auto broken = std::make_shared<const SystemBackend>(backend(corrupt));
    install_worker(choices(), progress, {}, broken);
    seen = progress->take();
    EXPECT_EQ(seen.step, "Copying Zentaruko…");
    EXPECT_EQ(seen.fraction, 0.2f);
    ASSERT_TRUE(seen.outcome);
    EXPECT_TRUE(std::get<InstallFailed>(*seen.outcome).message.starts_with("unpacking: "));
}

// The silent install of the setup program: the installed program is started
// after an update (also a failed one) or when asked, never after a plain
// first install.
TEST_F(Setup, SilentInstallStartsTheProgramAfterAnUpdate) {
    const auto setup = [&](std::vector<std::string> args, const StandInPayload& payload) {
        args.insert(args.begin(), "ZentarukoSetup");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        return setup_main(static_cast<int>(argv.size()), argv.data(), payload.payload);
    };
    const auto started_programs = [&] {
        std::vector<ProcessEntry> found;
        for (int i = 0; i < 100 && (found = own_program_processes(folder)).empty(); ++i) std::this_thread::sleep_for(20ms);
        for (const auto& e : found) ::kill(static_cast<pid_t>(e.pid), SIGKILL);
        return found.size();
    };
    EXPECT_EQ(setup({"/VERYSILENT", "/MERGETASKS=!skills"}, stand_in_), 0);
    EXPECT_TRUE(find_installation());
    EXPECT_EQ(stand_in_log(), "ai-apps connect\n");
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(own_program_processes(folder).empty());

    EXPECT_EQ(setup({"/SILENT", "/MERGETASKS=!MCP,!SKILLS"}, StandInPayload(0)), 1);
    EXPECT_NE(log().find("setup: unpacking: "), std::string::npos) << log();
    EXPECT_EQ(started_programs(), 1u);

    EXPECT_EQ(setup({"/verysilent", "/RESTARTAPPLICATIONS", "/MERGETASKS=!MCP,!SKILLS"}, stand_in_), 0);
    EXPECT_EQ(started_programs(), 1u);
    EXPECT_EQ(stand_in_log(), "ai-apps connect\n");
    // Without a display the wizard cannot open on any renderer.
    test::EnvGuard env;
    env.set("DISPLAY", std::nullopt);
    env.set("WAYLAND_DISPLAY", std::nullopt);
    env.set("SDL_VIDEODRIVER", "x11");
    EXPECT_EQ(setup({}, stand_in_), 1);
    EXPECT_NE(log().find("setup: "), std::string::npos) << log();
}

// After a silent install the user learns what keeps the commands from
// running by name, and only what is true.
TEST_F(Setup, CommandNoteSaysWhatHappened) {
    const fs::path bin = home / ".local" / "bin";
    test::EnvGuard env;
    env.set("PATH", "/usr/bin:/bin");
    ASSERT_TRUE(backend().install_steps(choices(), silent_sink));
    EXPECT_EQ(command_note(folder), bin.string() + " is not on PATH, and no login profile (~/.profile) adds it: add it "
                                                   "to PATH to run zentaruko and zentaruko-cli by name");
    test::write_text(home / ".profile", "if [ -d \"$HOME/.local/bin\" ] ; then\n    PATH=\"$HOME/.local/bin:$PATH\"\nfi\n");
    EXPECT_EQ(command_note(folder), bin.string() + " is not on PATH in this session yet; " + (home / ".profile").string() +
                                        " adds it at the next login");
    env.set("PATH", "/usr/bin:" + bin.string() + ":/bin");
    EXPECT_EQ(command_note(folder), std::nullopt);

    // A program of the user's own under our name stays, and the note says so;
    // the other command is linked all the same.
    fs::remove(bin / "zentaruko");
    fs::remove(bin / "zentaruko-cli");
    test::write_text(bin / "zentaruko", "#!/bin/sh\n");
    ASSERT_TRUE(backend().install_steps(choices(), silent_sink));
    EXPECT_EQ(test::read_text(bin / "zentaruko"), "#!/bin/sh\n");
    EXPECT_TRUE(fs::equivalent(bin / "zentaruko-cli", folder / "zentaruko-cli"));
    EXPECT_EQ(command_note(folder), (bin / "zentaruko").string() +
                                        " is not our link: another program of that name is there; the programs are in " +
                                        folder.string());
    fs::remove(bin / "zentaruko");
    fs::create_symlink("/usr/bin/true", bin / "zentaruko");
    EXPECT_EQ(command_note(folder), (bin / "zentaruko").string() + " is not our link: it leads to /usr/bin/true; "
                                                                    "the programs are in " + folder.string());
    // No folder for the links: neither link is there.
    fs::remove_all(bin);
    test::write_text(bin, "");
    ASSERT_TRUE(backend().install_steps(choices(), silent_sink));
    EXPECT_EQ(command_note(folder), (bin / "zentaruko").string() + " could not be made; " + (bin / "zentaruko-cli").string() +
                                        " could not be made; the programs are in " + folder.string());
    EXPECT_NE(log().find("setup: the commands were not linked into ~/.local/bin: zentaruko: "), std::string::npos);
    EXPECT_NE(log().find("; zentaruko-cli: "), std::string::npos) << log();
}

// Links that could not be made name the nearest folder there is when it
// cannot be written. Run as an ordinary user: root may write anywhere.
TEST_F(Setup, CommandNoteNamesTheFolderThatCannotBeWritten) {
    ASSERT_TRUE(backend().install_steps(choices(), silent_sink));
    fs::remove_all(home / ".local" / "bin");
    fs::permissions(dir, fs::perms(0755));
    fs::permissions(home, fs::perms(0755));
    fs::permissions(home / ".local", fs::perms(0555));
    const std::string problems = test::as_unprivileged_user([&] {
        if (::access(dir.c_str(), X_OK) != 0) return std::string("no way in");
        std::string out;
        for (const auto& p : commands_not_linked(folder)) out += p + "\n";
        return out;
    });
    fs::permissions(home / ".local", fs::perms(0755));
    if (problems == "no way in") GTEST_SKIP() << "an ordinary user cannot reach " << dir;
    const std::string one = (home / ".local").string() + " cannot be written: " + IoError::from_errno(EACCES).text + "\n";
    EXPECT_EQ(problems, one + one);
}

// Without HOME the setup takes the password database's home for every
// step, so that its child programs and its log find the same one.
TEST(SetupHome, UnsetHomeComesFromThePasswordDatabase) {
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_TRUE(pw && pw->pw_dir);
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        test::EnvGuard env;
        env.set("HOME", value ? std::optional<std::string>(value) : std::nullopt);
        ASSERT_TRUE(settle_home_variable());
        EXPECT_STREQ(std::getenv("HOME"), pw->pw_dir);
    }
    test::EnvGuard env;
    env.set("HOME", "/somewhere/home");
    ASSERT_TRUE(settle_home_variable());
    EXPECT_STREQ(std::getenv("HOME"), "/somewhere/home");
}

struct SwitchRow {
    std::vector<std::string> args;
    bool silent = false, restart = false;
    std::optional<bool> mcp = std::nullopt, skills = std::nullopt;
};

TEST(SetupSwitches, Table) {
    const std::vector<SwitchRow> rows = {
        {{"/verysilent"}, true},
        {{"/Silent", "/RESTARTAPPLICATIONS"}, true, true},
        {{"/SILENTX", "/MERGETASKS="}},
        {{"/MERGETASKS=!mcp,skills"}, false, false, false, true},
        {{"/MERGETASKS=\"!MCP, SKILLS\""}, false, false, false, true},
        {{"/MERGETASKS=! MCP"}},
        {{"/MERGETASKS=MCP,!MCP"}, false, false, false},
        {{"/MERGETASKS=MCP", "/MERGETASKS=!skills,,other"}, false, false, true, false},
    };
    for (const auto& row : rows) {
        auto s = parse_setup_switches(row.args);
        SCOPED_TRACE(row.args.front());
        EXPECT_EQ(s.silent, row.silent);
        EXPECT_EQ(s.restart, row.restart);
        EXPECT_EQ(s.mcp, row.mcp);
        EXPECT_EQ(s.skills, row.skills);
    }
    EXPECT_TRUE(parse_setup_switches({"--as-user"}).as_user);
    EXPECT_FALSE(parse_setup_switches({"--AS-USER"}).as_user);
}

TEST(SetupSwitches, Mutation) {
    std::mt19937 rng(73);
    const std::vector<std::string> tokens = {"/MERGETASKS=", "!", ",", "\"", "MCP", "SKILLS", "/SILENT", " "};
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    for (int i = 0; std::chrono::steady_clock::now() < deadline && i < 200000; ++i) {
        std::vector<std::string> args = {test::mutate("/MERGETASKS=\"!mcp, skills\"", rng, tokens),
                                         test::mutate("/VERYSILENT", rng, tokens)};
        auto s = parse_setup_switches(args);
        // A switch is whole or nothing.
        const auto is_silent = [](const std::string& a) {
            return ascii_upper(a) == "/VERYSILENT" || ascii_upper(a) == "/SILENT";
        };
        if (!is_silent(args[0]) && !is_silent(args[1])) {
            EXPECT_FALSE(s.silent) << args[0] << " " << args[1];
        }
    }
}

}  // namespace
