/*
 * Checks the way of a sound from decoded samples to the device, and the preview that draws and
 * plays it. Chunks of stereo samples reach an OutputState through a channel, and
 * fill_output_buffer() turns them into the device's format while counting the frames played.
 * AudioPlayer puts an ffmpeg decoder before that and an audio host behind it; with the fake host,
 * the tests call the device's callback by hand. AudioPreview takes in its probe and waveform
 * answers in poll_audio_preview(), so the tests must poll before they look at its state. Waits for
 * workers and devices have a limit, so that a stuck one fails a test instead of hanging it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/io.hpp"
#include "tests/support/fake_audio_host.hpp"
#include "tests/support/fed_sound.hpp"
#include "tests/support/media_clips.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/kit/audio_device.hpp"
#include "ui/media/audio_player.hpp"
#include "ui/media/audio_preview.hpp"

namespace fs = std::filesystem;
using namespace zk;

namespace {

// A state fed with the given chunks and then closed, or left open: the
// senders of open ones live as long as the program, so that their input
// never ends while a test looks.
std::unique_ptr<OutputState> fed_state(std::vector<SampleChunk> chunks, std::uint16_t channels,
                                       std::optional<std::uint64_t> limit = std::nullopt, bool close = true) {
    static std::vector<StreamSender<SampleChunk>> open_senders;
    auto s = std::make_unique<OutputState>();
    // Has room for one more than the chunks, because they are all sent before anyone reads.
    auto [tx, rx] = make_stream_channel<SampleChunk>(chunks.size() + 1);
    for (auto& c : chunks) tx.send(std::move(c));
    // Closing after the last chunk marks the end of the sound. An open channel that runs dry means
    // just that the decoder is behind, which the tests below tell apart.
    if (close) tx.close();
    else open_senders.push_back(std::move(tx));
    s->chunks = std::move(rx);
    s->channels = channels;
    s->frame_limit = limit;
    return s;
}

}  // namespace

// The eight samples are four stereo frames: full scale, beyond full scale, half scale, and a NaN
// beside a zero. Buffers start filled with 7, so that a place left unwritten would show.
TEST(OutputBuffer, SampleFormatsAndClipping) {
    const SampleChunk chunk = {1.0f, -1.0f, 2.0f, -2.0f, 0.5f, -0.5f, NAN, 0.0f};
    {
        auto s = fed_state({chunk}, 2);
        std::vector<std::int16_t> out(10, 7);
        fill_output_buffer(*s, std::span(out));
        // Samples are scaled by 32768 and clipped: 0.5 gives 16384, while 1.0 would give 32768 and
        // is held at 32767. NaN becomes silence.
        EXPECT_EQ(out, (std::vector<std::int16_t>{32767, -32768, 32767, -32768, 16384, -16384, 0, 0, 0, 0}));
        EXPECT_TRUE(s->counters->finished);
        // The buffer holds five frames, but the last is padding after the end of the input and
        // does not count as played.
        EXPECT_EQ(s->counters->played_frames, 4u);
    }
    {
        auto s = fed_state({chunk}, 2);
        std::vector<std::uint16_t> out(10, 7);
        fill_output_buffer(*s, std::span(out));
        // Unsigned samples have their silence in the middle, at 0x8000: 0.5 gives 32768 + 16384 =
        // 49152. The padding must be 0x8000 too, since 0 is the lowest value of the wave.
        EXPECT_EQ(out, (std::vector<std::uint16_t>{65535, 0, 65535, 0, 49152, 16384, 0x8000, 0x8000, 0x8000, 0x8000}));
    }
    {
        auto s = fed_state({chunk}, 2);
        std::vector<std::int32_t> out(8, 7);
        fill_output_buffer(*s, std::span(out));
        // The lowest value is written as a difference because 2147483648 does not fit an int. Half
        // scale is 2^30 = 1073741824.
        EXPECT_EQ(out, (std::vector<std::int32_t>{2147483647, -2147483647 - 1, 2147483647, -2147483647 - 1,
                                                  1073741824, -1073741824, 0, 0}));
    }
    {
        auto s = fed_state({chunk}, 2);
        std::vector<float> out(8, 7.0f);
        fill_output_buffer(*s, std::span(out));
        EXPECT_EQ(out[2], 2.0f);  // floats go out as they are
        EXPECT_EQ(out[5], -0.5f);
    }
}

// Chunks hold stereo pairs whatever the device has, so the buffer's layout is made here from left
// and right.
TEST(OutputBuffer, OneAndSixChannels) {
    auto mono = fed_state({{0.5f, 0.25f, -1.0f, 1.0f}}, 1);
    std::vector<float> m(2);
    fill_output_buffer(*mono, std::span(m));
    // One channel gets the mean of each pair: (0.5 + 0.25) / 2 = 0.375, and -1 with 1 cancel to 0.
    EXPECT_EQ(m, (std::vector<float>{0.375f, 0.0f}));

    auto six = fed_state({{0.5f, 0.25f, -1.0f, 1.0f}}, 6);
    std::vector<std::int16_t> out(12, 7);
    fill_output_buffer(*six, std::span(out));
    // With six channels the pair goes to the first two and the other four stay silent.
    EXPECT_EQ(out, (std::vector<std::int16_t>{16384, 8192, 0, 0, 0, 0, -32768, 32767, 0, 0, 0, 0}));
    // Frames are counted, not samples: twelve values over six channels are 2.
    EXPECT_EQ(six->counters->played_frames, 2u);
}

TEST(OutputBuffer, AnEmptyChannelIsSilenceThatIsNotCounted) {
    // No chunk and an open channel, as when the device asks before the decoder has delivered.
    auto s = fed_state({}, 2, std::nullopt, false);
    std::vector<float> out(8, 7.0f);
    fill_output_buffer(*s, std::span(out));
    EXPECT_EQ(out, std::vector<float>(8, 0.0f));
    // Were this silence counted, the playhead would run ahead of the sound whenever decoding lags.
    EXPECT_EQ(s->counters->played_frames, 0u);
    EXPECT_FALSE(s->counters->finished);
}

TEST(OutputBuffer, TheFrameLimitOf288000Frames) {
    // End 10.0, start 4.0 at 48 kHz.
    const auto limit = frame_limit_for(4.0, 10.0, 48000);
    // (10 - 4) * 48000 = 288000.
    ASSERT_EQ(limit, 288000u);
    // An end before the start gives a limit of 0, not a negative number wrapped into a huge one.
    EXPECT_EQ(frame_limit_for(4.0, 3.0, 48000), 0u);
    // No end means no limit, which is different from a limit of 0.
    EXPECT_EQ(frame_limit_for(4.0, std::nullopt, 48000), std::nullopt);
    // The product is far beyond 64 bits and is held at the largest value.
    EXPECT_EQ(frame_limit_for(0.0, 1e30, 48000), UINT64_MAX);

    std::vector<SampleChunk> chunks(61, SampleChunk(9600, 0.25f));  // 61 x 50 ms, more than 6 s
    // The channel stays open and holds 61 * 4800 = 292800 frames, more than the limit, so that the
    // limit alone can finish the playing.
    auto s = fed_state(std::move(chunks), 2, limit, false);
    std::vector<float> out(2 * 1024);
    std::uint64_t heard = 0;
    // 281 buffers of 1024 frames make 287744, and the next one carries the last 256. The bound of
    // 400 leaves room and still ends the loop if the limit fails.
    for (int i = 0; i < 400 && !s->counters->finished; ++i) {
        fill_output_buffer(*s, std::span(out));
        // Counts the frames whose left sample is not silent. The chunks are a constant 0.25, so
        // this is an independent check of the frame counter.
        for (std::size_t f = 0; f < 1024; ++f) heard += out[2 * f] != 0.0f;
    }
    EXPECT_TRUE(s->counters->finished);
    EXPECT_EQ(s->counters->played_frames, 288000u);
    EXPECT_EQ(heard, 288000u);

    auto none = fed_state({SampleChunk(100, 0.5f)}, 2, 0, false);
    // A limit of 0 finishes at the first call, without playing the chunk that is waiting.
    fill_output_buffer(*none, std::span(out));
    EXPECT_TRUE(none->counters->finished);
    EXPECT_EQ(out[0], 0.0f);
}

TEST(OutputBuffer, TheHookSeesEachChunkWithItsTime) {
    auto s = fed_state({SampleChunk(200, 0.1f), SampleChunk(200, 0.1f)}, 2);
    // 200 samples are 100 frames, which last 0.1 s at a rate of 1000. The second chunk therefore
    // starts at 3.1 when the clock begins at 3.0.
    s->rate = 1000;
    s->clock = 3.0;
    std::vector<double> times;
    s->hook = [&](std::span<float> samples, double start, std::uint32_t) {
        times.push_back(start);
        // The hook gets the samples before they are written out and may change them in place; the
        // change shows at the first sample of both chunks, places 0 and 200 of the buffer.
        samples[0] = 0.9f;
    };
    std::vector<float> out(400);
    fill_output_buffer(*s, std::span(out));
    EXPECT_EQ(times, (std::vector<double>{3.0, 3.1}));
    EXPECT_EQ(out[0], 0.9f);
    EXPECT_EQ(out[200], 0.9f);
}

// A start before the sound is held at 0.000. The end is not part of the command, as the frame
// limit cuts the sound there. Output is stereo 32-bit float at the device's rate, the form the
// chunks have, and the file: prefix keeps a path from being read as another protocol.
TEST(AudioPlayerArgs, TheDecodingCommand) {
    EXPECT_EQ(audio_player_args("/m/s.wav", -1.0, 44100),
              (std::vector<std::string>{"-v", "error", "-ss", "0.000", "-protocol_whitelist", "file,pipe", "-i",
                                        "file:/m/s.wav", "-vn", "-ac", "2", "-ar", "44100", "-f", "f32le", "-"}));
}

using FakeHost = test::FakeAudioHost;

// Makes a sine of 12 s for each test with the ffmpeg found on PATH. Without ffmpeg these tests
// fail; they are not skipped.
class AudioPlayerRuns : public test::TempDirTest {
protected:
    void SetUp() override {
        tools.ffmpeg = find_in_path("ffmpeg");
        ASSERT_TRUE(tools.ffmpeg);
        auto made = test::make_test_clip(dir / "sine.wav", "", "", 12.0, false);
        ASSERT_TRUE(made);
        sound = *made;
    }
    ToolInventory tools;
    fs::path sound;
};

// Plays from 4 to 10 s, so both ends of the range lie inside the sound and neither is set by the
// file.
TEST_F(AudioPlayerRuns, PlaysExactlyTheRangeAskedFor) {
    FakeHost host;
    auto player = AudioPlayer::start(host, tools, sound, 4.0, 10.0, no_sample_hook);
    ASSERT_TRUE(player);
    std::vector<std::int16_t> buffer(2 * 4800);
    for (int i = 0; i < 20000 && !player->finished(); ++i) {
        // The callback wants the size in bytes, two for each 16-bit sample. A call holds 4800
        // frames, or 100 ms at 48 kHz.
        host.callback(buffer.data(), buffer.size() * 2);
        // The loop asks for sound much faster than a device would, so it pauses to let the decoder
        // catch up. Calls that find nothing get silence, which the exact count below shows is not
        // counted.
        if (!player->finished()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(player->finished());
    EXPECT_EQ(player->played_frames(), 288000u);
    // The position is the start plus the frames played: 4 + 288000 / 48000.
    EXPECT_DOUBLE_EQ(player->position(), 10.0);
}

TEST_F(AudioPlayerRuns, NoPlayerWithoutADeviceAFormatOrFFmpeg) {
    FakeHost no_device;
    no_device.config.reset();
    EXPECT_FALSE(AudioPlayer::start(no_device, tools, sound, 0, std::nullopt, no_sample_hook));
    FakeHost wide;
    wide.config->format = DeviceSampleFormat::Other;  // 24-bit, 64-bit
    EXPECT_FALSE(AudioPlayer::start(wide, tools, sound, 0, std::nullopt, no_sample_hook));
    // The format must be turned down before a stream is opened on the device.
    EXPECT_FALSE(wide.opened);
    FakeHost host;
    EXPECT_FALSE(AudioPlayer::start(host, ToolInventory{}, sound, 0, std::nullopt, no_sample_hook));
}

// The sound is 12 s long, so a start at 60 s decodes to nothing. The player still starts and then
// has to finish through the end of its input, as no limit is given.
TEST_F(AudioPlayerRuns, AStartBeyondTheEndFinishesWithSilence) {
    FakeHost host;
    auto player = AudioPlayer::start(host, tools, sound, 60.0, std::nullopt, no_sample_hook);
    ASSERT_TRUE(player);
    // Filled with 5, so that the zero checked at the end proves that the callback wrote silence.
    std::vector<std::int16_t> buffer(2 * 480, 5);
    for (int i = 0; i < 5000 && !player->finished(); ++i) {
        host.callback(buffer.data(), buffer.size() * 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(player->finished());
    EXPECT_EQ(player->played_frames(), 0u);
    EXPECT_EQ(buffer[0], 0);
}

// SDL's disk driver writes what the device plays into a file: two seconds
// of the 440 Hz sine must come out as two seconds of 440 Hz.
TEST_F(AudioPlayerRuns, SdlDiskDriverPlaysTwoSecondsOfTheSine) {
    const fs::path written = dir / "played.raw";
    // These must be set before the player opens the device, because SDL reads them when it starts
    // its audio. The short delay lets the driver write faster than real time.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", written.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    {
        // The inner block destroys the player before the file is read, so that the device no
        // longer writes to it.
        auto player = AudioPlayer::start(default_audio_host(), tools, sound, 1.0, 3.0, no_sample_hook);
        ASSERT_TRUE(player);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!player->finished() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(player->finished());
        // 2 s * 48000 frames.
        EXPECT_EQ(player->played_frames(), 96000u);
    }
    auto bytes = read_file_bytes(written);
    ASSERT_TRUE(bytes);
    // A frame is 8 bytes here, two 32-bit floats, and its first four are the left sample.
    const std::size_t n = bytes->size() / 8;
    std::vector<float> left(n);
    for (std::size_t i = 0; i < n; ++i) std::memcpy(&left[i], bytes->data() + 8 * i, 4);
    // Silence the device got while decoding lagged (on a busy machine) is
    // not sound: the played samples are the non-silent ones, in order.
    std::vector<float> sound;
    // The sine's own exact zeros are dropped as well, which is part of why the count below has
    // some tolerance.
    for (float v : left)
        if (v != 0.0f) sound.push_back(v);
    EXPECT_NEAR(static_cast<double>(sound.size()), 96000.0, 200.0);
    std::size_t rises = 0;
    // Counts the steps from negative to positive, one for each period. With the zeros gone, a
    // period that passes through exactly 0 is not missed. Two seconds at 440 Hz give about 880,
    // halved below.
    for (std::size_t i = 1; i < sound.size(); ++i) rises += sound[i - 1] < 0.0f && sound[i] > 0.0f;
    EXPECT_NEAR(rises / 2.0, 440.0, 2.0);
    // The expected peak is 0.125 / 1.414, about 0.088.
    float peak = 0.0f;
    for (float v : sound) peak = std::max(peak, std::abs(v));
    // The sine source is at 1/8 of full scale, less 3 dB for the spread onto two channels.
    EXPECT_NEAR(peak, 0.125f / std::sqrt(2.0f), 0.005f);
}

TEST_F(AudioPlayerRuns, TheAudioPreviewsWaveformPlayheadAndPlayRow) {
    FakeHost host;
    AudioPreview preview(sound, tools, &host);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The status changes only when the preview is polled, so the loop has to poll and not just
    // wait.
    while (preview.status().status == AudioStatus::Loading && std::chrono::steady_clock::now() < until) {
        preview.poll_audio_preview();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(preview.status().status, AudioStatus::None);
    const auto& peaks = preview.peaks();
    EXPECT_NEAR(static_cast<double>(peaks.size()), 1200.0, 2.0);  // 12 s in 10 ms pairs
    // A pair spans the lowest and highest sample of its 10 ms and includes zero, so low is not
    // above it and high not below.
    for (const auto& p : peaks) {
        EXPECT_LE(p.low, 0.0f);
        EXPECT_GE(p.high, 0.0f);
    }
    // Pair 600 is at 6 s, the middle of the sound, where the sine must be visible.
    EXPECT_GT(peaks[600].high, 0.05f);

    // The pointer is half way along a width of 100, and half of 12 s is 6.
    preview.seek_from_pointer(50, 0, 100);
    EXPECT_DOUBLE_EQ(preview.position(), 6.0);
    preview.toggle_play();
    EXPECT_TRUE(preview.playing());
    // The fake host has not called back yet, so starting to play must not move the playhead by
    // itself.
    EXPECT_DOUBLE_EQ(preview.position(), 6.0);
    preview.toggle_play();
    EXPECT_FALSE(preview.playing());
    // Within 50 ms of the end: play starts again at 0.
    preview.seek_from_pointer(99.7f, 0, 100);
    // 99.7 % of 12 s is 11.964 s, 36 ms before the end.
    preview.toggle_play();
    EXPECT_DOUBLE_EQ(preview.position(), 0.0);
    // The end of the sound clears playing and keeps the playhead there.
    std::vector<std::int16_t> buffer(2 * 48000);
    // The buffer holds a whole second, so few calls are needed once the decoder has delivered; the
    // rest of the bound is for waiting.
    for (int i = 0; i < 20000 && preview.playing(); ++i) {
        host.callback(buffer.data(), buffer.size() * 2);
        // The callback uses up the sound, but it takes a poll for the preview to see the end and
        // clear playing.
        preview.poll_audio_preview();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    EXPECT_FALSE(preview.playing());
    EXPECT_NEAR(preview.position(), 12.0, 0.01);
}

// A cut file whose header still claims the whole length: the preview's
// length is what decodes.
TEST_F(AudioPlayerRuns, TheLengthOfACutFileIsWhatDecodes) {
    const fs::path whole = dir / "whole.mp3";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i sine=d=10 -c:a libmp3lame -q:a 2 -y '" +
                           whole.string() + "'").c_str()),
              0);
    const fs::path cut = dir / "cut.mp3";
    fs::copy_file(whole, cut);
    // A quarter of 10 s is about 2.5 s of sound, while the start of the file with its claim of the
    // length stays as it was.
    fs::resize_file(cut, fs::file_size(whole) / 4);
    // No audio host is needed, as this test just loads.
    AudioPreview preview(cut, tools, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (preview.status().status == AudioStatus::Loading && std::chrono::steady_clock::now() < until) {
        preview.poll_audio_preview();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(preview.status().status, AudioStatus::None);
    ASSERT_TRUE(preview.facts()->duration);
    EXPECT_GT(*preview.facts()->duration, 9.0);  // the header's claim
    // The probe's facts keep the header's claim; the preview's own length comes from the waveform
    // that was read.
    EXPECT_NEAR(preview.duration(), 2.4, 0.2);
}

TEST_F(AudioPlayerRuns, TheAudioPreviewOfAFileItCannotOpen) {
    AudioPreview preview(dir / "missing.wav", tools, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (preview.status().status == AudioStatus::Loading && std::chrono::steady_clock::now() < until) {
        preview.poll_audio_preview();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A file that cannot be opened ends the loading with a status of its own and a text that says
    // why, and not with an empty waveform that looks like silence.
    EXPECT_EQ(preview.status().status, AudioStatus::CantOpen);
    EXPECT_FALSE(preview.status().detail.empty());
    EXPECT_TRUE(preview.peaks().empty());
    // Without a duration, clicks seek to 0 and play (without a device) stays stopped.
    preview.seek_from_pointer(70, 0, 100);
    EXPECT_DOUBLE_EQ(preview.position(), 0.0);
    preview.toggle_play();
    EXPECT_FALSE(preview.playing());
}

namespace {

using Pairs = std::vector<std::pair<float, float>>;

// A preview of a 4 s sound (400 pairs) the test feeds.
struct FedPreview {
    // Sends one part and polls at once, so the part is already taken in when this returns. The 0.5
    // sets the second channel to half the level of the first.
    void part(std::size_t first, std::size_t count, float level) {
        sound.part(first, count, level, 0.5f);
        preview->poll_audio_preview();
    }
    // Must stay the first member: the preview is built from its take(), and wave refers into it.
    test::FedSound sound;
    std::optional<AudioPreview> preview{std::in_place, "long.mp3", ToolInventory{}, nullptr, sound.take()};
    std::optional<Sender<WaveformNews>>& wave = sound.wave;
};

}  // namespace

// Parts of a long sound's waveform are drawn in their places as they come,
// while the whole waveform, and all that is made from it, waits for the end.
TEST(AudioPreviewParts, PartsFillTheShownWaveformInPlaceUntilTheWholeComes) {
    FedPreview fed;
    AudioPreview& preview = *fed.preview;
    preview.poll_audio_preview();
    EXPECT_EQ(preview.status().status, AudioStatus::Loading);
    EXPECT_FALSE(preview.waveform_filling());
    EXPECT_TRUE(preview.shown_peaks().empty());
    // Taken after the first poll, so that a later rise can only come from a part.
    const std::size_t before = preview.shown_version();

    // 100 pairs of 10 ms from pair 200 on, which is the stretch from 2 to 3 s.
    fed.part(200, 100, 0.5f);  // the third quarter lands first
    EXPECT_TRUE(preview.waveform_filling());
    EXPECT_EQ(preview.status().status, AudioStatus::Loading);
    // waveform() and peaks() stay empty until the whole is read; the shown ones already have their
    // full size of 400, with silence where no part has come.
    EXPECT_EQ(preview.waveform(), nullptr);
    EXPECT_TRUE(preview.peaks().empty());
    ASSERT_EQ(preview.shown_peaks().size(), 400u);
    // The pairs just outside the part, 199 and 300, are checked to catch a part that is placed one
    // off.
    EXPECT_EQ(preview.shown_peaks()[199], (PeakPair{0.0f, 0.0f}));
    // The channels are at 0.5 and 0.25, and the peaks shown take the wider of the two.
    EXPECT_EQ(preview.shown_peaks()[200], (PeakPair{-0.5f, 0.5f}));
    EXPECT_EQ(preview.shown_peaks()[299], (PeakPair{-0.5f, 0.5f}));
    EXPECT_EQ(preview.shown_peaks()[300], (PeakPair{0.0f, 0.0f}));
    ASSERT_NE(preview.shown_waveform(), nullptr);
    EXPECT_EQ(preview.shown_waveform()->channels[1][250], (std::pair{-0.25f, 0.25f}));
    const std::size_t one = preview.shown_version();
    // The version has to rise with a change of the shown waveform, so that a drawing kept from
    // before can be known to be out of date.
    EXPECT_GT(one, before);

    fed.part(0, 100, 0.8f);
    EXPECT_EQ(preview.shown_peaks()[0], (PeakPair{-0.8f, 0.8f}));
    EXPECT_EQ(preview.shown_peaks()[250], (PeakPair{-0.5f, 0.5f}));  // kept
    EXPECT_GT(preview.shown_version(), one);
    EXPECT_DOUBLE_EQ(preview.duration(), 4.0);  // the probe's until the whole is read

    // The whole is shorter than the header said: its length wins.
    fed.wave->send(WaveformAnswer{WaveformPeaks{{Pairs(390, {-0.1f, 0.1f}), Pairs(390, {-0.1f, 0.1f})}}});
    // Read between the send and the poll, so the rise checked below belongs to the whole
    // waveform's arrival.
    const std::size_t parts = preview.shown_version();
    preview.poll_audio_preview();
    EXPECT_EQ(preview.status().status, AudioStatus::None);
    EXPECT_FALSE(preview.waveform_filling());
    EXPECT_GT(preview.shown_version(), parts);
    EXPECT_EQ(preview.shown_peaks().size(), 390u);
    // The same object, not a copy: once the whole is there, the parts are no longer what is shown.
    EXPECT_EQ(&preview.shown_peaks(), &preview.peaks());
    // 390 pairs of 10 ms are 3.9 s, and this replaces the 4 s of the probe.
    EXPECT_DOUBLE_EQ(preview.duration(), 3.9);
}

TEST(AudioPreviewParts, AFailureAfterPartsLeavesNothingDrawnAndNoPartsBeforeTheFacts) {
    {
        FedPreview fed;
        fed.part(0, 100, 0.5f);
        ASSERT_TRUE(fed.preview->waveform_filling());
        // The parts already shown must go when the worker fails, or half a waveform would stand
        // beside the error.
        fed.wave->send(WaveformAnswer{std::unexpected(std::string("decoding failed"))});
        fed.preview->poll_audio_preview();
        EXPECT_EQ(fed.preview->status().status, AudioStatus::CantOpen);
        EXPECT_FALSE(fed.preview->waveform_filling());
        EXPECT_TRUE(fed.preview->shown_peaks().empty());
        EXPECT_EQ(fed.preview->shown_waveform(), nullptr);
    }
    // Parts that come before the probe's answer wait for it: it may say
    // the file has no sound, or cannot be opened.
    auto [probe, probe_rx] = make_channel<MediaAnswer>();
    // Two channels of the test's own, because FedPreview could not hold the probe's answer back.
    auto [wave, wave_rx] = make_channel<WaveformNews>();
    AudioPreview preview("long.mp3", ToolInventory{}, nullptr, AudioSources{std::move(probe_rx), std::move(wave_rx)});
    wave.send(WaveformPart{0, 400, {Pairs(10, {-0.5f, 0.5f})}});
    preview.poll_audio_preview();
    EXPECT_FALSE(preview.waveform_filling());
    EXPECT_TRUE(preview.shown_peaks().empty());
    // Facts with a length but no audio stream. The part that was waiting must then be dropped and
    // not drawn.
    MediaFacts silent;
    silent.duration = 4.0;
    probe.send(silent);
    preview.poll_audio_preview();
    EXPECT_EQ(preview.status().status, AudioStatus::NoSound);
    EXPECT_FALSE(preview.waveform_filling());
}

// The worker of a sound of a minute or more sends the parts of its
// pieces as they are read, and together they are the whole waveform.
TEST_F(AudioPlayerRuns, TheWaveformOfALongSoundArrivesInPartsThatMakeTheWhole) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core reads one piece";
    const fs::path sound = dir / "long sound.wav";
    // 61 s just passes the minute from which a sound is read in pieces. The low rate keeps the
    // file small.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i 'sine=f=220:d=61,volume=0.5' -ar 8000 -y '" +
                           sound.string() + "'").c_str()),
              0);
    auto news = waveform_worker(sound, tools);
    std::vector<WaveformPart> parts;
    std::optional<WaveformAnswer> whole;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!whole && std::chrono::steady_clock::now() < until) {
        std::optional<WaveformNews> got;
        // Anything but a value means waiting a little; should the worker go without an answer, the
        // time limit ends the loop.
        if (news.try_receive(got) != Receive::Value) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (auto* part = std::get_if<WaveformPart>(&*got)) parts.push_back(std::move(*part));
        else whole = std::move(std::get<WaveformAnswer>(*got));
    }
    // The first test is for an answer that came at all, the second for one that is a waveform and
    // not an error.
    ASSERT_TRUE(whole && *whole);
    const auto& channels = (*whole)->channels;
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_NEAR(static_cast<double>(channels[0].size()), 6100.0, 2.0);
    ASSERT_GE(parts.size(), 2u);
    // Counts how often each pair is covered. The check in the loop keeps the index inside the
    // whole waveform before it is used.
    std::vector<int> covered(channels[0].size() + 2, 0);
    for (const WaveformPart& part : parts) {
        // The total is known before the reading is done, from 61 s * 100 pairs, which is why it is
        // exact here while the length read may differ by a little.
        EXPECT_EQ(part.total, 6100u);
        ASSERT_EQ(part.channels.size(), 2u);
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < part.channels[c].size(); ++i) {
                ASSERT_LT(part.first + i, channels[c].size());
                EXPECT_EQ(part.channels[c][i], channels[c][part.first + i]) << part.first + i;
                // Counted for the first channel alone, as both channels cover the same places and
                // would give 2.
                covered[part.first + i] += c == 0;
            }
    }
    // Exactly 1 means that the parts neither overlap nor leave a gap.
    for (std::size_t i = 0; i < channels[0].size(); ++i) ASSERT_EQ(covered[i], 1) << i;
}
