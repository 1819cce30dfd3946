// The metadata editor's model and job: the edited list to set/remove by
// field name, the edit's own flags for the two removal buttons, a file
// changed since it was read refused, the first result answered, a cancel
// kept a cancel; search, headings and read-only listings; real photos
// checked with exiftool.
#include <gtest/gtest.h>

#include "ops/runner/run_edit.hpp"
#include "tests/support/metadata_fixtures.hpp"
#include "ui/editor/metadata/metadata_editor.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

MetadataEntry text_entry(MetadataGroup::Kind group, std::string key, std::string value, bool editable = true) {
    MetadataEntry e;
    e.key = std::move(key);
    e.value = std::move(value);
    e.group.kind = group;
    e.editable = editable;
    return e;
}

// Builds on text_entry and then adds the tag and its context as the source, which text_entry
// leaves at its default. There is no editable parameter, so entries made here can be changed by
// the user.
MetadataEntry exif_entry(MetadataGroup::Kind group, ExifContext context, std::uint16_t tag, std::string key,
                         std::string value) {
    MetadataEntry e = text_entry(group, std::move(key), std::move(value));
    ExifField f;
    f.tag = tag;
    f.context = context;
    e.source = f;
    return e;
}

using K = MetadataGroup::Kind;

const CancelFlag& no_cancel() {
    // A static gives the reference something that outlives the call, which lets save() use this
    // function as a default argument.
    static const CancelFlag flag{false};
    return flag;
}

FileMetadata sample() {
    FileMetadata md;
    md.metadata_kind = MetadataKind::Picture;
    // The tests address entries by position, so this order matters: 0 Title, 1 Orientation, 2
    // Model, 3 and 4 the two MakerNotes, 5 GPSLatitude. The repeated key is there to test naming,
    // and its entries are not editable. Adding an entry in the middle shifts the indexes used
    // below.
    md.entries = {text_entry(K::File, "Title", "Trip"),
                  exif_entry(K::Image, ExifContext::Tiff, 274, "Orientation", "6"),
                  exif_entry(K::Image, ExifContext::Tiff, 272, "Model", "X1"),
                  text_entry(K::Exif, "MakerNote", "12 bytes", false),
                  text_entry(K::Exif, "MakerNote", "40 bytes", false),
                  exif_entry(K::Gps, ExifContext::Gps, 2, "GPSLatitude", "52.5")};
    return md;
}

// The editor with its files' listings given directly.
MetadataEditor editor_with(std::vector<FileMetadata> listings) {
    // The paths are made up, /f0.jpg, /f1.jpg and so on, and nothing is read from them. receive()
    // delivers each listing by index, as a finished read would.
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < listings.size(); ++i) paths.emplace_back("/f" + std::to_string(i) + ".jpg");
    MetadataEditor e(paths, ToolInventory{}, false);
    for (std::size_t i = 0; i < listings.size(); ++i) e.receive(i, std::move(listings[i]));
    return e;
}

TEST(MetadataChange, EditsBecomeSetAndRemoveByFieldName) {
    struct Case {
        const char* what;
        std::function<void(MetadataEditor&)> edit;
        std::map<std::string, std::string> set;
        std::vector<std::string> remove;
    };
    // Names are group/key, and from the second entry with the same key on a #2 is added. The
    // "changed back" case expects nothing at all, because the change is found by comparing with
    // the original list and not by recording each edit.
    const std::vector<Case> cases{
        {"a value changed", [](MetadataEditor& e) { e.set_value(0, 0, "Holiday"); }, {{"file/Title", "Holiday"}}, {}},
        {"changed back", [](MetadataEditor& e) { e.set_value(0, 0, "x"); e.set_value(0, 0, "Trip"); }, {}, {}},
        {"the second of a repeated key",
         [](MetadataEditor& e) { e.remove_entry(0, 4); }, {}, {"exif/MakerNote#2"}},
        // Matched by name, the second entry is not taken for the first one.
        {"the first of a repeated key", [](MetadataEditor& e) { e.remove_entry(0, 3); }, {}, {"exif/MakerNote"}},
        {"a removal and a change after it",
         [](MetadataEditor& e) {
             // Removing Title moves the later entries up by one, so index 1 in the next call is
             // Model, which was 2 in sample(). The change must still name image/Model, which a
             // match by position would get wrong.
             e.remove_entry(0, 0);
             e.set_value(0, 1, "X2");
         },
         {{"image/Model", "X2"}},
         {"file/Title"}},
        {"a field that cannot be written is left", [](MetadataEditor& e) { e.set_value(0, 3, "0 bytes"); }, {}, {}},
    };
    for (const auto& c : cases) {
        MetadataEditor e = editor_with({sample()});
        c.edit(e);
        // sample() is built again as the state before the edits, since the editor's own copy has
        // been changed. Each case also gets a fresh editor, so no edit carries over to the next
        // one.
        const MetadataChange change = metadata_change_for(sample(), *e.files[0].present());
        EXPECT_EQ(change.set, c.set) << c.what;
        EXPECT_EQ(change.remove, c.remove) << c.what;
        EXPECT_FALSE(change.remove_all || change.remove_camera) << c.what;
    }
}

