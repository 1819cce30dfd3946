#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <functional>
#include <variant>

#include <nlohmann/json.hpp>

#include "ops/av/av_job.hpp"
#include "ops/av/av_run.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace zk;

// Error cases leave the fields of a successful job out.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using Args = std::vector<std::string>;

const Args CAPS{"libx264", "aac", "filter:subtitles"};
const Args V{"-c:v", "libx264", "-crf", "21", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-movflags", "+faststart"};
const Args V_SEGMENT{"-c:v", "libx264", "-crf", "21", "-preset", "veryfast", "-pix_fmt", "yuv420p"};
const Args AAC{"-c:a", "aac", "-b:a", "192k"};
const Args COPY{"-c:a", "copy"};

Args cat(std::initializer_list<Args> parts) {
    Args out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

MediaFacts video(std::optional<double> duration, std::uint32_t w = 1920, std::uint32_t h = 1080,
                 std::optional<double> fps = 25.0, bool sound = true) {
    MediaFacts f;
    f.duration = duration;
    f.size = std::pair{w, h};
    f.frame_rate = fps;
    f.has_video = true;
    if (sound) {
        f.has_audio = true;
        f.audio_codec = "aac";
        f.sample_rate = 44100;
        f.channels = 2;
    }
    return f;
}

MediaFacts sound(std::optional<double> duration, std::optional<std::uint32_t> rate = 44100, std::uint32_t channels = 2) {
    MediaFacts f;
    f.duration = duration;
    f.has_audio = true;
    f.audio_codec = "mp3";
    f.sample_rate = rate;
    f.channels = channels;
    return f;
}

// Peaks of a 10 s sound, loud from bin `first` to bin `last`.
std::vector<PeakPair> loud_between(std::size_t first, std::size_t last, std::size_t bins = 1000) {
    std::vector<PeakPair> p(bins, PeakPair{-0.001f, 0.002f});
    for (std::size_t k = first; k <= last && k < bins; ++k) p[k] = {-0.5f, 0.4f};
    return p;
}

struct Case {
    std::string name;
    Edit edit;
    std::vector<fs::path> inputs;
    ProbeFacts facts;
    Args args;  // expected template; empty when an error is expected
    std::string suffix, ext;
    std::optional<double> duration;
    std::string error;  // the display text of the expected error
};

class Builder : public test::TempDirTest {};

}  // namespace

TEST_F(Builder, RecordsAndFactsGiveExactTemplates) {
    const fs::path subs = test::write_text(dir / "it's: here.srt", "1\n00:00:00,000 --> 00:00:01,000\nHi\n");
    const fs::path latin = test::write_text(dir / "latin.srt", "1\n00:00:00,000 --> 00:00:01,000\nd\xe9j\xe0\n");
    const std::string subs_text = subs.string();
    const fs::path folder = dir / "folder.srt";
    fs::create_directory(folder);
    auto escaped = [](std::string s) {  // the path's two escapings, spelled out
        std::string once, twice;
        for (char c : s) once += (c == '\\' || c == '\'' || c == ':') ? std::string{'\\', c} : std::string{c};
        for (char c : once)
            twice += std::string_view("\\'[],;").find(c) != std::string_view::npos ? std::string{'\\', c}
                                                                                   : std::string{c};
        return twice;
    };
    const fs::path mp4 = "/media/clip.mp4", mov = "/media/clip.MOV", mp3 = "/media/song.mp3";
    const ProbeFacts ten{{video(10.0)}, {}, {}};
    const ProbeFacts none{{video(std::nullopt)}, {}, {}};
    const ProbeFacts song{{sound(10.0)}, {}, {}};

    VideoTrim loose;
    loose.from = 2.5;
    loose.exact = false;
    loose.keep_audio = false;
    VideoCrop crop{{101, 51, 641, 3}, 0, std::nullopt};
    VideoCrop crop_turned{{101, 51, 641, 3}, 270, Size{1281, 721}};
    VideoSpeed tape{2.0, false};
    VideoSplit four;
    four.parts = 4;
    VideoSplit fifty;
    fifty.parts = 50;
    std::string fifty_times;  // every 0.2 s of ten
    for (int k = 1; k < 50; ++k) fifty_times += (k == 1 ? "" : ",") + std::to_string(k / 5) + "." + std::to_string(k % 5 * 2) + "00";
    VideoSplit unsorted;
    unsorted.at = {7, 3, 7};
    TimedArea two_to_five{0, 0, 100, 50, 2, 5};
    VideoRedact fill{{two_to_five}, false, "#FF8800"};
    VideoRedact blur{{TimedArea{101, 51, 100, 50, 0, std::nullopt}}, true, "#000000"};
    VideoRedact blur_two{{TimedArea{10, 20, 30, 40, 0, 1}, TimedArea{0, 0, 64, 64, 1, 2}}, true, "#000000"};
    VideoResize to_1081{1081, std::nullopt};
    AudioTrim automatic;
    automatic.auto_ = true;
    automatic.from = 99;
    AudioTrim pauses;
    pauses.shorten_pauses = true;
    AudioBleep bleep{{Span{1, 2}, Span{5, 5.5}}};
    AudioChannels mono{true, 1.0f, 1.0f};
    AudioChannels stereo{false, 2.0f, 0.0f};
    AudioFade fade{2, 3};

    ProbeFacts join{{video(6.0, 1921, 1081, 29.97), video(4.0, 640, 360, 25.0, false)}, {}, {}};
    ProbeFacts join_fast{{video(1.0, 1280, 720, 120.0), video(1.0)}, {}, {}};
    ProbeFacts join_no_rate{{video(1.0, 1280, 720, std::nullopt), video(1.0)}, {}, {}};
    ProbeFacts join_sound_only{{video(1.0), sound(1.0)}, {}, {}};
    auto measured = [](double i, double tp, std::optional<std::uint32_t> rate = 44100) {
        return ProbeFacts{{sound(10.0, rate)}, Loudness{i, 5, tp, i - 10}, {}};
    };
    MediaFacts cover = sound(10.0);  // an MP3 whose only picture is its cover
    MediaFacts with_picture = video(10.0);

    const std::string EVEN(EVEN_SIZE_FILTER);
    const std::vector<Case> cases = {
        {"trim exact", VideoTrim{2.5, std::nullopt, true, true}, {mp4}, ten,
         cat({{"-ss", "2.500", "-to", "10.000", "-i", "{in}", "-vf", EVEN}, V, COPY, {"{out}"}}), " (trimmed)", "mp4", 7.5},
        {"trim copies streams in the input's format", loose, {mov}, ten,
         {"-ss", "2.500", "-to", "10.000", "-i", "{in}", "-map", "0:v:0", "-c", "copy", "-avoid_negative_ts",
          "make_zero", "{out}"},
         " (trimmed)", "mov", 7.5},
        {"trim without a duration", VideoTrim{}, {mp4}, none, {}, "", "", {},
         "`to`: 0 s must be after `from` and within inf s"},
        {"trim from past the end", VideoTrim{12, std::nullopt, true, true}, {mp4}, ten, {}, "", "", {},
         "`from`: 12 s is outside the file (10.000 s long)"},
        {"trim to past the end", VideoTrim{0, 10.01, true, true}, {mp4}, ten, {}, "", "", {},
         "`to`: 10.01 s must be after `from` and within 10.000 s"},
        {"crop rounds down to even", crop, {mp4}, ten,
         cat({{"-i", "{in}", "-vf", "crop=640:2:100:50"}, V, COPY, {"{out}"}}), " (cropped)", "mp4", 10.0},
        {"crop, turn and scale", crop_turned, {mp4}, ten,
         cat({{"-i", "{in}", "-vf", "crop=640:2:100:50,transpose=2,scale=1280:720:flags=lanczos,setsar=1"}, V, COPY,
              {"{out}"}}),
         " (cropped)", "mp4", 10.0},
        {"crop a quarter turn", VideoCrop{{0, 0, 64, 64}, 90, std::nullopt}, {mp4}, ten,
         cat({{"-i", "{in}", "-vf", "crop=64:64:0:0,transpose=1"}, V, COPY, {"{out}"}}), " (cropped)", "mp4", 10.0},
        {"crop to the smallest size", VideoCrop{{0, 0, 64, 64}, 0, Size{2, 2}}, {mp4}, ten,
         cat({{"-i", "{in}", "-vf", "crop=64:64:0:0,scale=2:2:flags=lanczos,setsar=1"}, V, COPY, {"{out}"}}),
         " (cropped)", "mp4", 10.0},
        {"crop default area", VideoCrop{}, {mp4}, ten, {}, "", "", {}, "`area`: must fit in the 1920x1080 picture"},
        {"crop with no width", VideoCrop{{0, 0, 0, 10}, 0, std::nullopt}, {mp4}, ten, {}, "", "", {},
         "`area`: must fit in the 1920x1080 picture"},
        {"crop with no height", VideoCrop{{0, 0, 10, 0}, 0, std::nullopt}, {mp4}, ten, {}, "", "", {},
         "`area`: must fit in the 1920x1080 picture"},
        {"crop to the largest size", VideoCrop{{0, 0, 64, 64}, 0, Size{16384, 16384}}, {mp4}, ten,
         cat({{"-i", "{in}", "-vf", "crop=64:64:0:0,scale=16384:16384:flags=lanczos,setsar=1"}, V, COPY, {"{out}"}}),
         " (cropped)", "mp4", 10.0},
        {"crop area before turn", VideoCrop{{1000, 0, 921, 1080}, 45, std::nullopt}, {mp4}, ten, {}, "", "", {},
         "`area`: must fit in the 1920x1080 picture"},
        {"crop turn", VideoCrop{{1000, 0, 920, 1080}, 45, std::nullopt}, {mp4}, ten, {}, "", "", {},
         "`turn`: 45: use 0, 90, 180 or 270"},
        {"crop size", VideoCrop{{0, 0, 10, 10}, 0, Size{1, 20}}, {mp4}, ten, {}, "", "", {},
         "`size`: use 2 to 16384 pixels a side"},
        {"crop without a picture", VideoCrop{}, {mp3}, song, {}, "", "", {}, "no picture in this file"},
        {"speed like a tape", tape, {mov}, ten,
         cat({{"-i", "{in}", "-filter:v", "setpts=PTS/2.0000," + EVEN}, V, {"-filter:a", "asetrate=88200,aresample=44100"},
              AAC, {"{out}"}}),
         " (2x)", "mp4", 5.0},
        {"speed keeping the pitch", VideoSpeed{0.25, true}, {mp4}, ten,
         cat({{"-i", "{in}", "-filter:v", "setpts=PTS/0.2500," + EVEN}, V, {"-filter:a", "atempo=0.5,atempo=0.5000"}, AAC,
              {"{out}"}}),
         " (0.25x)", "mp4", 40.0},
        {"speed without sound", VideoSpeed{1.25, true}, {mp4}, ProbeFacts{{video(10.0, 64, 64, 25.0, false)}, {}, {}},
         cat({{"-i", "{in}", "-filter:v", "setpts=PTS/1.2500," + EVEN}, V, {"-an", "{out}"}}), " (1.25x)", "mp4", 8.0},
        {"speed factor", VideoSpeed{0.2, true}, {mp4}, ten, {}, "", "", {}, "`factor`: 0.2: use 0.25 to 4"},
        {"split in equal parts", four, {mp4}, ten,
         cat({{"-i", "{in}", "-map", "0:v:0", "-map", "0:a?", "-vf", EVEN}, V_SEGMENT, AAC,
              {"-force_key_frames", "2.500,5.000,7.500", "-f", "segment", "-segment_times", "2.500,5.000,7.500",
               "-reset_timestamps", "1", "{out}"}}),
         " (clips)", "mp4", 10.0},
        {"split points sorted, each once", unsorted, {mp4}, ten,
         cat({{"-i", "{in}", "-map", "0:v:0", "-map", "0:a?", "-vf", EVEN}, V_SEGMENT, AAC,
              {"-force_key_frames", "3.000,7.000", "-f", "segment", "-segment_times", "3.000,7.000",
               "-reset_timestamps", "1", "{out}"}}),
         " (clips)", "mp4", 10.0},
        {"split in the most parts", fifty, {mp4}, ten,
         cat({{"-i", "{in}", "-map", "0:v:0", "-map", "0:a?", "-vf", EVEN}, V_SEGMENT, AAC,
              {"-force_key_frames", fifty_times, "-f", "segment", "-segment_times", fifty_times, "-reset_timestamps",
               "1", "{out}"}}),
         " (clips)", "mp4", 10.0},
        {"split in the fewest parts", VideoSplit{{}, 2}, {mp4}, ten,
         cat({{"-i", "{in}", "-map", "0:v:0", "-map", "0:a?", "-vf", EVEN}, V_SEGMENT, AAC,
              {"-force_key_frames", "5.000", "-f", "segment", "-segment_times", "5.000", "-reset_timestamps", "1",
               "{out}"}}),
         " (clips)", "mp4", 10.0},
        {"split default", VideoSplit{}, {mp4}, ten, {}, "", "", {}, "`at`: say where to cut, or how many `parts`"},
        {"split point at 0", VideoSplit{{0}, std::nullopt}, {mp4}, ten, {}, "", "", {},
         "`at`: 0 s is not inside the video (10.000 s)"},
        {"split point at the end", VideoSplit{{10}, std::nullopt}, {mp4}, ten, {}, "", "", {},
         "`at`: 10 s is not inside the video (10.000 s)"},
        {"split points in list order", VideoSplit{{5, 12, -1}, std::nullopt}, {mp4}, ten, {}, "", "", {},
         "`at`: 12 s is not inside the video (10.000 s)"},
        {"split without a duration", VideoSplit{{5}, std::nullopt}, {mp4}, none, {}, "", "", {},
         "`at`: 5 s is not inside the video (0.000 s)"},
        {"split parts and points", VideoSplit{{5}, 99}, {mp4}, ten, {}, "", "", {},
         "`parts`: give `at` or `parts`, not both"},
        {"split one part", VideoSplit{{}, 1}, {mp4}, ten, {}, "", "", {}, "`parts`: 1: use 2 to 50"},
        {"join fits the first picture", VideoJoin{}, {"/m/a.mp4", "/m/b.mp4"}, join,
         cat({{"-i", "file:/m/a.mp4", "-i", "file:/m/b.mp4", "-filter_complex",
               "[0:v]scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2,"
               "setsar=1,fps=29.970,format=yuv420p[v0];[0:a]aresample=48000,aformat=sample_fmts=fltp:"
               "channel_layouts=stereo[a0];[1:v]scale=1920:1080:force_original_aspect_ratio=decrease,"
               "pad=1920:1080:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=29.970,format=yuv420p[v1];"
               "anullsrc=r=48000:cl=stereo,atrim=duration=4.000[a1];[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]",
               "-map", "[v]", "-map", "[a]"},
              V, AAC, {"{out}"}}),
         " (joined)", "mp4", 10.0},
        {"join of a sound-only file", VideoJoin{}, {"/m/a.mp4", "/m/b.mp3"}, join_sound_only, {}, "", "", {},
         "/m/b.mp3 has no picture"},
        {"redact with a colour", fill, {mp4}, ten,
         cat({{"-i", "{in}", "-filter_complex",
               "[0:v]drawbox=x=0:y=0:w=100:h=50:color=0xff8800@1:t=fill:enable='between(t,2.000,5.000)'," + EVEN + "[v]", "-map",
               "[v]", "-map", "0:a?"},
              V, COPY, {"{out}"}}),
         " (redacted)", "mp4", 10.0},
        {"redact blur widens odd boxes to even", blur, {mp4}, ProbeFacts{{video(10.0, 1280, 720)}, {}, {}},
         cat({{"-i", "{in}", "-filter_complex",
               "[0:v]split=2[base][c0];[c0]crop=102:52:100:50,gblur=sigma=21.3[k0];"
               "[base][k0]overlay=100:50:enable='between(t,0.000,10.000)'," + EVEN + "[v]",
               "-map", "[v]", "-map", "0:a?"},
              V, COPY, {"{out}"}}),
         " (redacted)", "mp4", 10.0},
        {"redact blur of two areas", blur_two, {mp4}, ProbeFacts{{video(10.0, 640, 360)}, {}, {}},
         cat({{"-i", "{in}", "-filter_complex",
               "[0:v]split=3[base][c0][c1];[c0]crop=30:40:10:20,gblur=sigma=12.0[k0];"
               "[base][k0]overlay=10:20:enable='between(t,0.000,1.000)'[o0];[c1]crop=64:64:0:0,gblur=sigma=12.0[k1];"
               "[o0][k1]overlay=0:0:enable='between(t,1.000,2.000)'," + EVEN + "[v]",
               "-map", "[v]", "-map", "0:a?"},
              V, COPY, {"{out}"}}),
         " (redacted)", "mp4", 10.0},
        {"redact of a sound file", fill, {mp3}, song, {}, "", "", {}, "no picture in this file"},
        {"redact default", VideoRedact{}, {mp4}, ten, {}, "", "", {}, "`areas`: give at least one area"},
        {"redact empty area", VideoRedact{{TimedArea{}}, false, "#000000"}, {mp4}, ten, {}, "", "", {},
         "`areas`: each must fit in the 1920x1080 picture"},
        {"redact stretch past the end", VideoRedact{{TimedArea{0, 0, 4, 4, 12, std::nullopt}}, false, "#000000"},
         {mp4}, ten, {}, "", "", {}, "`areas`: 12..10 s is not a stretch of time"},
        {"redact an empty stretch", VideoRedact{{TimedArea{0, 0, 4, 4, 3, 3}}, false, "#000000"}, {mp4}, ten, {}, "",
         "", {}, "`areas`: 3..3 s is not a stretch of time"},
        {"redact colour after the areas", VideoRedact{{TimedArea{0, 0, 4, 4, 2, 30}}, true, "red"}, {mp4}, ten, {},
         "", "", {}, "`color`: `red` is not a colour: write #rrggbb"},
        {"resize rounds up to even", to_1081, {mp4}, ten,
         cat({{"-i", "{in}", "-vf", "scale=1082:608:flags=lanczos"}, V, COPY, {"{out}"}}), " (resized)", "mp4", 10.0},
        {"resize of a sound file", to_1081, {mp3}, song, {}, "", "", {}, "no picture in this file"},
        {"resize default", VideoResize{}, {mp4}, ten, {}, "", "", {}, "`height`: give `width`, `height` or both"},
        {"resize too large", VideoResize{8192, std::nullopt}, {mp4}, ProbeFacts{{video(1.0, 1000, 2000)}, {}, {}}, {},
         "", "", {}, "`height`: the result would pass 8192 pixels"},
        {"mute copies the picture", VideoMute{}, {mov}, ten, {"-i", "{in}", "-map", "0:v", "-c", "copy", "{out}"},
         " (no sound)", "mov", 10.0},
        {"mute without sound", VideoMute{}, {mp4}, ProbeFacts{{video(1.0, 64, 64, 25.0, false)}, {}, {}}, {}, "", "",
         {}, "this video has no sound"},
        {"mute of a sound file", VideoMute{}, {mp3}, song, {}, "", "", {}, "no picture in this file"},
        {"subtitles path escaped twice", VideoSubtitles{" " + subs_text + "\t", 24}, {mp4}, ten,
         cat({{"-i", "{in}", "-vf", EVEN + ",subtitles=filename=" + escaped(subs_text) + ":force_style=FontSize\\=24"}, V,
              COPY, {"{out}"}}),
         " (subtitled)", "mp4", 10.0},
        {"subtitles at the smallest size", VideoSubtitles{subs_text, 1}, {mp4}, ten,
         cat({{"-i", "{in}", "-vf", EVEN + ",subtitles=filename=" + escaped(subs_text) + ":force_style=FontSize\\=1"}, V, COPY,
              {"{out}"}}),
         " (subtitled)", "mp4", 10.0},
        {"subtitles at the largest size", VideoSubtitles{subs_text, 200}, {mp4}, ten,
         cat({{"-i", "{in}", "-vf", EVEN + ",subtitles=filename=" + escaped(subs_text) + ":force_style=FontSize\\=200"}, V,
              COPY, {"{out}"}}),
         " (subtitled)", "mp4", 10.0},
        {"subtitles default", VideoSubtitles{}, {mp4}, ten, {}, "", "", {}, "`file`: say which subtitles to draw"},
        {"subtitles kind", VideoSubtitles{"notes.txt", std::nullopt}, {mp4}, ten, {}, "", "", {},
         "`file`: notes.txt: use an SRT, VTT, ASS or SSA file"},
        {"subtitles missing", VideoSubtitles{(dir / "gone.srt").string(), std::nullopt}, {mp4}, ten, {}, "", "", {},
         "`file`: " + (dir / "gone.srt").string() + " cannot be read: No such file or directory"},
        {"subtitles that are a folder", VideoSubtitles{folder.string(), std::nullopt}, {mp4}, ten, {}, "", "", {},
         "`file`: " + folder.string() + " cannot be read: Is a directory"},
        {"subtitles in Latin-1", VideoSubtitles{latin.string(), std::nullopt}, {mp4}, ten, {}, "", "", {},
         "`file`: " + latin.string() + " is not UTF-8: save it as UTF-8"},
        {"subtitles size", VideoSubtitles{subs_text, 201}, {mp4}, ten, {}, "", "", {}, "`size`: 201: use 1 to 200"},
        {"audio trim finds the sound", automatic, {mp3}, ProbeFacts{{sound(10.0)}, {}, loud_between(150, 849)},
         cat({{"-ss", "1.450", "-to", "8.550", "-i", "{in}", "-c:a", "libmp3lame", "-q:a", "2", "{out}"}}),
         " (trimmed)", "mp3", 7.1},
        {"audio trim of sound from start to end", automatic, {mp3}, ProbeFacts{{sound(10.0)}, {}, loud_between(0, 999)},
         {"-ss", "0.000", "-to", "10.000", "-i", "{in}", "-c:a", "libmp3lame", "-q:a", "2", "{out}"}, " (trimmed)",
         "mp3", 10.0},
        {"audio trim of silence", automatic, {mp3}, ProbeFacts{{sound(10.0)}, {}, loud_between(1, 0)}, {}, "", "", {},
         "there is no sound in this file"},
        {"audio trim keeps a video picture", pauses, {mp4}, ProbeFacts{{with_picture}, {}, loud_between(0, 999)},
         {"-ss", "0.000", "-to", "10.000", "-i", "{in}", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k", "{out}"},
         " (trimmed)", "mp4", 10.0},
        {"audio trim shortens the pauses", pauses, {mp3}, ProbeFacts{{sound(10.0)}, {}, loud_between(150, 849)},
         {"-ss", "0.000", "-to", "10.000", "-i", "{in}", "-filter_complex",
          "[0:a]asetpts=PTS-STARTPTS,asplit=3[s0][s1][s2];[s0]atrim=start=0.000:end=0.250,asetpts=PTS-STARTPTS[p0];"
          "[s1]atrim=start=1.250:end=8.750,asetpts=PTS-STARTPTS[p1];[s2]atrim=start=9.750:end=10.000,"
          "asetpts=PTS-STARTPTS[p2];[p0][p1][p2]concat=n=3:v=0:a=1[out]",
          "-map", "[out]", "-c:a", "libmp3lame", "-q:a", "2", "{out}"},
         " (trimmed)", "mp3", 8.0},
        {"audio trim of an mp3 with a cover", AudioTrim{}, {mp3}, ProbeFacts{{cover}, {}, {}},
         {"-ss", "0.000", "-to", "10.000", "-i", "{in}", "-c:a", "libmp3lame", "-q:a", "2", "{out}"}, " (trimmed)",
         "mp3", 10.0},
        {"normalize by a plain gain", AudioNormalize{}, {mp3}, measured(-23, -10),
         {"-i", "{in}", "-af", "volume=7.00dB", "-ar", "44100", "-c:a", "libmp3lame", "-q:a", "2", "{out}"},
         " (normalized)", "mp3", 10.0},
        {"normalize dynamically", AudioNormalize{}, {mp3}, measured(-23, -2, std::nullopt),
         {"-i", "{in}", "-af", "loudnorm=I=-16:LRA=11:TP=-1.5", "-ar", "48000", "-c:a", "libmp3lame", "-q:a", "2",
          "{out}"},
         " (normalized)", "mp3", 10.0},
        {"normalize target", AudioNormalize{-40, 11, 3}, {mp3}, measured(-23, -10), {}, "", "", {},
         "`lufs`: -40: use -30 to -5"},
        {"normalize peak", AudioNormalize{-16, 11, 0.5}, {mp3}, measured(-23, -10), {}, "", "", {},
         "`peak`: 0.5: use -9 to 0"},
        {"normalize unmeasured", AudioNormalize{}, {mp3}, song, {}, "", "", {}, "not measured"},
        {"bleep a mono file", bleep, {"/m/v.wav"}, ProbeFacts{{sound(10.0, 22050, 1)}, {}, {}},
         {"-i", "{in}", "-filter_complex",
          "[0:a]asetpts=PTS-STARTPTS,asplit=5[s0][s1][s2][s3][s4];"
          "[s0]atrim=start=0.000000:end=1.000000,asetpts=PTS-STARTPTS[p0];"
          "[s1]atrim=start=1.000000:end=2.000000,asetpts=PTS-STARTPTS,aeval=exprs='0.3*sin(6283.1855*(t+1.000000))':"
          "c=same[p1];"
          "[s2]atrim=start=2.000000:end=5.000000,asetpts=PTS-STARTPTS[p2];"
          "[s3]atrim=start=5.000000:end=5.500000,asetpts=PTS-STARTPTS,aeval=exprs='0.3*sin(6283.1855*(t+5.000000))':"
          "c=same[p3];"
          "[s4]atrim=start=5.500000,asetpts=PTS-STARTPTS[p4];[p0][p1][p2][p3][p4]concat=n=5:v=0:a=1[out]",
          "-map", "[out]", "-ar", "22050", "-c:a", "pcm_s16le", "{out}"},
         " (bleeped)", "wav", 10.0},
        {"bleep default", AudioBleep{}, {mp3}, song, {}, "", "", {}, "`at`: give at least one section"},
        {"bleep empty span", AudioBleep{{Span{5, 5}}}, {mp3}, song, {}, "", "", {},
         "`at`: 5..5 s is not a stretch of time"},
        {"channels to mono", mono, {mp3}, song,
         {"-i", "{in}", "-c:v", "copy", "-af", "pan=mono|c0=0.500*c0+0.500*c1", "-c:a",
          "libmp3lame", "-q:a", "2", "{out}"},
         " (mono)", "mp3", 10.0},
        {"channels in stereo", stereo, {mp3}, song,
         {"-i", "{in}", "-c:v", "copy", "-af", "pan=stereo|c0=2.000*c0|c1=0.000*c1",
          "-c:a", "libmp3lame", "-q:a", "2", "{out}"},
         " (stereo)", "mp3", 10.0},
        {"channels left first", AudioChannels{false, -1.0f, 3.0f}, {mp3}, song, {}, "", "", {},
         "`left`: -1: use 0 to 2"},
        {"channels in f32", AudioChannels{false, 1.0f, 2.1f}, {mp3}, song, {}, "", "", {}, "`right`: 2.1: use 0 to 2"},
        {"fade both ways", fade, {mp3}, ProbeFacts{{sound(60.0)}, {}, {}},
         {"-i", "{in}", "-c:v", "copy", "-af", "volume='min(1,t/2.000)*max(0,min(1,(60.000-t)/3.000))':eval=frame",
          "-c:a", "libmp3lame", "-q:a", "2", "{out}"},
         " (faded)", "mp3", 60.0},
        {"fade out without a duration", AudioFade{0, 3}, {mp3}, ProbeFacts{{sound(std::nullopt)}, {}, {}}, {}, "", "",
         {}, "`fade_out`: this file does not say how long it is"},
        {"fade default", AudioFade{}, {mp3}, song, {}, "", "", {}, "`fade_in`: give `fade_in`, `fade_out` or both"},
        {"fade negative", AudioFade{-1, 0}, {mp3}, song, {}, "", "", {}, "`fade_in`: -1: must be 0 or more seconds"},
        {"fade longer than the file", AudioFade{0, 12}, {mp3}, song, {}, "", "", {},
         "`fade_out`: 12 s is longer than the file (10.000 s)"},
        {"bitrate of an mp3", AudioBitrate{128}, {mp3}, song,
         {"-i", "{in}", "-c:v", "copy", "-c:a", "libmp3lame", "-b:a", "128k", "{out}"}, " (128 kbps)", "mp3", 10.0},
        {"bitrate range", AudioBitrate{7}, {mp3}, song, {}, "", "", {}, "`kbps`: 7: use 8 to 512"},
        {"bitrate of a wav", AudioBitrate{128}, {"/m/v.wav"}, song, {}, "", "", {},
         "wav files have no bitrate: convert to mp3, m4a, ogg or opus first"},
        {"bitrate of a flac", AudioBitrate{128}, {"/m/v.flac"}, song, {}, "", "", {},
         "flac files have no bitrate: convert to mp3, m4a, ogg or opus first"},
        {"frames are no job", VideoFrames{}, {mp4}, ten, {}, "", "", {}, "video_frames is not one job"},
        {"a picture edit is no job", ImageResize{}, {"/m/a.png"}, ten, {}, "", "", {}, "image_resize is not one job"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = build_ffmpeg_job(c.edit, c.inputs, c.facts, CAPS);
        if (!c.error.empty()) {
            ASSERT_FALSE(job);
            EXPECT_EQ(job.error().display(), c.error);
            continue;
        }
        ASSERT_TRUE(job) << job.error().display();
        EXPECT_EQ(job->args, c.args);
        EXPECT_EQ(job->suffix, c.suffix);
        EXPECT_EQ(job->out_ext, c.ext);
        ASSERT_EQ(job->duration.has_value(), c.duration.has_value());
        if (c.duration) {
            EXPECT_NEAR(*job->duration, *c.duration, 1e-9);
        }
        EXPECT_EQ(job->inputs, c.inputs.size() > 1 ? c.inputs : std::vector<fs::path>{c.inputs.front()});
        EXPECT_EQ(job->tool, ToolKind::FFmpeg);
    }
}

TEST(BuilderParts, JoinFrameRateAndSubtitleFilter) {
    const std::vector<fs::path> two{"/m/a.mp4", "/m/b.mp4"};
    auto graph_of = [&](const MediaFacts& first) {
        ProbeFacts f{{first, video(1.0)}, {}, {}};
        auto job = build_job(VideoJoin{}, JobInputs{two, f, CAPS});
        EXPECT_TRUE(job);
        return job ? job->args[5] : std::string();
    };
    EXPECT_NE(graph_of(video(1.0, 1280, 720, 120.0)).find("fps=60.000"), std::string::npos);
    EXPECT_NE(graph_of(video(1.0, 1280, 720, std::nullopt)).find("fps=30.000"), std::string::npos);
    EXPECT_NE(graph_of(video(1.0, 1280, 720, 0.0)).find("fps=30.000"), std::string::npos);

    ProbeFacts ten{{video(10.0)}, {}, {}};
    std::vector<fs::path> one{"/m/a.mp4"};
    auto job = build_job(VideoSubtitles{"x.srt", std::nullopt}, JobInputs{one, ten, Args{"libx264"}});
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error(), EditError::failed("this FFmpeg cannot draw subtitles: it was built without libass"));
    job = build_job(VideoSplit{{5}, std::nullopt}, JobInputs{one, ten, CAPS});
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->per_page);
}

TEST(BuilderParts, NumberTimeAndTextHelpers) {
    EXPECT_EQ(atempo_chain(4), "atempo=2,atempo=2.0000");
    EXPECT_EQ(atempo_chain(0.25), "atempo=0.5,atempo=0.5000");
    EXPECT_EQ(atempo_chain(1.5), "atempo=1.5000");
    EXPECT_EQ(equal_cut_points(10, 4), (std::vector<double>{2.5, 5, 7.5}));
    EXPECT_TRUE(equal_cut_points(10, 1).empty());
    const double times[] = {-1, 0.0005, 12.5};
    EXPECT_EQ(times_text(times), "0.000,0.001,12.500");
    EXPECT_EQ(num_text(2.4f), "2.4");
    EXPECT_EQ(num_text(12.0), "12");
    EXPECT_EQ(fixed_text(std::numeric_limits<double>::infinity(), 3), "inf");
    EXPECT_EQ(escape_chars("a'b:c\\d", "\\':"), "a\\'b\\:c\\\\d");
    // A backslash is an ordinary name character here: it is escaped, never
    // turned into a folder separator.
    EXPECT_EQ(subtitle_path_text("/films/a\\b.srt"), "/films/a\\\\\\\\b.srt");
    EXPECT_EQ(subtitle_path_text("/films/a'b.srt"), "/films/a\\\\\\'b.srt");
    EXPECT_EQ(subtitle_path_text("/C:/x.srt"), "/C\\\\:/x.srt");
}

TEST(Frames, MomentsAndWaveformBars) {
    EXPECT_EQ(frame_moments(2.5, 4, 10), (std::vector<double>{0, 2.5, 5, 7.5}));
    EXPECT_EQ(frame_moments(3, 4, 10), (std::vector<double>{0, 3, 6, 9}));
    EXPECT_TRUE(frame_moments(2, 0, 0).empty());

    // 120 bars in slots of 16 pixels, each 9 pixels wide; silence gives bars
    // as high as they are wide, centred on the middle line.
    const std::vector<PeakPair> silent(500, PeakPair{});
    Picture p = draw_waveform_bars(silent, 1920, 1080, 120, Rgb{255, 0, 0}, 1.0f);
    auto red = [&](std::uint32_t x, std::uint32_t y) { return p.row(y)[4 * x] == 255 && p.row(y)[4 * x + 3] == 255; };
    EXPECT_FALSE(red(3, 540));
    EXPECT_TRUE(red(4, 540));
    EXPECT_TRUE(red(12, 540));
    EXPECT_FALSE(red(13, 540));
    EXPECT_TRUE(red(1908, 540));
    EXPECT_FALSE(red(4, 535));
    EXPECT_TRUE(red(4, 536));
    EXPECT_TRUE(red(4, 543));
    EXPECT_FALSE(red(4, 544));
    EXPECT_EQ(p.row(0)[3], 255);  // the canvas is opaque black

    // A full-scale bar reaches 0.36 of the height either side, dimmed colours
    // round half away from zero.
    std::vector<PeakPair> loud(10, PeakPair{-1.0f, 1.0f});
    Picture q = draw_waveform_bars(loud, 160, 100, 10, Rgb{100, 200, 5}, 0.3f);
    EXPECT_EQ(q.row(50)[4 * 8], 30);
    EXPECT_EQ(q.row(50)[4 * 8 + 1], 60);
    EXPECT_EQ(q.row(50)[4 * 8 + 2], 2);
    EXPECT_EQ(q.row(14)[4 * 8 + 1], 60);
    EXPECT_EQ(q.row(13)[4 * 8 + 1], 0);
}

TEST(Peaks, ReaderJoinsSplitSamplesAndBins) {
    // 80 sample pairs make one bin; the second channel's values count too;
    // not-a-number changes nothing; a partial bin is kept.
    std::string bytes;
    auto put = [&](float v) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((bits >> (8 * i)) & 0xFF);
    };
    for (int i = 0; i < 80; ++i) {
        put(i == 10 ? 0.75f : 0.1f);
        put(i == 20 ? -0.5f : std::numeric_limits<float>::quiet_NaN());
    }
    put(0.2f);
    put(0.3f);
    put(-0.25f);  // a lone first-channel sample
    PeakReader reader;
    for (std::size_t at = 0; at < bytes.size(); at += 7) reader.feed(std::string_view(bytes).substr(at, 7));
    EXPECT_EQ(reader.finish(), (std::vector<PeakPair>{{-0.5f, 0.75f}, {-0.25f, 0.3f}}));
    EXPECT_TRUE(PeakReader().finish().empty());
}

