// Finding the outside programs and probing FFmpeg with the capability cache.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/tools/tools.hpp"
#include "tests/support/mutation.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {
namespace fs = std::filesystem;

using test::TempDir;
using test::write_executable;
using test::write_text;

// Enough for tests of the search, which need a file that may be executed; the returned path is
// what the search should give.
fs::path fake_program(const fs::path& path) { return write_executable(path, "#!/bin/sh\nexit 0\n"); }

// Puts one ffmpeg in each place, then takes away the current winner to show the next: tools beside
// the link, tools beside the link's target, PATH, and last the extra folders.
TEST(FindTool, SearchOrder) {
    TempDir t;
    const fs::path real = t.path() / "real";
    const fs::path link = t.path() / "link";
    write_executable(real / "zentaruko", "");
    fs::create_directories(link);
    // The running program is named through this link, so both the link's folder and that of its
    // target count as beside it.
    fs::create_symlink(real / "zentaruko", link / "zentaruko");
    const fs::path beside_link = fake_program(link / "tools" / "ffmpeg");
    const fs::path beside_real = fake_program(real / "tools" / "ffmpeg");
    const fs::path on_path = fake_program(t.path() / "bin" / "ffmpeg");
    const fs::path installed = fake_program(t.path() / "usr" / "ffmpeg");

    // The folder "empty" is not created, so the search also has to get past a PATH entry that does
    // not exist.
    ToolSearch search{link / "zentaruko", (t.path() / "empty").string() + ":" + (t.path() / "bin").string(),
                      {t.path() / "usr"}};
    EXPECT_EQ(find_tool(ToolKind::FFmpeg, search), beside_link);
    fs::remove(beside_link);
    EXPECT_EQ(find_tool(ToolKind::FFmpeg, search), beside_real);
    fs::remove(beside_real);
    EXPECT_EQ(find_tool(ToolKind::FFmpeg, search), on_path);
    // A file that cannot be run is passed over.
    fs::permissions(on_path, fs::perms(0644));
    EXPECT_EQ(find_tool(ToolKind::FFmpeg, search), installed);
    fs::remove(installed);
    EXPECT_EQ(find_tool(ToolKind::FFmpeg, search), std::nullopt);
    EXPECT_EQ(find_tool(ToolKind::Builtin, search), std::nullopt);
}

TEST(FindTool, NamesInOrderEachEverywhere) {
    TempDir t;
    ToolSearch search{std::nullopt, (t.path() / "bin").string(), {t.path() / "opt"}};
    const fs::path libreoffice = fake_program(t.path() / "bin" / "libreoffice");
    EXPECT_EQ(find_tool(ToolKind::LibreOffice, search), libreoffice);
    // "soffice" anywhere beats "libreoffice" earlier in the search.
    const fs::path soffice = fake_program(t.path() / "opt" / "soffice");
    EXPECT_EQ(find_tool(ToolKind::LibreOffice, search), soffice);
    const fs::path gs = fake_program(t.path() / "opt" / "gs");
    EXPECT_EQ(find_tool(ToolKind::Ghostscript, search), gs);
    // A default search finds nothing, even on a machine with Ghostscript installed.
    EXPECT_EQ(find_tool(ToolKind::Ghostscript, ToolSearch{}), std::nullopt);
}

TEST(FindTool, EmptyAndRelativePathEntriesAreSkipped) {
    TempDir t;
    fake_program(t.path() / "ffmpeg");
    fake_program(t.path() / "sub" / "ffmpeg");
    const fs::path before = fs::current_path();
    fs::current_path(t.path());
    // Splits into an empty entry, "sub", "." and two more empty ones. Taken relative to the
    // working folder, each would find one of the two programs above.
    const ToolSearch search{std::nullopt, ":sub:.::", {}};
    const auto found = find_tool(ToolKind::FFmpeg, search);
    // Put back before the check, as the working folder belongs to the whole process and later
    // tests run in it.
    fs::current_path(before);
    EXPECT_EQ(found, std::nullopt);
}

