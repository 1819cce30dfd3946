// What a chosen sector does, with the outside world stood in for: the
// clipboard text, the terminal's folder, editor starts and their failure,
// the remembered folder only when the setting says so, and the dialog's
// answer with the "last-folder" file. The log writes a tab as "\t".
#include <gtest/gtest.h>

#include "tests/support/env.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/overlay/run_choice.hpp"
#include "ui/wheel/rings.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RunChoiceTest : public test::TempDirTest {
protected:
    void SetUp() override {
        env_.set("XDG_STATE_HOME", (dir / "state").string());
        services_.set_clipboard = [this](const std::string& text) -> IoResult<void> {
            clipboard_ = text;
            return {};
        };
        services_.reveal = [this](const fs::path& p) -> IoResult<void> {
            revealed_ = p;
            return {};
        };
        services_.terminal = [this](const fs::path& p) -> IoResult<void> {
            terminal_ = p;
            return std::unexpected(IoError::custom(std::errc::no_such_file_or_directory, "no terminal was found"));
        };
        services_.program = [this]() -> std::optional<fs::path> { return program_; };
        services_.start = [this](const fs::path& program, std::vector<std::string> args) -> IoResult<void> {
            started_.push_back(program.string());
            started_.insert(started_.end(), args.begin(), args.end());
            return {};
        };
    }

    OverlayApp app_for(std::vector<fs::path> files, Ring ring) const {
        OverlayApp app;
        app.settings = default_settings();
        app.files = std::move(files);
        app.rings = build_rings(app.files, app.inventory);
        app.rings.current_ring = std::size_t(ring);
        app.items = wheel_items(app.rings, Language::English);
        return app;
    }
    std::size_t index_of(const OverlayApp& app, std::string_view id) const {
        const RingActions& ring = app.rings.rings[app.current_ring()];
        for (std::size_t i = 0; i < ring.size(); ++i)
            if (ring[i]->id == id) return i;
        ADD_FAILURE() << id << " is not on the ring";
        return 0;
    }
    ChoiceOutcome choose(const OverlayApp& app, std::string_view id) {
        return run_wheel_choice(app, index_of(app, id), services_);
    }
    std::string log() const { return test::read_text(dir / "state/zentaruko/zentaruko.log"); }

    test::EnvGuard env_;
    ChoiceServices services_;
    std::string clipboard_;
    fs::path revealed_, terminal_;
    std::optional<fs::path> program_ = fs::path("/opt/zentaruko/zentaruko");
    std::vector<std::string> started_;
};

TEST_F(RunChoiceTest, CopyPathPutsOnePathALineAndRevealAndTerminalAnswerAtOnce) {
    const fs::path a = test::write_text(dir / "a.png", "a"), b = test::write_text(dir / "b b.png", "b");
    const OverlayApp app = app_for({a, b}, Ring::Actions);
    ChoiceOutcome out = choose(app, "act.copy_path");
    EXPECT_EQ(out.kind, ChoiceOutcome::Kind::Success);
    EXPECT_EQ(out.status_text, PATH_COPIED);
    EXPECT_EQ(clipboard_, a.string() + "\n" + b.string());

    EXPECT_EQ(choose(app, "act.reveal").kind, ChoiceOutcome::Kind::Success);
    EXPECT_EQ(revealed_, a);

    out = choose(app, "act.terminal");
    EXPECT_EQ(out.kind, ChoiceOutcome::Kind::Failure);
    EXPECT_EQ(out.message, "no terminal was found");
    EXPECT_EQ(out.title, SOMETHING_WENT_WRONG);
    EXPECT_EQ(terminal_, dir);
    fs::create_directory(dir / "folder");
    choose(app_for({dir / "folder"}, Ring::Actions), "act.terminal");
    EXPECT_EQ(terminal_, dir / "folder");
}