TEST(Loudness, SummaryValues) {
    const std::string report =
        "[Parsed_ebur128_0 @ 0x1] t: 1.6  I: -3.0 LUFS\n"
        "[Parsed_ebur128_0 @ 0x1] Summary:\n\n  Integrated loudness:\n    I:         -21.8 LUFS\n"
        "    Threshold: -31.8 LUFS\n\n  Loudness range:\n    LRA:         2.5 LU\n    Threshold:   -41.0 LUFS\n"
        "\n  True peak:\n    Peak:      -18.1 dBFS\n";
    auto l = loudness_from_report(report);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->integrated, -21.8);
    EXPECT_EQ(l->range, 2.5);
    EXPECT_EQ(l->true_peak, -18.1);
    EXPECT_EQ(l->threshold, -31.8);
    EXPECT_FALSE(loudness_from_report(report.substr(0, report.find("    Peak"))));
    EXPECT_FALSE(loudness_from_report("Error opening input file\n"));
}

TEST(Loudness, FirstPassOfTheNormaliser) {
    const std::string report =
        "[Parsed_loudnorm_0 @ 0x1] \n{\n\t\"input_i\" : \"-32.09\",\n\t\"input_tp\" : \"-2.71\",\n"
        "\t\"input_lra\" : \"0.10\",\n\t\"input_thresh\" : \"-42.09\",\n\t\"output_i\" : \"-18.81\",\n"
        "\t\"normalization_type\" : \"dynamic\",\n\t\"target_offset\" : \"+2.81\"\n}\n";
    auto pass = loudnorm_pass_from_report(report);
    ASSERT_TRUE(pass);
    EXPECT_EQ(pass->integrated, -32.09);
    EXPECT_EQ(pass->true_peak, -2.71);
    EXPECT_EQ(pass->range, 0.10);
    EXPECT_EQ(pass->threshold, -42.09);
    EXPECT_EQ(pass->offset, 2.81);
    EXPECT_FALSE(loudnorm_pass_from_report(report.substr(0, report.find("\t\"target_offset"))));
    EXPECT_FALSE(loudnorm_pass_from_report("{\n\t\"input_i\" : \"-inf\",\n}"));

    // Fed back, the second pass aims where the first fell short.
    EXPECT_EQ(normalize_filter(-32, -2.7, -16, 11, -1.5, *pass),
              "loudnorm=I=-16:LRA=11:TP=-1.5:measured_I=-32.09:measured_LRA=0.10:measured_TP=-2.71:"
              "measured_thresh=-42.09:offset=2.81");
    EXPECT_EQ(normalize_filter(-23, -10, -16, 11, -1.5, *pass), "volume=7.00dB");
}

