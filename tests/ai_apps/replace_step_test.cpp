// The replace step of the apps' files as another program and the system see
// it: an app rewriting its file in place while connect runs, a file its
// owner made read-only or that belongs to another user, link cycles, a file
// deleted before the rename, and failures the system reports.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>

#include "core/ai_apps/config_edit.hpp"
#include "core/ai_apps/json_config.hpp"
#include "core/ai_apps/toml_edit.hpp"
#include "platform/io.hpp"
#include "platform/time_stamp.hpp"
#include "tests/ai_apps/ai_home.hpp"
#include "tests/support/process.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

std::string message_of(const ConnectOutcome& o) {
    return connect_failed(o) ? std::get<ConnectFailed>(o).message : std::string();
}

class ReplaceStep : public test::AiHomeTest {
protected:
    fs::path gemini() const { return home / ".gemini" / "settings.json"; }
    fs::path codex() const { return home / ".codex" / "config.toml"; }
    std::size_t backups_of(const fs::path& file) const {
        return names_starting(file.parent_path(), file.filename().string() + BACKUP_INFIX.data()).size();
    }
};

// An app that saves its file the way many do: truncate, then write. Connect
// running at the same moment may read the file empty; it must never leave
// the file holding only our entry.
TEST_F(ReplaceStep, AnAppRewritingItsFileInPlaceNeverLosesItsContent) {
    const std::string theirs = "{\n  \"theme\": \"Dracula\",\n  \"selectedAuthType\": \"oauth\"\n}\n";
    write_text(gemini(), theirs);
    std::atomic<bool> done{false};
    std::thread app([&] {
        for (int round = 0; round < 120; ++round) {
            UniqueFd fd(::open(gemini().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
            if (!fd.valid()) continue;  // between our temporary file and its rename
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            (void)write_all(fd.get(), theirs);
            fd.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
        done = true;
    });
    int written = 0, lost = 0;
    while (!done) {
        auto r = connect_ai_app(AiApp::GeminiCli, dirs, launch);
        if (!std::holds_alternative<ConnectWritten>(r)) continue;
        ++written;
        // Right after our rename, before the app's next save.
        const std::string now = read_text(gemini());
        auto doc = read_json_config(now);
        if (!now.empty() && doc && doc->is_object() && !doc->contains("theme")) ++lost;
    }
    app.join();
    EXPECT_GT(written, 0);
    EXPECT_EQ(lost, 0) << "of " << written << " writes";
}

TEST_F(ReplaceStep, AReadOnlyConfigIsRefusedNamingItsPath) {
    const struct {
        AiApp app;
        fs::path file;
        std::string text;
    } cases[] = {
        {AiApp::GeminiCli, gemini(), "{\"theme\": \"Dracula\"}\n"},
        {AiApp::Codex, codex(), "model = \"o3\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        write_text(c.file, c.text);
        fs::permissions(c.file, fs::perms(0444));
        auto r = connect_ai_app(c.app, dirs, launch);
        ASSERT_TRUE(connect_failed(r));
        EXPECT_EQ(message_of(r), c.file.string() + ": read-only");
        EXPECT_EQ(read_text(c.file), c.text);
        EXPECT_EQ(mode_of(c.file), 0444u);
        EXPECT_EQ(backups_of(c.file), 0u);
        EXPECT_TRUE(names_starting(c.file.parent_path(), "." + c.file.filename().string()).empty());
    }
}

TEST_F(ReplaceStep, RootKeepsTheOwnerOfAnotherUsersFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    write_text(gemini(), "{\"theme\": \"Dracula\"}\n");
    ASSERT_EQ(::chown(gemini().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(gemini().c_str(), 0640), 0);
    auto r = connect_ai_app(AiApp::GeminiCli, dirs, launch);
    ASSERT_TRUE(std::holds_alternative<ConnectWritten>(r)) << message_of(r);
    struct stat st {};
    ASSERT_EQ(::stat(gemini().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(ai_app_has_entry(AiApp::GeminiCli, dirs, launch));
    // Its backup is the user's too.
    auto backups = names_starting(gemini().parent_path(), "settings.json" + std::string(BACKUP_INFIX));
    ASSERT_EQ(backups.size(), 1u);
    ASSERT_EQ(::stat((gemini().parent_path() / backups[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ReplaceStep, ALinkCycleFailsAndLeavesTheLinks) {
    fs::create_directories(home / ".cursor");
    const fs::path file = home / ".cursor" / "mcp.json";
    fs::create_symlink(home / "loop-a", file);
    fs::create_symlink(home / "loop-b", home / "loop-a");
    fs::create_symlink(file, home / "loop-b");
    // Neither read nor written.
    for (auto r : {connect_ai_app(AiApp::Cursor, dirs, launch), write_config_file(file, 0, "{}\n")}) {
        ASSERT_TRUE(connect_failed(r));
        EXPECT_EQ(message_of(r), file.string() + ": Too many levels of symbolic links");
    }
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_TRUE(fs::is_symlink(home / "loop-a"));
    EXPECT_TRUE(fs::is_symlink(home / "loop-b"));
}

TEST_F(ReplaceStep, AFileDeletedBeforeTheRenameIsNotMadeAgain) {
    write_text(gemini(), "{\"theme\": \"Dracula\"}\n");
    int calls = 0;
    set_before_rename_hook([&](const fs::path& p) {
        ++calls;
        fs::remove(p);
    });
    auto r = connect_ai_app(AiApp::GeminiCli, dirs, launch);
    set_before_rename_hook(nullptr);
    ASSERT_TRUE(connect_failed(r));
    EXPECT_EQ(message_of(r), gemini().string() + ": changed meanwhile: another program deleted it");
    EXPECT_EQ(calls, 1) << "not read and written once more";
    EXPECT_FALSE(fs::exists(gemini()));
    EXPECT_TRUE(names_starting(gemini().parent_path(), ".settings.json").empty());
}

TEST_F(ReplaceStep, ABackupThatCannotBeMadeStopsTheWrite) {
    write_text(gemini(), "{\"theme\": \"Dracula\"}\n");
    // Folders where this minute's backups would go.
    const auto now = unix_seconds(std::chrono::system_clock::now());
    for (std::uint64_t t = now - 1; t < now + 60; ++t) fs::create_directories(backup_path_for(gemini(), t));
    auto r = connect_ai_app(AiApp::GeminiCli, dirs, launch);
    ASSERT_TRUE(connect_failed(r));
    EXPECT_TRUE(message_of(r).starts_with(gemini().string() + BACKUP_INFIX.data())) << message_of(r);
    EXPECT_TRUE(message_of(r).ends_with(": Is a directory")) << message_of(r);
    EXPECT_EQ(read_text(gemini()), "{\"theme\": \"Dracula\"}\n");
}

TEST_F(ReplaceStep, WhatTheSystemRefusesIsReportedWithItsOwnText) {
    // A home the user nobody reaches, wherever the test's own folder lies.
    env_.set("TMPDIR", "/tmp");
    test::TempDir open_home("ai-apps-nobody");
    fs::permissions(open_home.path(), fs::perms(0755));
    home = open_home.path() / "home";
    fs::create_directories(home);
    env_.set("HOME", home.string());
    reload();
    // Made by connect, so that a removal from an app that is not there
    // deletes the file: the folder refuses the deletion.
    const fs::path file = home / ".cursor" / "mcp.json";
    ASSERT_TRUE(std::holds_alternative<ConnectWritten>(connect_ai_app(AiApp::Cursor, dirs, launch)));
    auto record = created_record_path();
    ASSERT_TRUE(record && fs::exists(*record));
    fs::permissions(*record, fs::perms(0644));  // the other user reads what connect made
    fs::permissions(file, fs::perms(0666));
    fs::permissions(file.parent_path(), fs::perms(0555));
    const std::string removal = test::as_unprivileged_user([&] {
        auto gone = disconnect_ai_app(AiApp::Cursor, dirs, launch);
        return gone ? std::string("removed") : gone.error();
    });
    EXPECT_EQ(removal, file.string() + ": Permission denied");
    EXPECT_TRUE(fs::exists(file));

    // A writable file in a folder that takes no new file: the temporary
    // file's open fails with the system's text.
    write_text(gemini(), "{}\n");
    fs::permissions(gemini(), fs::perms(0666));
    fs::permissions(gemini().parent_path(), fs::perms(0555));
    const std::string connect = test::as_unprivileged_user([&] { return message_of(write_config_file(gemini(), 0, "{\"a\": 1}\n")); });
    EXPECT_EQ(connect, gemini().string() + ": Permission denied");
    EXPECT_EQ(read_text(gemini()), "{}\n");
    fs::permissions(file.parent_path(), fs::perms(0755));
    fs::permissions(gemini().parent_path(), fs::perms(0755));
}

}  // namespace
}  // namespace zk
