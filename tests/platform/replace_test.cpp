// Replacing a file that is ours to change: through links, with its mode and
// owner, never over a read-only file or over another program's change, and
// never leaving a temporary file behind.
#include "platform/replace.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using test::folder_names;
using test::read_text;
using test::write_text;

struct stat stat_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st;
}
unsigned mode_of(const fs::path& p) { return stat_of(p).st_mode & 07777; }

class ReplaceFile : public test::TempDirTest {
protected:
    void TearDown() override { set_replace_file_hook(nullptr); }

    // Reads, then replaces over what was read.
    ReplaceResult<void> rewrite(const fs::path& p, std::string_view bytes) {
        auto snap = read_for_replace(p);
        if (!snap) return std::unexpected(snap.error());
        return replace_file(p, bytes, {.before = &*snap});
    }
};

TEST_F(ReplaceFile, ModeIsKeptAndANewFileTakesTheCallersMode) {
    const fs::path file = write_text(dir / "settings.toml", "old\n");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(rewrite(file, "new\n"));
    EXPECT_EQ(read_text(file), "new\n");
    EXPECT_EQ(mode_of(file), 0640u);

    const fs::path fresh = dir / "fresh.json";
    auto missing = read_for_replace(fresh);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->existed);
    ASSERT_TRUE(replace_file(fresh, "{}", {.before = &*missing, .new_file_mode = 0600}));
    EXPECT_EQ(read_text(fresh), "{}");
    EXPECT_EQ(mode_of(fresh), 0600u);
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"fresh.json", "settings.toml"}));
}

TEST_F(ReplaceFile, ALinkStaysALinkAndItsTargetIsReplacedInItsOwnFolder) {
    const fs::path dotfiles = dir / "dotfiles";
    const fs::path config = dir / "config";
    write_text(dotfiles / "settings.toml", "old\n");
    ASSERT_EQ(::chmod((dotfiles / "settings.toml").c_str(), 0604), 0);
    fs::create_directories(config);
    // A relative link, read from the link's own folder, to a link.
    fs::create_symlink("../dotfiles/settings.toml", config / "middle.toml");
    fs::create_symlink(config / "middle.toml", config / "settings.toml");
    ASSERT_TRUE(rewrite(config / "settings.toml", "new\n"));
    EXPECT_TRUE(fs::is_symlink(config / "settings.toml"));
    EXPECT_TRUE(fs::is_symlink(config / "middle.toml"));
    EXPECT_EQ(read_text(dotfiles / "settings.toml"), "new\n");
    EXPECT_EQ(mode_of(dotfiles / "settings.toml"), 0604u);
    EXPECT_EQ(folder_names(dotfiles), (std::vector<std::string>{"settings.toml"}));
    EXPECT_EQ(folder_names(config), (std::vector<std::string>{"middle.toml", "settings.toml"}));

    // A link to a missing file makes the file there.
    fs::create_symlink("../dotfiles/new.toml", config / "new.toml");
    ASSERT_TRUE(rewrite(config / "new.toml", "made\n"));
    EXPECT_TRUE(fs::is_symlink(config / "new.toml"));
    EXPECT_EQ(read_text(dotfiles / "new.toml"), "made\n");
}