TEST(Records, ReadFromEditObjects) {
    struct Row {
        const char* text;
        std::string fault;  // empty: the object reads
        std::function<bool(const Edit&)> holds = {};
    };
    auto is = [](auto want) {
        return [want](const Edit& e) {
            using R = decltype(want);
            return std::holds_alternative<R>(e) && std::get<R>(e) == want;
        };
    };
    const std::vector<Row> rows = {
        {R"({"edit": "video_trim"})", "", is(VideoTrim{0.0, std::nullopt, true, true})},
        {R"({"edit": "video_trim", "to": null, "from": 1.5})", "", is(VideoTrim{1.5, std::nullopt, true, true})},
        {R"({"edit": "video_trim", "start": 1})",
         "start: unknown field `start`, expected one of `from`, `to`, `exact`, `keep_audio`"},
        {R"({"edit": "video_trim", "from": "1:30"})", "from: invalid type: string \"1:30\", expected f64"},
        {R"({"edit": "video_speed", "speed": 2})", "speed: unknown field `speed`, expected `factor` or `keep_pitch`"},
        {R"({"edit": "video_speed"})", "", is(VideoSpeed{1.0, true})},
        {R"({"edit": "video_crop", "angle": 1})", "angle: unknown field `angle`, expected one of `area`, `turn`, `size`"},
        {R"({"edit": "video_crop", "turn": -90})", "turn: invalid value: integer `-90`, expected u32"},
        {R"({"edit": "video_crop", "area": [0, 0, 100]})", "area: invalid length 3, expected struct Area with 4 elements"},
        {R"({"edit": "video_crop", "area": [1, 2, 3, 4], "size": null})", "", is(VideoCrop{{1, 2, 3, 4}, 0, std::nullopt})},
        {R"({"edit": "video_split", "parts": 4})", "", is(VideoSplit{{}, 4})},
        {R"({"edit": "video_frames", "at": [0, 1.5]})", "", is(VideoFrames{{0, 1.5}, std::nullopt})},
        {R"({"edit": "video_join", "order": 1})", "order: unknown field `order`, there are no fields"},
        {R"({"edit": "video_mute", "keep": true})", "keep: unknown field `keep`, there are no fields"},
        {R"({"edit": "video_redact", "areas": [[1, 2, 3, 4, 5]]})", "",
         is(VideoRedact{{TimedArea{1, 2, 3, 4, 5, std::nullopt}}, false, "#000000"})},
        {R"({"edit": "video_resize", "width": null, "height": 720})", "", is(VideoResize{std::nullopt, 720})},
        {R"({"edit": "video_subtitles", "file": "a.srt"})", "", is(VideoSubtitles{"a.srt", std::nullopt})},
        {R"({"edit": "audio_trim", "start": 0})",
         "start: unknown field `start`, expected one of `from`, `to`, `auto`, `shorten_pauses`"},
        {R"({"edit": "audio_trim", "auto": true})", "", is(AudioTrim{0.0, std::nullopt, true, false})},
        {R"({"edit": "audio_normalize"})", "", is(AudioNormalize{-16.0, 11.0, -1.5})},
        {R"({"edit": "audio_bleep", "at": [[1, 2], {"from": 3, "to": 4}]})", "", is(AudioBleep{{Span{1, 2}, Span{3, 4}}})},
        {R"({"edit": "audio_bleep", "at": [[5]]})", "at[0]: invalid length 1, expected struct Span with 2 elements"},
        {R"({"edit": "audio_channels", "left": 0.1})", "", is(AudioChannels{false, 0.1f, 1.0f})},
        {R"({"edit": "audio_visualize", "shape": "Square"})",
         "shape: unknown variant `Square`, expected one of `landscape`, `portrait`, `square`"},
        {R"({"edit": "audio_visualize", "shape": {"square": null}})", "", is(AudioVisualize{false, Shape::Square, "#f97316"})},
        {R"({"edit": "audio_fade", "fade_out": 2})", "", is(AudioFade{0.0, 2.0})},
        {R"({"edit": "audio_bitrate", "gain": 1})", "gain: unknown field `gain`, expected `kbps`"},
        {R"({"edit": "audio_bitrate", "kbps": 128.0})", "kbps: invalid type: floating point `128.0`, expected u32"},
        {R"({"edit": "audio_bitrate"})", "", is(AudioBitrate{128})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        auto e = edit_from_json(nlohmann::json::parse(r.text));
        if (!r.fault.empty()) {
            ASSERT_FALSE(e);
            EXPECT_EQ(e.error(), r.fault);
            continue;
        }
        ASSERT_TRUE(e) << e.error();
        EXPECT_TRUE(r.holds(*e));
    }
}// A pause longer than half a second keeps half a second, a shorter one
// stays whole, the ends of the kept stretch count as pauses too.
TEST(AvJob, LongPausesKeepHalfASecond) {
    auto bins = [](std::initializer_list<std::pair<std::size_t, std::size_t>> quiet, std::size_t count) {
        std::vector<PeakPair> p(count, PeakPair{-0.5f, 0.5f});
        for (auto [a, b] : quiet)
            for (std::size_t k = a; k < b; ++k) p[k] = {};
        return p;
    };
    using Pieces = std::vector<std::pair<double, double>>;
    struct Row {
        std::string name;
        std::vector<PeakPair> peaks;
        double start, end;
        Pieces kept;
    };
    const Row rows[] = {
        {"no pause", bins({}, 300), 0.0, 3.0, {{0.0, 3.0}}},
        {"1.5 s and 0.3 s pauses", bins({{100, 250}, {350, 380}}, 500), 0.0, 5.0, {{0.0, 1.25}, {2.25, 5.0}}},
        {"exactly the limit stays", bins({{100, 150}}, 300), 0.0, 3.0, {{0.0, 3.0}}},
        {"silent ends", bins({{0, 100}, {200, 300}}, 300), 0.0, 3.0, {{0.0, 0.25}, {0.75, 2.25}, {2.75, 3.0}}},
        {"a pause cut by the start", bins({{100, 250}}, 500), 2.0, 5.0, {{2.0, 5.0}}},
        {"within a kept stretch", bins({{100, 250}}, 500), 0.5, 4.0, {{0.5, 1.25}, {2.25, 4.0}}},
        {"peaks shorter than the stretch", bins({}, 100), 0.0, 3.0, {{0.0, 3.0}}},
    };
    for (const Row& r : rows) {
        const Pieces got = pieces_without_long_pauses(r.peaks, r.start, r.end);
        ASSERT_EQ(got.size(), r.kept.size()) << r.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, r.kept[i].first, 1e-9) << r.name;
            EXPECT_NEAR(got[i].second, r.kept[i].second, 1e-9) << r.name;
        }
    }
}