TEST(MetadataChange, TheRemovalButtonsSendTheEditsOwnFlags) {
    MetadataEditor camera = editor_with({sample()});
    camera.remove_camera_data();
    const MetadataListing& left = *camera.files[0].present();
    // Six entries less Model and GPSLatitude leave Title, Orientation and the two maker notes at 0
    // to 3. That is why index 3 below is the second maker note, which was 4 before.
    ASSERT_EQ(left.entries.size(), 4u);  // Model and GPS gone from the list
    camera.set_value(0, 0, "Holiday");
    camera.remove_entry(0, 3);  // the second maker note
    MetadataChange change = metadata_change_for(sample(), *camera.files[0].present());
    EXPECT_TRUE(change.remove_camera);
    EXPECT_FALSE(change.remove_all);
    // Named as the edit names them once its own removals are made.
    EXPECT_EQ(change.set, (std::map<std::string, std::string>{{"file/Title", "Holiday"}}));
    // Model and GPSLatitude are gone from the list too, yet they are not named here: remove_camera
    // already covers them. Naming them again would ask the edit to remove fields it has taken out
    // itself.
    EXPECT_EQ(change.remove, (std::vector<std::string>{"exif/MakerNote#2"}));

    MetadataEditor all = editor_with({sample()});
    all.remove_all_metadata();
    ASSERT_EQ(all.files[0].present()->entries.size(), 1u);
    // Orientation is kept because without it a viewer would show the picture turned wrongly. The
    // other five entries are covered by remove_all, so set and remove both stay empty.
    EXPECT_EQ(all.files[0].present()->entries[0].key, "Orientation");
    change = metadata_change_for(sample(), *all.files[0].present());
    EXPECT_TRUE(change.remove_all);
    EXPECT_TRUE(change.set.empty());
    EXPECT_TRUE(change.remove.empty());
}

TEST(MetadataEditor, RemoveAllMarksEveryFileItReachesAndSkipsTheRest) {
    MetadataEditor e({"/a.jpg", "/b.jpg", "/c.tif"}, ToolInventory{}, false);
    e.receive(0, sample());
    FileMetadata other = sample();
    // This kind makes the listing read-only, although its entries are the same as those of the
    // first file. Whether a file can be changed is decided by its kind, not by its entries.
    other.metadata_kind = MetadataKind::OtherPicture;
    e.receive(2, other);
    EXPECT_FALSE(e.ready());
    e.remove_all_metadata();
    EXPECT_TRUE(e.files[0].changed);
    EXPECT_FALSE(e.files[1].changed);  // still pending
    EXPECT_FALSE(e.files[2].changed);  // read-only
    // One changed file is enough to save, even with another still pending and a third read-only.
    // Before the button was pressed the same three files were not ready, as nothing had changed.
    EXPECT_TRUE(e.ready());

    // A read-only listing takes no change at all.
    MetadataEditor ro({"/c.tif"}, ToolInventory{}, false);
    ro.receive(0, other);
    ro.remove_entry(0, 0);
    ro.set_value(0, 0, "x");
    ro.remove_camera_data();
    EXPECT_FALSE(ro.ready());
    EXPECT_EQ(ro.files[0].present()->entries.size(), sample().entries.size());

    // Removing everything still allows saving.
    MetadataEditor empty = editor_with({sample()});
    while (!empty.files[0].present()->entries.empty()) empty.remove_entry(0, 0);
    // An empty list differs from the list that was read, so it counts as a change. Readiness must
    // not be tied to entries being left.
    EXPECT_TRUE(empty.ready());
    empty.reset();
    EXPECT_FALSE(empty.ready());
    // Reset does not bring the old entries back; it puts the file into the pending state, so its
    // listing has to be received again before anything can be shown or edited.
    EXPECT_TRUE(std::holds_alternative<MetadataFile::Pending>(empty.files[0].listing));
}

