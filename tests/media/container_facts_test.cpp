// Our own reader of the containers' index against ffprobe on clips FFmpeg
// makes: the length, the kinds of tracks, a file cut short; and mutated
// files that must give facts or nothing, never a crash.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "core/media/container_facts.hpp"
#include "tests/support/mutation.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

class ContainerFactsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::find_program("ffmpeg") || !test::find_program("ffprobe")) GTEST_SKIP() << "FFmpeg is needed";
    }
    // A 1.6 s clip of 25 frames a second (with a tone unless `silent`).
    fs::path make(const std::string& name, std::vector<std::string> extra, bool picture = true, bool sound = true) {
        const fs::path out = dir / name;
        std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel", "error"};
        if (picture) argv.insert(argv.end(), {"-f", "lavfi", "-i", "testsrc2=s=96x64:r=25:d=1.6"});
        if (sound) argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=d=1.6"});
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(out.string());
        test::run(argv);
        return out;
    }
    static double ffprobe_seconds(const fs::path& file) {
        return std::stod(
            test::run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()})
                .out);
    }
    fs::path cut(const fs::path& file, double share) {
        const fs::path out = dir / ("cut " + file.filename().string());
        const std::string bytes = test::read_text(file);
        std::ofstream(out, std::ios::binary) << bytes.substr(0, static_cast<std::size_t>(bytes.size() * share));
        return out;
    }

    test::TempDir temp_{"container-facts"};
    fs::path dir = temp_.path();
};

TEST_F(ContainerFactsTest, LengthAndTracksAsFfprobeReadsThem) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        bool picture, sound;
        bool length = true;  // fragments without a total: the callers ask FFmpeg
    };
    const Case cases[] = {
        {"index first.mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-movflags", "+faststart"}, true, true},
        {"index last.mov", {"-c:v", "libx264", "-preset", "ultrafast"}, true, true},
        {"fragments.mp4", {"-c:v", "libx264", "-movflags", "frag_keyframe+empty_moov"}, true, false, false},
        {"tone.m4a", {"-c:a", "aac"}, false, true},
        {"clip.mkv", {"-c:v", "libx264", "-preset", "ultrafast"}, true, true},
        {"clip.webm", {"-c:v", "libvpx", "-deadline", "realtime", "-c:a", "libopus"}, true, true},
        {"picture only.mkv", {"-c:v", "mjpeg"}, true, false},
    };
    for (const Case& c : cases) {
        const fs::path file = make(c.name, c.args, c.picture, c.sound);
        ASSERT_TRUE(fs::exists(file)) << c.name;
        const auto facts = read_container_facts(file);
        ASSERT_TRUE(facts) << c.name;
        EXPECT_FALSE(facts->incomplete) << c.name;
        EXPECT_EQ(facts->has_video, c.picture) << c.name;
        EXPECT_EQ(facts->has_audio, c.sound) << c.name;
        ASSERT_EQ(facts->duration.has_value(), c.length) << c.name;
        if (c.length) EXPECT_NEAR(*facts->duration, ffprobe_seconds(file), 0.03) << c.name;
    }
}

// Cut at a quarter: every container says it runs past the end; other files
// and ones too short to tell are not read at all.
TEST_F(ContainerFactsTest, AFileCutShortIsIncomplete) {
    for (const auto& [name, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"index first.mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-movflags", "+faststart"}},
             {"index last.mp4", {"-c:v", "libx264", "-preset", "ultrafast"}},
             {"clip.mkv", {"-c:v", "libx264", "-preset", "ultrafast"}}}) {
        const fs::path whole = make(name, args);
        const auto facts = read_container_facts(cut(whole, 0.25));
        ASSERT_TRUE(facts) << name;
        EXPECT_TRUE(facts->incomplete) << name;
    }
    const fs::path avi = make("clip.avi", {"-c:v", "mjpeg"});
    EXPECT_FALSE(read_container_facts(avi));
    std::ofstream(dir / "empty.mp4").close();
    EXPECT_FALSE(read_container_facts(dir / "empty.mp4"));
    EXPECT_FALSE(read_container_facts(dir / "not there.mp4"));
    EXPECT_FALSE(read_container_facts(dir));
}

// Mutated clips: facts or nothing, a length above 0 when one is given.
TEST_F(ContainerFactsTest, MutatedFilesGiveFactsOrNothing) {
    std::mt19937 rng(20261218u);
    const std::vector<std::string> tokens = {"moov", "mvhd", "trak", "mdia", "hdlr", "mvex", "mehd",
                                             std::string("\0\0\0\1", 4), std::string("\0\0\0\0", 4),
                                             "\x1A\x45\xDF\xA3", "\x18\x53\x80\x67", "\x15\x49\xA9\x66",
                                             "\x16\x54\xAE\x6B", "\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "\x44\x89\x88"};
    std::size_t read = 0;
    for (const fs::path& seed : {make("seed.mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-movflags", "+faststart"}),
                                 make("seed.mkv", {"-c:v", "libx264", "-preset", "ultrafast"})}) {
        const std::string original = test::read_text(seed);
        ASSERT_GT(original.size(), 4096u);
        // The index and the sizes are near the front: the mutations go there.
        const std::string head = original.substr(0, 4096), tail = original.substr(4096);
        for (int round = 0; round < 20000; ++round) {
            const std::string bytes = test::mutate(head, rng, tokens) + (test::pick(rng, 4) ? tail : "");
            const ByteReader reader = [&](std::uint64_t offset, std::size_t n) {
                return offset >= bytes.size() ? std::string() : bytes.substr(offset, n);
            };
            if (const auto facts = container_facts_from(reader, bytes.size())) {
                ++read;
                if (facts->duration) EXPECT_GT(*facts->duration, 0.0);
            }
        }
    }
    EXPECT_GT(read, 10000u);  // the mutants reach the index reading
}

}  // namespace
}  // namespace zk
