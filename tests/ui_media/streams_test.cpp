/*
 * These tests feed byte strings through the frame and sample stream readers and check what comes
 * out of their channels. The two read helpers build a channel, run the reader on its own thread
 * over an in-memory source, and empty the channel on the test thread. Expected results cover
 * whole, cut and damaged input, frame times, a receiver dropped early, and random mutations of
 * valid pictures.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "tests/support/media_clips.hpp"
#include "tests/support/mutation.hpp"
#include "ui/media/streams.hpp"

using namespace zk;

namespace {

// The lowest byte goes first: the cast keeps the low 8 bits of each shifted value, so 5 becomes
// the bytes 05 00 00 00.
std::string le32(std::uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
    return out;
}

// Everything the reader sends, until it closes the channel.
template <class T>
std::vector<T> drain(StreamReceiver<T>& rx, std::thread& reader) {
    std::vector<T> out;
    for (;;) {
        std::optional<T> value;
        const auto took = rx.try_take(value);
        // Closed is the only way out. An empty channel merely yields, because the reader may still
        // be working.
        if (took == StreamTake::Closed) break;
        if (took == StreamTake::Value) out.push_back(std::move(*value));
        else std::this_thread::yield();
    }
    // Joining is required before the caller's std::thread is destroyed, since destroying a
    // joinable thread terminates the process.
    reader.join();
    return out;
}

std::vector<TimedFrame> read_frames(std::string bytes, double start = 0.0, double rate = 25.0,
                                    std::size_t piece = 4096) {
    auto [tx, rx] = make_stream_channel<TimedFrame>(FRAME_CHANNEL_CAPACITY);
    // The sending end moves into the reader thread, so this side keeps only the receiver and
    // learns of the end through the closed channel.
    std::thread reader(frame_stream_reader, std::make_unique<MemoryByteSource>(std::move(bytes), piece), start, rate,
                       std::move(tx));
    return drain(rx, reader);
}

std::vector<SampleChunk> read_chunks(std::string bytes, std::size_t chunk_bytes, std::size_t piece = 3) {
    auto [tx, rx] = make_stream_channel<SampleChunk>(SAMPLE_CHANNEL_CAPACITY);
    std::thread reader(sample_stream_reader, std::make_unique<MemoryByteSource>(std::move(bytes), piece),
                       chunk_bytes, std::move(tx));
    return drain(rx, reader);
}

std::string floats(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        // Each value equals its index, so a sample shows its own position in the stream.
        const float v = static_cast<float>(i);
        out.append(reinterpret_cast<const char*>(&v), 4);
    }
    return out;
}

}  // namespace

TEST(FrameStream, CraftedStreams) {
    const std::string a = test::bmp_bytes(4, 2), b = test::bmp_bytes(3, 3);
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t frames;
    };
    // Bytes 2 to 5 hold the frame's length. These copies change only that field, or only the first
    // signature byte, so each case has one defect.
    std::string short_len = b;
    short_len.replace(2, 4, le32(5));
    std::string over_cap = b;
    over_cap.replace(2, 4, le32((512u << 20) + 1));
    std::string not_bm = b;
    not_bm[0] = 'X';
    // Each damaged frame follows a whole one, so a count of 1 shows that the good frame is still
    // delivered and the bad one is not.
    const Case cases[] = {
        {"empty pipe", "", 0},
        {"two whole frames", a + b, 2},
        {"second frame cut mid-body", a + b.substr(0, b.size() - 3), 1},
        {"header shorter than 6 bytes", a + b.substr(0, 5), 1},
        {"length below 6", a + short_len, 1},
        {"length over the cap", a + over_cap, 1},
        {"not BM: the decoder refuses it", a + not_bm, 1},
    };
    for (const auto& c : cases) {
        auto got = read_frames(c.bytes);
        EXPECT_EQ(got.size(), c.frames) << c.name;
        for (const auto& f : got) EXPECT_EQ(f.picture.pixels.size(), std::size_t{f.picture.width} * f.picture.height * 4);
    }
}

TEST(FrameStream, TimesFollowTheFrameCounter) {
    std::string bytes;
    for (int i = 0; i < 26; ++i) bytes += test::bmp_bytes(2, 2);
    auto got = read_frames(bytes, 12.5, 25.0, 7);
    ASSERT_EQ(got.size(), 26u);
    EXPECT_DOUBLE_EQ(got[0].time, 12.5);
    // Frame 25 at 25 per second is one second after the start: 12.5 + 25 / 25 = 13.5.
    EXPECT_DOUBLE_EQ(got[25].time, 13.5);
    // The unrounded rate, as 59.94 capped to 30 or 30000/1001 give it.
    auto ntsc = read_frames(bytes, 0.0, 30000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(ntsc[10].time, 10.0 * 1001.0 / 30000.0);
}

TEST(FrameStream, DroppingTheReceiverEndsAWaitingReader) {
    std::string bytes;
    for (int i = 0; i < 20; ++i) bytes += test::bmp_bytes(2, 2);
    auto [tx, rx] = make_stream_channel<TimedFrame>(FRAME_CHANNEL_CAPACITY);
    std::thread reader(frame_stream_reader, std::make_unique<MemoryByteSource>(bytes), 0.0, 25.0, std::move(tx));
    // The reader fills the four places and waits in its fifth send.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The drop must come before the join: it releases the blocked send, without which the reader
    // would not finish.
    rx.drop();
    reader.join();
    SUCCEED();
}

TEST(SampleStream, ChunksAndTheCutLastFloat) {
    // Two full chunks of 8 floats, then 10 bytes: a last chunk of 2 floats.
    std::string bytes = floats(16) + floats(3).substr(0, 10);
    auto got = read_chunks(bytes, 32);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].size(), 8u);
    EXPECT_EQ(got[1].size(), 8u);
    // Item 7 of the second chunk is float 8 + 7 = 15 of the stream.
    EXPECT_EQ(got[1][7], 15.0f);
    EXPECT_EQ(got[2].size(), 2u);
    EXPECT_TRUE(read_chunks("", 32).empty());
    EXPECT_TRUE(read_chunks("abc", 32).empty());
}

TEST(ReaderMutations, FrameAndSampleStreamsNeverCrash) {
    const std::string seed = test::bmp_bytes(3, 2) + test::bmp_bytes(2, 5) + test::bmp_bytes(1, 1);
    const std::vector<std::string> tokens = {"BM", le32(0), le32(5), le32(6), le32(0xFFFFFFFF), le32(54)};
    std::mt19937 rng(1050);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::size_t runs = 0;
    while (std::chrono::steady_clock::now() < until) {
        const std::string m = test::mutate(seed, rng, tokens);
        auto frames = read_frames(m, 0.0, 25.0, 1 + test::pick(rng, 64));
        EXPECT_LE(frames.size(), 16u);
        // The factor 4 keeps the chunk size a whole number of floats.
        auto chunks = read_chunks(m, 4 * (1 + test::pick(rng, 16)), 1 + test::pick(rng, 9));
        std::size_t total = 0;
        for (const auto& c : chunks) total += c.size();
        // Whatever the mutation, no whole float is lost: the integer division leaves out just the
        // 1 to 3 bytes of a cut last one.
        EXPECT_EQ(total, m.size() / 4);
        ++runs;
    }
    // The loop is bounded by time, so this catches a run in which hardly any input was tried.
    EXPECT_GT(runs, 50u);
}
