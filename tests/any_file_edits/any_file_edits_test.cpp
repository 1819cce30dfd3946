// The three edits for any file through the edit runner, and the over-target
// report; results are checked with exiftool.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sstream>

#include "ops/any_file_edits/any_file_edits.hpp"
#include "ops/file_facts/file_facts.hpp"
#include "ops/runner/run_edit.hpp"
#include "tests/any_file_edits/exif_fixtures.hpp"
#include "tests/support/metadata_fixtures.hpp"

namespace zk::test {
namespace {

class AnyFileEdits : public TempDirTest {
protected:
    // `made` is the edit's result or its error; `reports` holds the progress calls in the order
    // they came.
    struct Run {
        EditResult<std::vector<fs::path>> made;
        std::vector<Progress> reports;
    };

    // The inventory is empty unless a test passes one, so an edit that needs an outside program
    // fails here even where the fixtures themselves can start FFmpeg. The output folder is made
    // first, which lets the refusal tests ask whether it is still empty.
    Run run(const Edit& edit, const fs::path& input, const fs::path& out_folder, const ToolInventory& tools = {}) {
        fs::create_directories(out_folder);
        // Starts as a failure, so a result that was never assigned cannot pass for a success.
        Run r{std::unexpected(EditError::failed("not run")), {}};
        CancelFlag cancel{false};
        const std::vector<fs::path> inputs{input};
        r.made = run_edit(edit, inputs, out_folder, EditEnv{tools}, cancel,
                          [&](const Progress& p) { r.reports.push_back(p); });
        return r;
    }

    // A noisy picture made by FFmpeg; photos are hard to compress.
    fs::path ffmpeg_picture(const std::string& name, const std::string& size, const std::string& quality) {
        const fs::path p = dir / name;
        // One frame of a test pattern with random noise on top. For JPEG output a higher `-q:v` is
        // coarser, and 31 is the coarsest step.
        auto r = run_program("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                        "testsrc2=size=" + size + ":duration=1,noise=alls=30:allf=u", "-frames:v",
                                        "1", "-q:v", quality, p.string()});
        EXPECT_EQ(r.code, 0) << r.err;
        return p;
    }

    // Every Artist value exiftool finds, in file order.
    static std::vector<std::string> artists(const fs::path& file) {
        // `-a` keeps repeated tags, which exiftool would otherwise fold into one, and `-s3` prints
        // the bare values, one to a line.
        auto r = run_program("exiftool", {"-a", "-s3", "-Artist", file.string()});
        std::vector<std::string> out;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) out.push_back(line);
        return out;
    }

    // The same tag twice in one directory has to be built by hand. Tag 315 is Artist, and the 1 is
    // the Orientation that reads as "Top-left".
    fs::path two_artists_jpeg() {
        write_picture(dir / "plain.jpg", ImageFormat::Jpeg);
        return write_text(dir / "photo.jpg",
                          jpeg_with_exif(read_text(dir / "plain.jpg"),
                                         exif_block(1, {{315, "First Person"}, {315, "Second Person"}})));
    }

    // Camera, owner, lens and place, author, dates, XMP, IPTC, a comment,
    // and a photo turned a quarter (stored 48 x 32, shown 32 x 48).
    fs::path camera_jpeg() {
        const fs::path p = dir / "camera.jpg";
        write_picture(p, ImageFormat::Jpeg);
        exiftool_set(p, {"-Make=Acme", "-Model=X1", "-Software=Cam 2", "-Artist=Jane Roe", "-Orientation=6",
                         "-DateTimeOriginal=2024:05:01 10:00:00", "-ExifIFD:SerialNumber=SN123", "-LensModel=Zoom 5",
                         "-LensMake=Acme", "-OwnerName=Jane Roe", "-GPSLatitude=52.5", "-GPSLatitudeRef=N",
                         "-GPSLongitude=13.4", "-GPSLongitudeRef=E", "-XMP-dc:Creator=Jane Roe",
                         "-IPTC:By-line=Jane Roe", "-Comment=holiday"});
        return p;
    }
};