TEST_F(RunChoiceTest, AnEditorStartsBesideUsOrFailsOnTheCardAndInTheLog) {
    const fs::path a = test::write_text(dir / "a.png", "a");
    const OverlayApp app = app_for({a}, Ring::Tools);
    ChoiceOutcome out = choose(app, "edit.crop");
    EXPECT_EQ(out.kind, ChoiceOutcome::Kind::Close);
    EXPECT_EQ(started_, (std::vector<std::string>{"/opt/zentaruko/zentaruko", "edit", "crop", a.string()}));

    services_.start = [](const fs::path&, std::vector<std::string>) -> IoResult<void> {
        return std::unexpected(IoError::from_errno(EACCES));
    };
    out = choose(app, "edit.crop");
    EXPECT_EQ(out.kind, ChoiceOutcome::Kind::Failure);
    EXPECT_EQ(out.title, SOMETHING_WENT_WRONG);
    const std::string want = "cannot open the editor `crop`: " + IoError::from_errno(EACCES).message();
    EXPECT_EQ(out.message, want);
    EXPECT_NE(log().find("] problem: \teditor: " + want + "\n"), std::string::npos) << log();

    program_.reset();
    EXPECT_EQ(choose(app, "edit.crop").kind, ChoiceOutcome::Kind::Failure);
}

TEST_F(RunChoiceTest, TheOutputFolderIsUsedOnlyWhenTheSettingSaysFolder) {
    const fs::path a = test::write_text(dir / "a.png", "a");
    fs::create_directory(dir / "kept");
    OverlayApp app = app_for({a}, Ring::Actions);
    // A folder stored from an earlier choice, but the output goes next to the file.
    app.settings.output.folder = dir / "kept";
    app.settings.output.location = OutputLocation::NextToSource;
    ChoiceOutcome out = choose(app, "act.copy_to");
    ASSERT_EQ(out.kind, ChoiceOutcome::Kind::Dialog);
    EXPECT_EQ(out.dialog, (DialogRequest{FileActionKind::CopyTo, index_of(app, "act.copy_to")}));

    app.settings.output.location = OutputLocation::Folder;
    out = choose(app, "act.copy_to");
    ASSERT_EQ(out.kind, ChoiceOutcome::Kind::Job);
    ASSERT_TRUE(out.job);
    EXPECT_EQ(out.title, SOMETHING_WENT_WRONG);
    ASSERT_TRUE(out.job->wait_for_end(20s));
    const auto messages = out.job->take_messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().kind, JobMessageKind::Success);
    EXPECT_EQ(test::read_text(dir / "kept/a.png"), "a");
}

TEST_F(RunChoiceTest, TheDialogsAnswerIsRememberedAndStartsTheMove) {
    const fs::path a = test::write_text(dir / "a.png", "a");
    fs::create_directory(dir / "picked");
    const OverlayApp app = app_for({a}, Ring::Actions);
    EXPECT_EQ(read_last_folder(), std::nullopt);
    const DialogRequest request{FileActionKind::MoveTo, index_of(app, "act.move_to")};
    EXPECT_EQ(finish_folder_dialog(app, request, std::nullopt, services_).kind, ChoiceOutcome::Kind::Close);
    EXPECT_EQ(read_last_folder(), std::nullopt);

    const ChoiceOutcome out = finish_folder_dialog(app, request, dir / "picked", services_);
    ASSERT_EQ(out.kind, ChoiceOutcome::Kind::Job);
    ASSERT_TRUE(out.job->wait_for_end(20s));
    EXPECT_EQ(out.job->item(), request.item);
    EXPECT_TRUE(fs::exists(dir / "picked/a.png"));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(read_last_folder(), dir / "picked");
    // Blanks around the remembered folder do not count.
    test::write_text(dir / "state/zentaruko/last-folder", "  /srv/photos \n");
    EXPECT_EQ(read_last_folder(), fs::path("/srv/photos"));
}

TEST_F(RunChoiceTest, AConversionIsAJobWithTheConversionTitle) {
    const fs::path a = test::write_text(dir / "a.png", "a");
    const OverlayApp app = app_for({a}, Ring::Convert);
    services_.engine = [](const Action&, std::span<const fs::path>, const fs::path& out, const ToolInventory&,
                          const CancelFlag&, const ProgressFn&) -> EngineResult<fs::path> {
        return std::unexpected(EngineError::from_io(IoError::from_errno(ENOSPC)));
    };
    const ChoiceOutcome out = choose(app, "img.jpg");
    ASSERT_EQ(out.kind, ChoiceOutcome::Kind::Job);
    EXPECT_EQ(out.title, COULDNT_CONVERT);
    ASSERT_TRUE(out.job->wait_for_end(20s));
    const auto messages = out.job->take_messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().kind, JobMessageKind::Failure);
    EXPECT_EQ(messages.back().message, IoError::from_errno(ENOSPC).message());
    EXPECT_NE(log().find("] problem: \tconvert: "), std::string::npos);
}

}  // namespace
}  // namespace zk