// The command-line program is its own office worker; the desktop program uses the one beside it,
// and has none once that file is gone.
TEST(OfficeWorker, BesideOrItself) {
    TempDir t;
    const fs::path cli = write_executable(t.path() / "zentaruko-cli", "");
    const fs::path desktop = write_executable(t.path() / "zentaruko", "");
    EXPECT_EQ(office_worker_path(cli), cli);
    EXPECT_EQ(office_worker_path(desktop), cli);
    fs::remove(cli);
    EXPECT_EQ(office_worker_path(desktop), std::nullopt);
    // Still itself by name, as the running program always exists.
    EXPECT_EQ(office_worker_path(t.path() / "zentaruko-cli"), t.path() / "zentaruko-cli");
}

// An FFmpeg stand-in that counts its starts and prints small listings; the
// hardware encoder it lists fails its self-test.
constexpr const char* FAKE_FFMPEG = R"(#!/bin/sh
echo start >> "${0%/*}/starts"
case "$1" in
  -nostdin) cat > "${0%/*}/self-test-input"; [ -f "${0%/*}/hw-ok" ] && exit 0; exit 1 ;;
esac
case "$2" in
  -encoders) printf 'Encoders:\n V..... = Video\n ------\n V..... libx264  H.264\n V..... h264_mf  H.264 in hardware\n A..... aac  AAC\n' ;;
  -filters) printf 'Filters:\n  T.. = Timeline support\n  | = Source or sink filter\n ... scale  V->V  Scale\n TSC loudnorm  A->A  Loudness\n'
            [ -f "${0%/*}/filters-fail" ] && exit 1 ;;
  -muxers) printf 'File formats:\n D. = Demuxing supported\n .E = Muxing supported\n --\n  E mp4  MP4\n D  matroska  Matroska\n DE avi  AVI\n  E sdl,sdl2  SDL\n' ;;
esac
exit 0
)";