TEST(MetadataEditor, SearchAndHeadings) {
    // Trims the blanks and lowers the letters once, so the loop need not repeat it for every
    // entry. metadata_entry_matches expects a term prepared this way.
    const std::string gps = lowered_search("  GpS ");
    EXPECT_EQ(gps, "gps");
    const FileMetadata md = sample();
    std::vector<std::string> shown;
    for (const auto& entry : md.entries)
        if (metadata_entry_matches(entry, gps)) shown.push_back(entry.key);
    EXPECT_EQ(shown, (std::vector<std::string>{"GPSLatitude"}));
    // The term is found in the value, not the key, and the match of Ä with ä shows that lowering
    // goes beyond ASCII. An empty term, as on the next line, matches, so a cleared search box
    // hides nothing.
    EXPECT_TRUE(metadata_entry_matches(text_entry(K::File, "Title", "ÄRGER"), lowered_search("ärg")));
    EXPECT_TRUE(metadata_entry_matches(md.entries[0], lowered_search("")));

    // The index is already counted from one and is shown as it is. A name follows after the dot if
    // there is one; the chapter below has none and gets just its number. Groups that do not repeat
    // carry 0 and show no number.
    MetadataGroup track{K::Track, "Video", 1};
    EXPECT_EQ(metadata_group_heading(track, Language::English), "Track 1 · Video");
    EXPECT_EQ(metadata_group_heading({K::Chapter, "", 2}, Language::English), "Chapter 2");
    EXPECT_EQ(metadata_group_heading({K::Gps, "", 0}, Language::English), "Location");
    EXPECT_EQ(metadata_group_heading({K::Exif, "", 0}, Language::English), "Camera");
}