// The unit is picked from the byte count before rounding: 999,999 is still below a million, so it
// reads "1000.0 KB" and not "1.00 MB". KB gets one decimal and MB two, and there is no larger
// unit, so 4,321,000,000 stays in MB.
TEST(SizeText, PowersOfTen) {
    const std::pair<std::uint64_t, std::string_view> cases[] = {
        {0, "0 bytes"},          {999, "999 bytes"},         {1000, "1.0 KB"},          {12345, "12.3 KB"},
        {999'999, "1000.0 KB"}, {1'000'000, "1.00 MB"},    {2'350'000, "2.35 MB"},   {4'321'000'000, "4321.00 MB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

// The last member picks the wording: false compares with a target that was asked for, true with
// the size of the original. Each of the two sizes gets its own unit, as 1500 against 999 shows.
TEST(SizeText, OverTargetTexts) {
    EXPECT_EQ(over_target_text({2'350'000, 2'000'000, false}), "2.35 MB, over the 2.00 MB target");
    EXPECT_EQ(over_target_text({1500, 999, false}), "1.5 KB, over the 999 bytes target");
    EXPECT_EQ(over_target_text({1'200'000, 1'000'000, true}), "1.20 MB, larger than the 1.00 MB original");
}

// Compress's second value is a percentage of the input and its third a size in MB of a million
// bytes. Half of 1001 is 500.5, which counts as 500: an output of 501 is reported and one of 500
// is not. A target of 0.01 MB is 10,000 bytes, so 9000 passes although the input had 5000. Landing
// exactly on the limit is never over it, and a missing input or output gives no report.
TEST_F(AnyFileEdits, OverTargetCheckOnSizes) {
    struct Case {
        Edit edit;
        std::uint64_t input, output;  // 0: the file does not exist
        std::optional<OverTarget> want;
    };
    // A percentage of 120 gives no report even when 1000 bytes became 5000, and neither does an
    // edit that is not a compression.
    const Case cases[] = {
        {Compress{false, {}, 2, {}, false, {}}, 3'000'000, 2'350'000, OverTarget{2'350'000, 2'000'000, false}},
        {Compress{false, {}, 2, {}, false, {}}, 3'000'000, 2'000'000, std::nullopt},
        {Compress{false, 50, {}, {}, false, {}}, 1001, 501, OverTarget{501, 500, false}},
        {Compress{false, 50, {}, {}, false, {}}, 1001, 500, std::nullopt},
        // A target above the input's size still counts as the target.
        {Compress{false, {}, 0.01, {}, false, {}}, 5000, 9000, std::nullopt},
        // Without a target a result may not grow.
        {Compress{}, 1000, 1001, OverTarget{1001, 1000, true}},
        {Compress{true, {}, {}, {}, false, {}}, 1000, 1000, std::nullopt},
        {Compress{false, 120, {}, {}, false, {}}, 1000, 5000, std::nullopt},
        {StripMetadata{}, 1000, 5000, std::nullopt},
        {Compress{}, 1000, 0, std::nullopt},
        {Compress{false, {}, 2, {}, false, {}}, 0, 5'000'000, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path in = dir / fmt::format("in{}.jpg", n);
        const fs::path out = dir / fmt::format("out{}.jpg", n);
        ++n;
        // Only the sizes matter, so the files are stretched to length without real content.
        // resize_file needs an existing file, hence the empty write before it; the comma keeps
        // both steps under the one condition.
        if (c.input) write_text(in, ""), fs::resize_file(in, c.input);
        if (c.output) write_text(out, ""), fs::resize_file(out, c.output);
        EXPECT_EQ(over_target_check(c.edit, in, out), c.want) << n;
    }
}

// Missing the target is no failure: the edit succeeds and keeps its best copy, and the separate
// check on the two files tells that it is too large.
TEST_F(AnyFileEdits, PictureThatCannotReachItsTargetIsKeptAndReported) {
    const fs::path input = ffmpeg_picture("noisy.png", "320x240", "1");
    const Edit edit = Compress{false, {}, 0.0001, {}, false, {}};  // 100 bytes
    auto r = run(edit, input, dir / "out");
    ASSERT_TRUE(r.made) << r.made.error().display();
    ASSERT_EQ(r.made->size(), 1u);
    const fs::path made = r.made->front();
    // The PNG comes back as a JPEG, so the extension changes along with the added suffix.
    EXPECT_EQ(made, dir / "out" / "noisy (compressed).jpg");
    ASSERT_FALSE(r.reports.empty());
    // Just the two ends are fixed: first a busy report without a fraction, last exactly 1. What
    // lies between is left open.
    EXPECT_EQ(r.reports.front(), Progress::busy());
    EXPECT_EQ(r.reports.back(), Progress::at(1.0f));
    const auto over = over_target_check(edit, input, made);
    ASSERT_TRUE(over);
    // The expected size is read from the file, since an encoder's exact output may differ between
    // builds; the 100 is the target, 0.0001 of a million bytes.
    EXPECT_EQ(*over, (OverTarget{fs::file_size(made), 100, false}));
    EXPECT_TRUE(over_target_text(*over).ends_with(", over the 100 bytes target")) << over_target_text(*over);
}

TEST_F(AnyFileEdits, CompressedCopyLargerThanItsInputIsReported) {
    // Already squeezed hard: the balanced preset's copy comes out larger.
    const fs::path input = ffmpeg_picture("squeezed.jpg", "160x120", "31");
    // A default Compress carries no target, so the input's own size becomes the limit and the
    // report's last member is true.
    const Edit edit = Compress{};
    auto r = run(edit, input, dir / "out");
    ASSERT_TRUE(r.made) << r.made.error().display();
    const fs::path made = r.made->front();
    // Checks the fixture first: if the copy had not grown, the report below would rightly be
    // absent and the test would say nothing about growth.
    ASSERT_GT(fs::file_size(made), fs::file_size(input));
    EXPECT_EQ(over_target_check(edit, input, made), (OverTarget{fs::file_size(made), fs::file_size(input), true}));
}

// With no tools in the inventory, the kind of file decides which error comes back. The audio and
// PDF files hold a single letter, so the missing program has to be named before their content is
// judged.
TEST_F(AnyFileEdits, CompressNeedsItsProgramOnlyForSomeKinds) {
    write_text(dir / "song.mp3", "x");
    write_text(dir / "doc.pdf", "x");
    write_text(dir / "broken.png", "not a picture");
    const std::pair<const char*, EditError> cases[] = {
        {"song.mp3", EditError::missing_tool("FFmpeg")},
        {"doc.pdf", EditError::missing_tool("Ghostscript")},
        // A picture needs no program: its own failure comes back.
        {"broken.png", EditError::failed("not an image this build can read (the content is not a .png file)")},
    };
    for (const auto& [name, want] : cases) {
        auto r = run(Compress{}, dir / name, dir / "out");
        ASSERT_FALSE(r.made) << name;
        EXPECT_EQ(r.made.error().display(), want.display());
        EXPECT_EQ(r.made.error().kind, want.kind);
    }
    // Checked once after all cases, as they share the folder: a leftover from any of them would
    // show.
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// A repeated field is told apart by a suffix counted from the second one on: `image/Artist`, then
// `image/Artist#2`. These names are what a change has to use to reach one of the two.
TEST_F(AnyFileEdits, SecondOfTwoArtistsIsNamedAndEditedAlone) {
    const fs::path input = two_artists_jpeg();
    ASSERT_EQ(artists(input), (std::vector<std::string>{"First Person", "Second Person"}));
    auto facts = read_file_facts(input, {});
    ASSERT_TRUE(facts) << facts.error().display();
    EXPECT_EQ(facts->size, (std::pair<std::uint32_t, std::uint32_t>{48, 32}));
    // The last member tells whether the value may be set. It is false for Orientation, in line
    // with the refusal "cannot be changed, only removed" tested further down.
    const std::vector<FactField> want_fields{{"image/Orientation", "Top-left", false},
                                             {"image/Artist", "First Person", true},
                                             {"image/Artist#2", "Second Person", true}};
    EXPECT_EQ(facts->fields, want_fields);

    struct Case {
        MetadataChange change;
        std::vector<std::string> want;
    };
    // The third member lists the names to remove and the fourth maps names to new values. Removing
    // the first artist leaves the second in place, so names are resolved against the input and not
    // against what remains. An empty change still makes a copy.
    const Case cases[] = {
        {{false, false, {}, {{"image/Artist#2", "Changed"}}}, {"First Person", "Changed"}},
        {{false, false, {}, {{"image/Artist", "Changed"}}}, {"Changed", "Second Person"}},
        {{false, false, {"image/Artist"}, {}}, {"Second Person"}},
        {{false, false, {"image/Artist#2"}, {}}, {"First Person"}},
        // Named in both: removed.
        {{false, false, {"image/Artist#2"}, {{"image/Artist#2", "Changed"}}}, {"First Person"}},
        {{}, {"First Person", "Second Person"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets a folder of its own, so the copy's name is the same every time and needs
        // no number to be unique.
        const fs::path out = dir / fmt::format("out{}", n++);
        auto r = run(c.change, input, out);
        ASSERT_TRUE(r.made) << r.made.error().display();
        EXPECT_EQ(r.made->front(), out / "photo (edited).jpg");
        EXPECT_EQ(artists(r.made->front()), c.want) << n;
        // A metadata edit must not encode the picture again, which would shift JPEG pixels.
        EXPECT_TRUE(same_pixels(input, r.made->front()));
    }
    // After six edits the input still holds both names: edits write copies only.
    EXPECT_EQ(artists(input), (std::vector<std::string>{"First Person", "Second Person"}));
}

TEST_F(AnyFileEdits, MetadataRefusalsWriteNothing) {
    const fs::path input = camera_jpeg();
    // Field names are checked against what the two flags leave behind. The file does have
    // `image/Model`, but with the first flag on it is already gone, so naming it as well is
    // refused; the second flag does the same to `image/Make`. An unknown name under `set` is
    // reported with the `remove` text too. `image/Zzz` is given first, yet `image/Aaa` is the one
    // named.
    const std::pair<MetadataChange, std::string> cases[] = {
        {{false, false, {"exif/Model"}, {}}, "`remove`: this file has no field `exif/Model`"},
        {{false, false, {}, {{"exif/Nothing", "x"}}}, "`remove`: this file has no field `exif/Nothing`"},
        // `remove` is checked before `set`, and `set` in ascending order.
        {{false, false, {"gps/Nowhere"}, {{"exif/Nothing", "x"}}}, "`remove`: this file has no field `gps/Nowhere`"},
        {{false, false, {}, {{"image/Zzz", "x"}, {"image/Aaa", "x"}}}, "`remove`: this file has no field `image/Aaa`"},
        {{false, false, {}, {{"image/Orientation", "1"}}}, "`set`: `image/Orientation` cannot be changed, only removed"},
        {{true, false, {"image/Model"}, {}}, "`remove`: this file has no field `image/Model`"},
        {{true, false, {}, {{"image/Artist", "x"}}}, "`remove`: this file has no field `image/Artist`"},
        {{false, true, {}, {{"image/Make", "x"}}}, "`remove`: this file has no field `image/Make`"},
    };
    // The cases share one output folder, and the emptiness check after the loop covers them all.
    for (const auto& [change, want] : cases) {
        auto r = run(change, input, dir / "out");
        ASSERT_FALSE(r.made) << want;
        EXPECT_EQ(r.made.error().display(), want);
    }
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// exiftool's groups whose fields are the file's metadata (not its
// structure or exiftool's own findings).
bool is_metadata_group(std::string_view key) {
    // Matching is by prefix. Names with a colon stand for one exact group, while "XMP", "MPF" and
    // "ICC" also take in groups that begin so, such as XMP-dc. Of the File group only the comment
    // counts, since its other fields describe the file itself.
    for (std::string_view group : {"IFD0:", "IFD1:", "ExifIFD:", "GPS:", "InteropIFD:", "MakerNotes:", "XMP", "IPTC:",
                                   "Photoshop:", "File:Comment", "MPF", "ICC"})
        if (key.starts_with(group)) return true;
    return false;
}

TEST_F(AnyFileEdits, StripKeepsOnlyTheOrientationAndThePictureUpright) {
    const fs::path input = camera_jpeg();
    auto r = run(StripMetadata{}, input, dir / "out");
    ASSERT_TRUE(r.made) << r.made.error().display();
    const fs::path made = r.made->front();
    EXPECT_EQ(made, dir / "out" / "camera (no metadata).jpg");
    const auto tags = exiftool_tags(made);
    // Orientation 6 has to survive a full strip: the pixels are stored sideways, and without the
    // tag viewers would show the photo turned.
    EXPECT_EQ(tags.value("IFD0:Orientation", 0), 6);
    // Goes through every tag left in the copy rather than a list of known ones, so a field nobody
    // thought of fails the test as well.
    for (const auto& [key, value] : tags.items()) {
        if (key == "IFD0:Orientation") continue;
        EXPECT_FALSE(is_metadata_group(key)) << key << " = " << value;
    }
    // The same pixels, shown the same way up.
    EXPECT_TRUE(same_pixels(input, made));
    auto shown = load_oriented_picture(made);
    ASSERT_TRUE(shown);
    // Stored as 48 x 32 and turned a quarter on loading, so width and height change places only if
    // the tag was really kept and applied.
    EXPECT_EQ(std::pair(shown->picture.width, shown->picture.height), std::pair(32u, 48u));
}

TEST_F(AnyFileEdits, RemoveCameraLeavesNoCameraOwnerLensOrPlace) {
    const fs::path input = camera_jpeg();
    const std::string_view gone[] = {"IFD0:Make",         "IFD0:Model",        "IFD0:Software",    "ExifIFD:SerialNumber",
                                     "ExifIFD:LensModel", "ExifIFD:LensMake", "ExifIFD:OwnerName", "GPS:GPSLatitude"};
    const auto planted = exiftool_tags(input);
    // Makes sure each field was planted. Without this, a tag exiftool had declined to write would
    // count as removed.
    for (std::string_view key : gone) ASSERT_TRUE(planted.contains(key)) << key;
    auto r = run(MetadataChange{false, true, {}, {}}, input, dir / "out");
    ASSERT_TRUE(r.made) << r.made.error().display();
    const auto tags = exiftool_tags(r.made->front());
    // The place is checked as a whole group, so a leftover longitude or reference field fails too,
    // not only the latitude listed above.
    for (const auto& [key, value] : tags.items()) EXPECT_FALSE(key.starts_with("GPS:")) << key;
    for (std::string_view key : gone) EXPECT_FALSE(tags.contains(key)) << key;
    // Artist and OwnerName hold the same name in the fixture. Only the owner goes, which shows
    // that fields are chosen by tag and not by value.
    EXPECT_EQ(tags.value("IFD0:Artist", ""), "Jane Roe");
    EXPECT_EQ(tags.value("IFD0:Orientation", 0), 6);
}

}  // namespace
}  // namespace zk::test