TEST_F(ReplaceFile, LinkChainsEndAfterTheHopLimit) {
    // A chain of exactly MAX_LINK_HOPS links is followed; one more fails.
    write_text(dir / "end", "x");
    fs::path last = dir / "end";
    for (int i = 0; i < MAX_LINK_HOPS; ++i) {
        const fs::path link = dir / ("hop" + std::to_string(i));
        fs::create_symlink(last, link);
        last = link;
    }
    auto target = link_target_of(last);
    ASSERT_TRUE(target) << target.error().text;
    EXPECT_EQ(*target, dir / "end");
    fs::create_symlink(last, dir / "one-more");
    EXPECT_EQ(link_target_of(dir / "one-more").error().code, std::errc::too_many_symbolic_link_levels);

    fs::create_symlink(dir / "b", dir / "a");
    fs::create_symlink(dir / "a", dir / "b");
    auto cycle = replace_file(dir / "a", "y");
    ASSERT_FALSE(cycle);
    EXPECT_TRUE(cycle.error().message().starts_with((dir / "a").string() + ": ")) << cycle.error().message();
    EXPECT_EQ(read_for_replace(dir / "a").error().message(), (dir / "a").string() + ": Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(dir / "a"));
    EXPECT_TRUE(fs::is_symlink(dir / "b"));
    EXPECT_EQ(check_replaceable(dir / "a").error().message(), cycle.error().message());
}

TEST_F(ReplaceFile, AReadOnlyFileOrOneThatIsNoFileIsRefusedAndLeftAlone) {
    const fs::path file = write_text(dir / "settings.toml", "mine\n");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    auto r = rewrite(file, "ours\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ReplaceError::ReadOnly);
    EXPECT_EQ(r.error().message(), file.string() + ": read-only");
    EXPECT_EQ(read_text(file), "mine\n");
    EXPECT_EQ(mode_of(file), 0444u);

    fs::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (auto [name, reason] : {std::pair{"folder", "Is a directory"}, std::pair{"pipe", "not a regular file"}}) {
        auto read = read_for_replace(dir / name);
        ASSERT_FALSE(read) << name;
        EXPECT_EQ(read.error().message(), (dir / name).string() + ": " + reason);
        auto no = replace_file(dir / name, "x");
        ASSERT_FALSE(no) << name;
        EXPECT_EQ(no.error().message(), (dir / name).string() + ": " + reason);
        EXPECT_EQ(check_replaceable(dir / name).error().message(), no.error().message());
    }
    // What may be replaced, through its link.
    fs::create_symlink(file, dir / "link");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    EXPECT_EQ(check_replaceable(dir / "link").value(), file);
    EXPECT_EQ(check_replaceable(dir / "none").value(), dir / "none");
    fs::remove(dir / "link");
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"folder", "pipe", "settings.toml"}));
}

TEST_F(ReplaceFile, OwnerAndGroupAreKeptWhenRootWritesAnotherUsersFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to another user";
    const fs::path file = write_text(dir / "settings.json", "{}");
    // Owner and group apart, and each alone.
    for (auto [uid, gid] : {std::pair{65534u, 65534u}, std::pair{65534u, 0u}, std::pair{0u, 65534u}}) {
        ASSERT_EQ(::chown(file.c_str(), uid, gid), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        ASSERT_TRUE(rewrite(file, "{\"a\": " + std::to_string(uid + gid) + "}"));
        const struct stat st = stat_of(file);
        EXPECT_EQ(st.st_uid, uid);
        EXPECT_EQ(st.st_gid, gid);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(read_text(file), "{\"a\": " + std::to_string(uid + gid) + "}");
    }
}

TEST_F(ReplaceFile, AnotherProgramsChangeBeforeTheRenameIsKept) {
    const fs::path file = dir / "mcp.json";
    const struct {
        const char* name;
        std::optional<std::string> before;  // none: no file when read
        std::function<void(const fs::path&)> meanwhile;
        ReplaceError::Kind kind;
        std::optional<std::string> after;  // none: no file afterwards
    } cases[] = {
        {"rewritten", "{}", [](const fs::path& p) { write_text(p, "{\"theirs\": 1}"); }, ReplaceError::ChangedMeanwhile,
         "{\"theirs\": 1}"},
        {"deleted", "{}", [](const fs::path& p) { fs::remove(p); }, ReplaceError::DeletedMeanwhile, std::nullopt},
        {"made", std::nullopt, [](const fs::path& p) { write_text(p, "{\"new\": 1}"); }, ReplaceError::ChangedMeanwhile,
         "{\"new\": 1}"},
        // Emptied and still empty: its writer may be about to fill it.
        {"truncated", "", [](const fs::path& p) {
             std::this_thread::sleep_for(std::chrono::milliseconds(20));
             write_text(p, "");
         }, ReplaceError::ChangedMeanwhile, ""},
    };
    for (const auto& c : cases) {
        fs::remove(file);
        if (c.before) write_text(file, *c.before);
        auto snap = read_for_replace(file);
        ASSERT_TRUE(snap) << c.name;
        set_replace_file_hook(c.meanwhile);
        auto r = replace_file(file, "{\"ours\": 1}", {.before = &*snap});
        set_replace_file_hook(nullptr);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind, c.kind) << c.name;
        EXPECT_TRUE(r.error().meanwhile()) << c.name;
        EXPECT_EQ(r.error().message().rfind(file.string() + ": changed meanwhile", 0), 0u) << r.error().message();
        EXPECT_EQ(fs::exists(file), c.after.has_value()) << c.name;
        if (c.after) EXPECT_EQ(read_text(file), *c.after) << c.name;
        EXPECT_EQ(folder_names(dir).size(), c.after ? 1u : 0u) << c.name << ": no temporary file stays";
    }

    // Another thing in its place: the system's word for it.
    write_text(file, "{}");
    auto before = read_for_replace(file);
    set_replace_file_hook([](const fs::path& p) {
        fs::remove(p);
        fs::create_directory(p);
    });
    auto folder = replace_file(file, "{\"ours\": 1}", {.before = &*before});
    set_replace_file_hook(nullptr);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, ReplaceError::Failed);
    EXPECT_EQ(folder.error().message(), file.string() + ": Is a directory");
    EXPECT_EQ(folder_names(dir), std::vector<std::string>{"mcp.json"});
    fs::remove(file);

    // A file deleted after it was read and before the replace began.
    write_text(file, "{}");
    auto snap = read_for_replace(file);
    fs::remove(file);
    auto r = replace_file(file, "{\"ours\": 1}", {.before = &*snap});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ReplaceError::DeletedMeanwhile);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(ReplaceFile, AnEmptyReadOfAFileBeingRewrittenIsReadAgain) {
    const fs::path file = write_text(dir / "settings.json", "{\"user\": 1}\n");
    // Truncated in place and written a little later, as an app saving it does.
    std::atomic<bool> truncated{false};
    std::thread writer([&] {
        FILE* f = std::fopen(file.c_str(), "r+");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(::ftruncate(fileno(f), 0), 0);
        truncated = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        std::fputs("{\"user\": 2}\n", f);
        std::fclose(f);
    });
    while (!truncated) std::this_thread::yield();
    auto snap = read_for_replace(file);
    writer.join();
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->text, "{\"user\": 2}\n");

    // An empty file that nobody touched lately reads as empty.
    const fs::path empty = write_text(dir / "empty.json", "");
    const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, empty.c_str(), old, 0), 0);
    auto e = read_for_replace(empty);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->existed);
    EXPECT_EQ(e->text, "");
    ASSERT_TRUE(replace_file(empty, "{}", {.before = &*e}));
    EXPECT_EQ(read_text(empty), "{}");
}