class ProbeCache : public ::testing::Test {
protected:
    void SetUp() override {
        ffmpeg_ = write_executable(dir() / "bin" / "ffmpeg", FAKE_FFMPEG);
        // The folders state/sub are not made here, so a cache written at this path shows that
        // probing creates them.
        cache_ = dir() / "state" / "sub" / "tools.cache";
    }
    const fs::path& dir() const { return tmp_.path(); }
    ToolSearch search() const { return ToolSearch{std::nullopt, (dir() / "bin").string(), {}}; }
    int starts() const {
        const std::string text = tmp_.read("bin/starts");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    std::string cache_text() const { return test::read_text(cache_); }

    TempDir tmp_;
    fs::path ffmpeg_;
    fs::path cache_;
};

const std::vector<std::string> FAKE_CAPS = {"libx264", "aac", "filter:scale", "filter:loudnorm", "muxer:mp4", "muxer:avi", "muxer:sdl", "muxer:sdl2"};

TEST_F(ProbeCache, WrittenThenUsedWithoutStartingFfmpeg) {
    const ToolInventory first = probe_tools(cache_, search());
    EXPECT_EQ(first.ffmpeg, ffmpeg_);
    EXPECT_EQ(first.capabilities, FAKE_CAPS);
    EXPECT_EQ(starts(), 4);  // three listings and the self-test
    const std::string key = tools_cache_key(ffmpeg_).value();
    // rfind with position 0 can match at the start alone, so this tests that the key begins with
    // the version and the program's path.
    EXPECT_EQ(key.rfind("v2 " + ffmpeg_.string() + " ", 0), 0u);
    EXPECT_EQ(cache_text(), key + "\nlibx264,aac,filter:scale,filter:loudnorm,muxer:mp4,muxer:avi,muxer:sdl,muxer:sdl2\n");

    const ToolInventory second = probe_tools(cache_, search());
    EXPECT_EQ(second.capabilities, FAKE_CAPS);
    // Still 4: the second answer came from the file without starting FFmpeg.
    EXPECT_EQ(starts(), 4);
}

TEST_F(ProbeCache, StaleKeyIsIgnoredAndRewritten) {
    const std::string key = tools_cache_key(ffmpeg_).value();
    // Position 3 is just after "v2 ", so the space found is the one that ends the path, given a
    // temporary path without spaces. The result has a foreign path followed by the genuine
    // remaining fields.
    const std::string other_path = "v2 /elsewhere/ffmpeg" + key.substr(key.find(' ', 3));
    // The reverse case: the right path with other values after it.
    const std::string other_size = "v2 " + ffmpeg_.string() + " 1 0";
    for (const std::string& stale : {other_path, other_size}) {
        write_text(cache_, stale + "\nonly-this\n");
        const int before = starts();
        EXPECT_EQ(probe_tools(cache_, search()).capabilities, FAKE_CAPS);
        // A stale file costs a full probe: three listings and one self-test.
        EXPECT_EQ(starts(), before + 4);
        EXPECT_EQ(cache_text().substr(0, key.size() + 1), key + "\n");
    }
    // A matching key is trusted whole.
    write_text(cache_, key + "\nonly-this,muxer:x\n");
    EXPECT_EQ(probe_tools(cache_, search()).capabilities, (std::vector<std::string>{"only-this", "muxer:x"}));
    // A file cut short is not.
    write_text(cache_, key + "\nonly-this");
    // The sole difference from the file above that matters is the missing newline at the end,
    // which marks the line as complete.
    EXPECT_EQ(probe_tools(cache_, search()).capabilities, FAKE_CAPS);
}

// A pipe, a link (to an endless device too) or an oversized file planted as
// the cache is never read: the tools are probed afresh, without waiting.
TEST_F(ProbeCache, PlantedCacheFilesAreNotRead) {
    const std::string key = tools_cache_key(ffmpeg_).value();
    fs::create_directories(cache_.parent_path());
    // Nothing writes to this pipe, so an ordinary blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo(cache_.c_str(), 0600), 0);
    EXPECT_EQ(probe_tools(std::optional<fs::path>(cache_), search()).capabilities, FAKE_CAPS);
    fs::remove(cache_);
    const fs::path real = dir() / "real.cache";
    // The link's target is a well-formed cache with the right key, so "planted" would come back if
    // the link were followed.
    write_text(real, key + "\nplanted\n");
    fs::create_symlink(real, cache_);
    EXPECT_EQ(probe_tools(std::optional<fs::path>(cache_), search()).capabilities, FAKE_CAPS);
    fs::remove(cache_);
    fs::create_symlink("/dev/zero", cache_);
    EXPECT_EQ(probe_tools(std::optional<fs::path>(cache_), search()).capabilities, FAKE_CAPS);
    fs::remove(cache_);
    // 2 << 20 adds 2,097,152 commas. Key and closing newline are in order, which leaves the size
    // as the reason to refuse the file.
    write_text(cache_, key + "\nplanted" + std::string(2 << 20, ',') + "\n");
    EXPECT_EQ(probe_tools(std::optional<fs::path>(cache_), search()).capabilities, FAKE_CAPS);
}

// Mutation driver for the cache reader: the written file with bytes
// flipped, cut and repeated; a mutant is trusted only with its key intact
// and its line whole, and never crashes the reader.
TEST_F(ProbeCache, MutatedCacheFiles) {
    const std::string key = tools_cache_key(ffmpeg_).value();
    const std::string good = key + "\nlibx264,aac,muxer:mp4\n";
    const std::string tokens[] = {"\n", ",", "\r\n", "v2 ", " "};
    // The fixed seed gives the same random sequence in each run, so a failing mutant can be met
    // again.
    std::mt19937 rng(78);
    for (int i = 0; i < 120; ++i) {
        const std::string text = test::mutate(good, rng, tokens);
        write_text(cache_, text);
        const auto caps = probe_tools(std::optional<fs::path>(cache_), search()).capabilities;
        // The result is known for certain only when the key line is damaged. For a mutant that
        // keeps it, the names may have changed or the end may be cut, so the test asks no more
        // than that the call returns.
        if (!text.starts_with(key + "\n")) EXPECT_EQ(caps, FAKE_CAPS) << text;
    }
}

// The listing fails after printing names: none of them are kept.
TEST_F(ProbeCache, FailedListingLeavesNamesOutAndWritesNothing) {
    write_text(dir() / "bin" / "filters-fail", "");
    const ToolInventory inv = probe_tools(cache_, search());
    EXPECT_EQ(inv.capabilities, (std::vector<std::string>{"libx264", "aac", "muxer:mp4", "muxer:avi", "muxer:sdl", "muxer:sdl2"}));
    // An incomplete result is not stored, so the next probe starts all four processes again and
    // the count reaches 8.
    EXPECT_FALSE(fs::exists(cache_));
    probe_tools(cache_, search());
    EXPECT_EQ(starts(), 8);
}

TEST_F(ProbeCache, WorkingHardwareEncoderIsKept) {
    write_text(dir() / "bin" / "hw-ok", "");
    ToolInventory inv = probe_tools(cache_, search());
    EXPECT_EQ(inv.capabilities[1], "h264_mf");
    EXPECT_EQ(fs::file_size(dir() / "bin" / "self-test-input"), 73728u);
    // With libx264 taken out, the MP4 action must still count as possible and its plan must fall
    // back on the hardware encoder.
    std::erase(inv.capabilities, "libx264");
    const Action& mp4 = *find_action("vid.mp4");
    EXPECT_TRUE(tools_present(mp4, inv));
    EXPECT_EQ(choose_tool_plan(*mp4.tool_run(), inv.capabilities).encoder, "h264_mf");
}

TEST_F(ProbeCache, WithoutCachePathAlwaysProbes) {
    probe_tools(std::nullopt, search());
    probe_tools(std::nullopt, search());
    // Two probes of four starts each, since nothing was kept between them.
    EXPECT_EQ(starts(), 8);
}

TEST_F(ProbeCache, WithoutFfmpegNoCacheButOtherToolsFound) {
    fs::remove(ffmpeg_);
    const fs::path gs = fake_program(dir() / "bin" / "gs");
    const fs::path soffice = fake_program(dir() / "bin" / "soffice");
    write_executable(dir() / "prog" / "zentaruko", "");
    const fs::path cli = write_executable(dir() / "prog" / "zentaruko-cli", "");
    ToolSearch s = search();
    // The office worker is looked for beside this program, in prog, while the other tools come
    // from bin through the search path.
    s.running_program = dir() / "prog" / "zentaruko";
    const ToolInventory inv = probe_tools(cache_, s);
    EXPECT_EQ(inv.ffmpeg, std::nullopt);
    EXPECT_TRUE(inv.capabilities.empty());
    EXPECT_FALSE(fs::exists(cache_));
    EXPECT_EQ(inv.ghostscript, gs);
    EXPECT_EQ(inv.libreoffice, soffice);
    EXPECT_EQ(inv.office_worker, cli);
}

TEST(ProbeReal, SystemFfmpeg) {
    if (!fs::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "no /usr/bin/ffmpeg";
    TempDir t;
    const fs::path cache = t.path() / "tools.cache";
    // The test program's own folder is searched before /usr/bin, so the expected path holds as
    // long as no tools/ffmpeg lies beside it.
    const ToolSearch search{running_program_path(), "/usr/bin", {}};
    const ToolInventory inv = probe_tools(cache, search);
    EXPECT_EQ(inv.ffmpeg, fs::path("/usr/bin/ffmpeg"));
    for (const char* cap : {"libx264", "aac", "mjpeg", "filter:scale", "filter:loudnorm", "muxer:mp4", "muxer:avi"})
        EXPECT_TRUE(has_capability(inv.capabilities, cap)) << cap;
    // h264_mf encodes through Media Foundation, which belongs to Windows.
    EXPECT_FALSE(has_capability(inv.capabilities, "h264_mf"));
    // FFmpeg lists this muxer behind another name and a comma, so it is found only if such entries
    // are split.
    EXPECT_TRUE(has_capability(inv.capabilities, "muxer:ssegment"));
    // The cache joins names with commas, so a name containing one would come back as two.
    for (const std::string& cap : inv.capabilities) EXPECT_EQ(cap.find(','), std::string::npos) << cap;
    ASSERT_TRUE(fs::exists(cache));
    // This time the list is read from the cache and must survive the round trip unchanged, order
    // included.
    EXPECT_EQ(probe_tools(cache, search).capabilities, inv.capabilities);

    EXPECT_TRUE(tools_present(*find_action("vid.mp4"), inv));
    EXPECT_TRUE(encoder_self_test("/usr/bin/ffmpeg", "libx264"));
    EXPECT_FALSE(encoder_self_test("/usr/bin/ffmpeg", "h264_mf"));
    // A program that cannot be started counts as a failed self-test.
    EXPECT_FALSE(encoder_self_test(t.path() / "missing-ffmpeg", "h264_videotoolbox"));
}

TEST(ProbeReal, RunningProgramPath) {
    const auto self = running_program_path();
    ASSERT_TRUE(self);
    EXPECT_TRUE(self->is_absolute());
    // Compares the files themselves, so a different spelling of the same path would pass.
    EXPECT_TRUE(fs::equivalent(*self, "/proc/self/exe"));
}

}  // namespace
}  // namespace zk