class MetadataJobRun : public test::TempDirTest {
protected:
    void SetUp() override {
        if (!find_in_path("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    }
    // Writes a plain JPEG and then has exiftool add the tags, so the starting state does not
    // depend on the program's own metadata writer. The camera tags, the location, an XMP creator
    // and Orientation 6 are what the later checks look for.
    fs::path photo(const std::string& name) {
        const fs::path p = dir / name;
        test::write_picture(p, ImageFormat::Jpeg);
        test::exiftool_set(p, {"-Make=Acme", "-Model=X1", "-Artist=Jane Roe", "-Orientation=6",
                               "-GPSLatitude=52.5", "-GPSLatitudeRef=N", "-GPSLongitude=13.4",
                               "-GPSLongitudeRef=E", "-XMP-dc:Creator=Jane Roe"});
        return p;
    }
    MetadataEditor opened(std::vector<fs::path> paths) {
        MetadataEditor e(paths, ToolInventory{}, false);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            auto read = read_metadata(ToolInventory{}, paths[i]);
            if (read) e.receive(i, std::move(*read));
            else e.receive(i, std::unexpected(read.error().message()));
            // A failed read is delivered as an error text, the way the editor would get it. This
            // has to be EXPECT and not ASSERT, because a function that returns a value cannot use
            // gtest's fatal assertions.
            EXPECT_TRUE(e.files[i].present()) << paths[i];
        }
        return e;
    }
    // Takes the editor as const, so saving leaves its edits in place and the same editor can be
    // saved again, as the cancel test does.
    EngineResult<fs::path> save(const MetadataEditor& e, const CancelFlag& cancel = no_cancel()) {
        Settings settings;
        const Palette palette{};
        auto job = e.build_job(EditorContext{palette, settings});
        EXPECT_TRUE(job);
        return (*job)->run(cancel, {});
    }
    // Looks for the part anywhere in the key, with case mattering. Keys have the form group:name,
    // so "GPS" also finds a leftover in a group of that name or in a value exiftool derives from
    // the location.
    static bool has_tag_like(const nlohmann::json& tags, std::string_view part) {
        for (const auto& [key, value] : tags.items())
            if (key.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(MetadataJobRun, RemoveCameraDataTakesTheLocationAway) {
    const fs::path p = photo("cam.jpg");
    MetadataEditor e = opened({p});
    e.remove_camera_data();
    auto made = save(e);
    ASSERT_TRUE(made) << made.error().message();
    const auto tags = test::exiftool_tags(*made);
    EXPECT_FALSE(has_tag_like(tags, "GPS")) << tags.dump();
    EXPECT_FALSE(tags.contains("IFD0:Model")) << tags.dump();
    // The fallback 0 makes a missing Orientation fail here as well as a wrong one. The tags are
    // read from the new file, not from the photo that was opened.
    EXPECT_EQ(tags.value("IFD0:Orientation", 0), 6);
}

TEST_F(MetadataJobRun, RemoveAllLeavesOnlyTheOrientation) {
    const fs::path p = photo("all.jpg");
    MetadataEditor e = opened({p});
    e.remove_all_metadata();
    auto made = save(e);
    ASSERT_TRUE(made) << made.error().message();
    const auto tags = test::exiftool_tags(*made);
    for (const auto& [key, value] : tags.items()) {
        // The group is the part before the first colon. SourceFile has no colon, so the whole key
        // would come out as its group; it is let through by its full name below.
        const std::string group = key.substr(0, key.find(':'));
        // What exiftool reports of the file itself and of the picture's coding.
        if (group == "System" || group == "File" || group == "Composite" || group == "ExifTool" ||
            group == "JFIF" || key == "SourceFile")
            continue;
        EXPECT_EQ(key, "IFD0:Orientation") << tags.dump();
    }
    EXPECT_FALSE(has_tag_like(tags, "Creator"));
    // The loop above would also pass if no tag were left at all, so the Orientation itself needs
    // this check.
    EXPECT_EQ(tags.value("IFD0:Orientation", 0), 6);
}

TEST_F(MetadataJobRun, AFileChangedSinceItWasReadIsRefused) {
    const fs::path p = photo("moved.jpg");
    MetadataEditor e = opened({p});
    e.set_value(0, 0, "changed");
    e.remove_entry(0, 1);
    // The file changes after it was read but before it is saved. Writing the edits now would mix
    // them with fields the user never saw, so the job has to refuse.
    test::exiftool_set(p, {"-Artist=Someone Else", "-Software=Other"});
    auto made = save(e);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text, changed_since_read_text(p));
    // The photo must be the sole entry in the folder, so a refusal leaves no half-made output. It
    // also means exiftool_set must not leave a backup copy behind.
    for (const auto& entry : fs::directory_iterator(dir)) EXPECT_EQ(entry.path(), p);
}

TEST_F(MetadataJobRun, TheLastResultIsTheAnswerAndACancelStaysOne) {
    const fs::path a = photo("a.jpg"), b = photo("b.jpg"), c = photo("c.jpg"), d = photo("d.jpg");
    MetadataEditor e = opened({a, b, c, d});
    e.remove_camera_data();
    auto made = save(e);
    ASSERT_TRUE(made) << made.error().message();
    // This job answers with the last file it wrote, unlike CompressBatchJob, which answers with
    // the first. The three others must exist too, so the answer is not a sign that just one was
    // saved.
    EXPECT_EQ(made->filename(), "d (edited).jpg");
    for (const char* name : {"a (edited).jpg", "b (edited).jpg", "c (edited).jpg"})
        EXPECT_TRUE(fs::exists(dir / name)) << name;

    // The flag is set before the run starts, and the editor still holds its changes, so the job
    // has work to do. The result must be told apart from a failure by its kind.
    const CancelFlag cancelled{true};
    made = save(e, cancelled);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, EngineErrorKind::Cancelled);
}

TEST(MetadataJob, NothingToSaveSaysNothingChanged) {
    // An empty list of items is an error with its own text rather than a success, since a success
    // would need a path to answer with and there is none.
    MetadataJob job({}, ToolInventory{});
    auto made = job.run(no_cancel(), {});
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text, "nothing changed");
}

}  // namespace
}  // namespace zk