TEST_F(ReplaceFile, FailuresNameThePathAndLeaveNoTemporaryFile) {
    // The temporary file's name is too long for the folder.
    const fs::path file = write_text(dir / std::string(250, 'n'), "old");
    auto r = replace_file(file, "new");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with(file.string() + ": ")) << r.error().message();
    EXPECT_EQ(read_text(file), "old");
    // A missing folder.
    auto m = replace_file(dir / "missing" / "settings.toml", "x");
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message(), (dir / "missing" / "settings.toml").string() + ": No such file or directory");
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{std::string(250, 'n')}));

    // The temporary file's name, and the next one while a leftover of an
    // earlier run holds it (never written through).
    const fs::path config = write_text(dir / "c.json", "1");
    std::vector<std::string> seen;
    set_replace_file_hook([&](const fs::path&) { seen = folder_names(dir); });
    ASSERT_TRUE(replace_file(config, "2"));
    EXPECT_EQ(seen, (std::vector<std::string>{".c.json.zentaruko-new", "c.json", std::string(250, 'n')}));
    fs::create_symlink(dir / "elsewhere", dir / ".c.json.zentaruko-new");
    ASSERT_TRUE(replace_file(config, "3"));
    EXPECT_EQ(seen, (std::vector<std::string>{".c.json.zentaruko-new", ".c.json.zentaruko-new-2", "c.json",
                                              std::string(250, 'n')}));
    EXPECT_EQ(read_text(config), "3");
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

// A state file: replaced whole, its link replaced rather than followed.
TEST(ReplaceFileAtomically, WholeFilesAndTheirModes) {
    test::TempDir dir;
    const auto target = dir / "state.toml";
    ASSERT_TRUE(replace_file_atomically(target, "first\n", {.mode = 0600}));
    EXPECT_EQ(dir.read("state.toml"), "first\n");
    EXPECT_EQ(mode_of(target), 0600u);
    ASSERT_TRUE(replace_file_atomically(target, "third\n"));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(mode_of(target), 0644u & ~mask);
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"state.toml"}));

    EXPECT_EQ(replace_file_atomically(dir / "missing" / "state.toml", "x").error().code, std::errc::no_such_file_or_directory);
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"state.toml"}));
}

}  // namespace
}  // namespace zk
