/*
 * Packs and unpacks real archives in a private temporary folder and checks three things: the path
 * returned, the exact error or notes, and everything left on disk. Most archives come from the
 * usual command-line tools; damaged or overlapping ones are made by flipping bytes or written out
 * field by field. The fixture provides a root for sources and an `out` folder below it, where
 * archives lie and results land. Since both share `out`, comparing its whole tree after a refusal
 * shows that no partial result or work file stayed behind. ZIPs made by the packer are checked
 * with unzip and in part extracted again.
 */
#include "core/archive/archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

using test::read_text;
using test::run;
using test::write_text;

// Every path below `root`, relative, with "/" after folders.
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> names;
    // The iterator does not go into links to folders, and symlink_status looks at the link itself.
    // A link therefore shows up without a slash, which tells it from a real folder of the same
    // name.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        names.insert(it->symlink_status().type() == fs::file_type::directory ? rel + "/" : rel);
    }
    return names;
}

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(out); }

    // Needs at least two arguments, as both are printed on failure. A failed ASSERT leaves only
    // this helper; the test that called it goes on.
    void tool(const std::vector<std::string>& args, const fs::path& cwd) {
        ASSERT_EQ(run(args, {test::ErrTo::Inherit, true, cwd}).code, 0) << args[0] << " " << args[1];
    }

    // Order matters: members are initialised as declared, and both paths below are built from
    // temp_.
    test::TempDir temp_{"archive"};
    const fs::path root = temp_.path(), out = root / "out";
};

TEST_F(ArchiveTest, KindsNamesAndUniqueResults) {
    write_text(root / "src/a.txt", "alpha");
    write_text(root / "src/b.jpg", "b");
    write_text(root / "pics/a.jpg", "1");
    write_text(root / "pics/b.jpg", "2");
    write_text(root / "site/site-1.0/index.html", "<p>");
    tool({"bsdtar", "-czf", (out / "Report.TAR.GZ").string(), "a.txt"}, root / "src");
    tool({"zip", "-q", (out / "photos.zip").string(), "a.jpg", "b.jpg"}, root / "pics");
    tool({"bsdtar", "-czf", (out / "site.tgz").string(), "site-1.0"}, root / "site");
    tool({"bsdtar", "-cf", (out / "one.tar").string(), "b.jpg"}, root / "src");
    // gzip replaces its input, so it works on a copy. With `-n` no name is stored inside, and the
    // result's name "data" can only come from the archive's file name.
    tool({"cp", (root / "src/a.txt").string(), (root / "data").string()}, root);
    tool({"gzip", "-n", (root / "data").string()}, root);
    fs::rename(root / "data.gz", out / "data.gz");

    struct Case {
        const char* archive;
        const char* result;
    };
    // A lone file comes out as itself, a lone top folder keeps its own name, and several entries
    // get a folder named after the archive. A repeated row relies on the result of the row before
    // it still being there: the second one gets " 2", placed before a file's extension as in "a
    // 2.txt". "Report.TAR.GZ" shows that the extension's case does not matter.
    const Case cases[] = {
        {"Report.TAR.GZ", "a.txt"}, {"Report.TAR.GZ", "a 2.txt"}, {"photos.zip", "photos"},
        {"photos.zip", "photos 2"}, {"site.tgz", "site-1.0"},     {"site.tgz", "site-1.0 2"},
        {"one.tar", "b.jpg"},       {"data.gz", "data"},          {"data.gz", "data 2"},
    };
    for (const auto& c : cases) {
        auto r = extract_archive(out / c.archive, out);
        ASSERT_TRUE(r.has_value()) << c.archive << ": " << r.error().message();
        EXPECT_EQ(*r, out / c.result);
    }
    EXPECT_EQ(read_text(out / "a 2.txt"), "alpha");
    EXPECT_EQ(read_text(out / "data 2"), "alpha");
    EXPECT_EQ(tree(out / "photos 2"), (std::set<std::string>{"a.jpg", "b.jpg"}));
    // The number goes on the top folder itself; the page lies directly in it, not in another
    // site-1.0 inside.
    EXPECT_EQ(tree(out / "site-1.0 2"), (std::set<std::string>{"index.html"}));
    // Extraction builds under a hidden work name, and none may remain once the results are in
    // place.
    for (const auto& e : fs::directory_iterator(out))
        EXPECT_FALSE(e.path().filename().string().starts_with(".zentaruko-")) << e.path();
}

TEST_F(ArchiveTest, RefusedNamesCreateNothing) {
    write_text(out / "x.rar", "Rar!");
    write_text(out / "..gz", "");
    write_text(out / "plain.gz", "not compressed");
    write_text(out / "caf\xE9.zip", "PK");
    struct Case {
        const char* name;
        const char* message;
    };
    // "..gz" without its extension is ".", which cannot name a result. The lone byte E9 is not
    // valid UTF-8. The other two fail on the kind of file and on the content.
    for (const Case& c : {Case{"x.rar", "not an archive Zentaruko can open"}, Case{"..gz", "bad name"},
                         Case{"plain.gz", "not a gzip file"}, Case{"caf\xE9.zip", "bad name"}}) {
        auto r = extract_archive(out / c.name, out);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().message(), c.message);
    }
    EXPECT_EQ(tree(out), (std::set<std::string>{"x.rar", "..gz", "plain.gz", "caf\xE9.zip"}));
}

TEST_F(ArchiveTest, OwnZipExtractsWithUnicodeNames) {
    write_text(root / "Caf\u00E9/men\u00FC.txt", "menu");
    write_text(root / "Caf\u00E9/sub/x.txt", "x");
    // Packed into `root` and extracted into `out`, so the folder's own name is free there and
    // comes back without a number.
    auto zip = compress_to_zip({root / "Caf\u00E9"}, root);
    ASSERT_TRUE(zip.has_value()) << zip.error().message();
    auto r = extract_archive(*zip, out);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(*r, out / "Caf\u00E9");
    EXPECT_EQ(tree(*r), (std::set<std::string>{"men\u00FC.txt", "sub/", "sub/x.txt"}));
    EXPECT_EQ(read_text(*r / "men\u00FC.txt"), "menu");
}

// An archive whose entries are all left out ends like one that has none: an error, and no empty
// folder as a result.
TEST_F(ArchiveTest, EmptyArchivesLeaveNothing) {
    // An end-of-central-directory record and nothing else.
    write_text(out / "empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    fs::create_directories(root / "l");
    fs::create_symlink("/etc/hostname", root / "l/only-link");
    // `-y` stores the link itself; without it zip would follow the link and pack the file it
    // points to.
    tool({"zip", "-q", "-y", (out / "links.zip").string(), "only-link"}, root / "l");
    for (const char* name : {"empty.zip", "links.zip"}) {
        auto r = extract_archive(out / name, out);
        ASSERT_FALSE(r.has_value()) << name;
        EXPECT_EQ(r.error().message(), "the archive is empty");
    }
    EXPECT_EQ(tree(out), (std::set<std::string>{"empty.zip", "links.zip"}));
}

// One TAR and one ZIP are filled with entries that try to write elsewhere, beside ordinary ones.
// The good entries must come out, the others must be named in the notes, and nothing outside the
// result may change.
TEST_F(ArchiveTest, HostileEntriesStayInside) {
    const fs::path src = root / "src", outside = root / "outside";
    fs::create_directories(outside);
    write_text(src / "ok.txt", "ok");
    write_text(src / "esc", "escaped");
    write_text(src / "dot1", "named .");  // stored as "."
    fs::create_directories(src / "dot2");  // a folder stored as "./"
    write_text(src / "suid", "#!/bin/sh\n");
    fs::permissions(src / "suid", static_cast<fs::perms>(04755));
    // The file is written before its folder loses the write right; the other way round, an
    // ordinary user could not create it.
    write_text(src / "ro" / "f", "kept private");
    fs::permissions(src / "ro" / "f", static_cast<fs::perms>(0640));
    fs::permissions(src / "ro", static_cast<fs::perms>(0550));
    fs::create_symlink(outside, src / "link");
    ASSERT_EQ(::mkfifo((src / "fifo").c_str(), 0644), 0);
    write_text(root / "victim", "victim");
    // A second name for the same file: if extraction wrote through such a link, the change would
    // show in `victim`.
    ASSERT_EQ(::link((root / "victim").c_str(), (src / "hard").c_str()), 0);
    // Meant to follow the entry `link`, which points at the outside folder. An extractor that
    // created the link first would then write `pwned` through it.
    write_text(root / "second/link/pwned", "through the link");
    write_text(root / "abs", "absolute");
    tool({"bsdtar", "-cf", (root / "second.tar").string(), "link/pwned"}, root / "second");

    const std::string victim = (root / "victim").string(), abs = (root / "abs").string();
    // The order is part of the test. `link` comes before the entries copied in from second.tar by
    // "@", and `victim` before `hard`, so that the TAR stores the latter as a link to an absolute
    // path.
    const std::vector<std::string> members = {"ok.txt", "dot1", "dot2", "ro", "link", "esc", "fifo", "suid", "@../second.tar", victim, "hard", abs};
    // `-P` keeps absolute names and "..", which bsdtar would otherwise refuse or strip. Each `-s`
    // renames on the way in, with commas as separators: `esc` is stored as `../esc`.
    std::vector<std::string> tar_args = {"bsdtar", "-cPf", (out / "evil.tar").string(), "-s", ",^esc$,../esc,",
                                         "-s", ",^dot1$,.,", "-s", ",^dot2$,./,"};
    tar_args.insert(tar_args.end(), members.begin(), members.end());
    tool(tar_args, src);
    std::vector<std::string> zip_args = {"bsdtar", "--format", "zip", "-cPf", (out / "evil.zip").string(),
                                         "-s", ",^esc$,../esc,", "-s", ",^dot1$,.,", "-s", ",^dot2$,./,"};
    for (const auto& m : members)
        if (m != "fifo") zip_args.push_back(m);  // ZIP cannot hold one
    tool(zip_args, src);
    fs::remove(src / "fifo");
    ASSERT_EQ(::link(victim.c_str(), (root / "victim-count").c_str()), 0);  // nlink is now 3

    for (const char* name : {"evil.tar", "evil.zip"}) {
        SCOPED_TRACE(name);
        // With both helper names gone, `victim` has one name left. If extraction made another hard
        // link to it, the count checked below would be 2. In the second round there is nothing
        // left to remove, which is no error.
        fs::remove(root / "victim-count");
        fs::remove(src / "hard");
        std::vector<std::string> notes;
        auto r = extract_archive(out / name, out, {}, &notes);
        ASSERT_TRUE(r.has_value()) << r.error().message();
        const fs::path result = *r;
        EXPECT_EQ(result.parent_path(), out);
        // `link/` is here a real folder, made for the file below it, because the link of that name
        // was left out.
        std::set<std::string> expected = {"ok.txt", "ro/", "ro/f", "suid", "link/", "link/pwned"};
        const bool zip = std::string(name) == "evil.zip";
        if (zip) expected.insert("hard");  // ZIP has no hard links
        EXPECT_EQ(tree(result), expected);
        // What was left out is said, in the archive's order; "." and "./"
        // name the folder itself and go without a word.
        std::vector<std::string> said = {
            "left out 3 entries that point outside the folder: ../esc, " + victim + ", " + abs,
            zip ? "left out 1 link: link" : "left out 2 links: link, hard"};
        if (!zip) said.push_back("left out 1 entry that is neither a file nor a folder: fifo");
        EXPECT_EQ(notes, said);
        EXPECT_FALSE(fs::is_symlink(result / "link"));
        // The set-user-ID bit planted with mode 04755 must be dropped, leaving 0755.
        EXPECT_EQ(fs::status(result / "suid").permissions() & (fs::perms::set_uid | fs::perms::set_gid),
                  fs::perms::none);
        // A file keeps its own bits; a folder stays open to its owner.
        EXPECT_EQ(fs::status(result / "suid").permissions(), static_cast<fs::perms>(0755));
        EXPECT_EQ(fs::status(result / "ro" / "f").permissions(), static_cast<fs::perms>(0640));
        // Stored as 0550; the owner's write right is added, so the folder can be filled and later
        // deleted.
        EXPECT_EQ(fs::status(result / "ro").permissions(), static_cast<fs::perms>(0750));
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_EQ(read_text(root / "victim"), "victim");
        EXPECT_EQ(fs::hard_link_count(root / "victim"), 1u);
        EXPECT_EQ(read_text(root / "abs"), "absolute");
        // "../esc" would land in one of these two places, depending on whether it was resolved
        // from the result folder or from `out`.
        EXPECT_FALSE(fs::exists(out / "esc"));
        EXPECT_FALSE(fs::exists(root / "esc"));
        fs::remove_all(result);
    }
}

// Names that climb out ("a/../../y") are left out and said; one that climbs
// and comes back ("a/../b.txt") lands where it points. A part longer than
// the file system allows gets a shorter name of its own, the same for every
// entry below a shortened folder, and the rest is extracted.
TEST_F(ArchiveTest, ClimbingAndOverlongNames) {
    const fs::path src = root / "src";
    // Each file's content is its own original name, so a renamed file can still be recognised
    // after extraction.
    for (const char* f : {"ok.txt", "b.txt", "y", "long.txt", "d/1.txt", "d/2.txt"}) write_text(src / f, f);
    const std::string long_file(300, 'a'), long_folder(260, 'b');
    // The pattern for `d` has no end mark, so it renames the folder and the start of the path of
    // both files in it.
    const std::vector<std::string> renames = {"-s", ",^b.txt$,a/../b.txt,", "-s", ",^y$,a/../../y,",
                                              "-s", ",^long.txt$," + long_file + ".txt,", "-s", ",^d,"+ long_folder + ","};
    for (const std::string format : {"pax", "zip"}) {
        SCOPED_TRACE(format);
        std::vector<std::string> args = {"bsdtar", "--format", format, "-cf", (out / ("names." + format)).string()};
        args.insert(args.end(), renames.begin(), renames.end());
        for (const char* m : {"ok.txt", "b.txt", "y", "long.txt", "d"}) args.push_back(m);
        tool(args, src);
        const fs::path archive = out / (format == "zip" ? "names.zip" : "names.tar");
        // The extension has to be one the extractor knows, so the pax archive is given the name of
        // a TAR.
        if (format == "pax") fs::rename(out / "names.pax", archive);
        std::vector<std::string> notes;
        auto r = extract_archive(archive, out, {}, &notes);
        ASSERT_TRUE(r.has_value()) << r.error().message();
        // Both fill 255 bytes, the usual limit for one name: 249 + 2 for " 1" + 4 for ".txt", and
        // 253 + 2. The extension is kept and the number goes before it.
        const std::string short_file = std::string(249, 'a') + " 1.txt", short_folder = std::string(253, 'b') + " 1";
        EXPECT_EQ(tree(*r), (std::set<std::string>{"ok.txt", "b.txt", short_file, short_folder + "/",
                                                   short_folder + "/1.txt", short_folder + "/2.txt"}));
        EXPECT_EQ(read_text(*r / short_folder / "2.txt"), "d/2.txt");
        // The long folder is part of three entries but counts once, so the note speaks of two
        // names.
        EXPECT_EQ(notes, (std::vector<std::string>{
                             "left out 1 entry that points outside the folder: a/../../y",
                             "shortened 2 names too long for the file system: " + long_file + ".txt -> " + short_file +
                                 ", " + long_folder + " -> " + short_folder}));
        EXPECT_FALSE(fs::exists(root / "y"));
        fs::remove_all(*r);
        fs::remove(archive);
    }
}

// A named pipe is no archive: refused at once, not read (nothing here
// would ever write to it).
TEST_F(ArchiveTest, NamedPipeIsRefusedAtOnce) {
    // The name is that of a TAR, so the refusal has to come from the type of the file, not from
    // its extension.
    ASSERT_EQ(::mkfifo((out / "pipe.tar").c_str(), 0644), 0);
    auto r = extract_archive(out / "pipe.tar", out);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "not a regular file");
    EXPECT_EQ(tree(out), std::set<std::string>{"pipe.tar"});
}

TEST_F(ArchiveTest, CapsStopAndLeaveNothing) {
    // 32 MiB of zeros packs into a few kilobytes.
    {
        UniqueFd fd(::open((root / "big").c_str(), O_WRONLY | O_CREAT, 0644));
        // Stretching an empty file gives zeros without writing them.
        ASSERT_EQ(::ftruncate(fd.get(), 32 << 20), 0);
    }
    // Data at both ends of a 32 MiB hole, stored as a GNU sparse entry.
    {
        UniqueFd fd(::open((root / "holes").c_str(), O_WRONLY | O_CREAT, 0644));
        ASSERT_EQ(::pwrite(fd.get(), "x", 1, 0), 1);
        ASSERT_EQ(::pwrite(fd.get(), "y", 1, (32 << 20) - 1), 1);
    }
    // `-S` stores the two bytes and a map of the hole. The archive is tiny, yet the entry's full
    // 32 MiB must count against the cap.
    tool({"tar", "-cSf", (out / "holes.tar").string(), "holes"}, root);
    for (int i = 0; i < 5; ++i) write_text(root / "many" / std::to_string(i), "x");
    tool({"zip", "-q", (out / "bomb.zip").string(), "big"}, root);
    tool({"bsdtar", "-czf", (out / "bomb.tar.gz").string(), "big"}, root);
    tool({"gzip", "-k", "-1", (root / "big").string()}, root);
    fs::rename(root / "big.gz", out / "bomb.gz");
    tool({"zip", "-q", "-r", (out / "many.zip").string(), "many"}, root);

    // 1 << 20 is the 1048576 named in the message. The entry cap is set far out of reach, so only
    // the bytes can stop these.
    const ExtractLimits small{1 << 20, 1'000'000};
    for (const char* name : {"bomb.zip", "bomb.tar.gz", "bomb.gz", "holes.tar"}) {
        auto r = extract_archive(out / name, out, small);
        ASSERT_FALSE(r.has_value()) << name;
        EXPECT_EQ(r.error().message(), "the archive unpacks to more than 1048576 bytes; extraction was stopped");
    }
    // The folder itself is an entry: five files and `many/` make six, over the four allowed.
    auto r = extract_archive(out / "many.zip", out, ExtractLimits{1 << 20, 4});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "the archive has more than 4 entries; extraction was stopped");
    EXPECT_EQ(tree(out), (std::set<std::string>{"bomb.zip", "bomb.tar.gz", "bomb.gz", "holes.tar", "many.zip"}));
    // Each cap holds exactly at its edge: one byte or one entry more is refused.
    struct Edge {
        const char* name;
        ExtractLimits limits;
        bool extracts;
    };
    // The sizes are exact: 32 << 20 bytes pass and one less is refused. many.zip holds five
    // one-byte files and a folder, so it needs 5 bytes and 6 entries, and lowering either by one
    // stops it. The ratio settings keep their defaults, and these tightly packed files pass them.
    const Edge edges[] = {
        {"bomb.zip", {32 << 20, 10}, true},      {"bomb.zip", {(32 << 20) - 1, 10}, false},
        {"bomb.tar.gz", {32 << 20, 10}, true},   {"bomb.tar.gz", {(32 << 20) - 1, 10}, false},
        {"bomb.gz", {32 << 20, 10}, true},       {"bomb.gz", {(32 << 20) - 1, 10}, false},
        {"holes.tar", {32 << 20, 10}, true},     {"holes.tar", {(32 << 20) - 1, 10}, false},
        {"many.zip", {5, 6}, true},              {"many.zip", {4, 6}, false},
        {"many.zip", {1 << 20, 5}, false},
    };
    for (const auto& [name, limits, extracts] : edges) {
        auto e = extract_archive(out / name, out, limits);
        EXPECT_EQ(e.has_value(), extracts) << name << " " << limits.max_bytes << " " << limits.max_entries;
        // Three of the archives unpack to the same name `big`, and the tree check after the loop
        // expects only the archives, so each result is removed at once.
        if (e) fs::remove_all(*e);
    }
    EXPECT_EQ(tree(out), (std::set<std::string>{"bomb.zip", "bomb.tar.gz", "bomb.gz", "holes.tar", "many.zip"}));
}

// The CRC-32 that ZIP uses, one bit at a time. 0u - (c & 1u) is all ones when the lowest bit is
// set and zero when not, so the polynomial is mixed in only for a set bit, without a branch.
std::uint32_t crc_of(std::string_view data) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Lowest byte first, as ZIP stores its numbers: 0x04034b50 in 4 bytes becomes 50 4B 03 04, which
// begins with "PK".
void put(std::string& s, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A stored ZIP whose central directory lists `names`, all pointing at the
// one local entry at offset 0. Stray ZIP64 fields give every entry a place
// of its own, but count only for fields set to 0xFFFFFFFF; with OffsetOnly
// the later entries' offsets are set so and given in ZIP64 fields.
enum class Zip64 { None, Stray, OffsetOnly };
// `names` must not be empty, since the first one also names the local entry. The checksum and
// sizes are true, so a refusal cannot come from them.
std::string overlapping_zip(std::string_view data, const std::vector<std::string>& names, Zip64 zip64 = Zip64::None) {
    const std::uint32_t crc = crc_of(data);
    std::string z;
    put(z, 0x04034b50, 4), put(z, 20, 2), put(z, 0, 2), put(z, 0, 2), put(z, 0, 4), put(z, crc, 4);
    put(z, data.size(), 4), put(z, data.size(), 4), put(z, names[0].size(), 2), put(z, 0, 2);
    z += names[0];
    z += data;
    const std::size_t cd = z.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& n = names[i];
        put(z, 0x02014b50, 4), put(z, 20, 2), put(z, 20, 2), put(z, 0, 2), put(z, 0, 2), put(z, 0, 4), put(z, crc, 4);
        const bool offset64 = zip64 == Zip64::OffsetOnly && i > 0;
        // Has to match the bytes written after the name below. Stray is a 4-byte head and three
        // 8-byte values, 28 in all; a lone offset is 4 + 8 = 12.
        const int extra = zip64 == Zip64::Stray ? 28 : offset64 ? 12 : 0;
        put(z, data.size(), 4), put(z, data.size(), 4), put(z, n.size(), 2), put(z, extra, 2), put(z, 0, 2);
        put(z, 0, 2), put(z, 0, 2), put(z, 0, 4), put(z, offset64 ? 0xFFFFFFFF : 0, 4);
        z += n;
        // The claimed offsets are 1000 apart, so a reader that trusted this field would see no
        // overlap. The plain offset is 0 and not 0xFFFFFFFF, so it stays the one that counts.
        if (zip64 == Zip64::Stray) put(z, 1, 2), put(z, 24, 2), put(z, 1, 8), put(z, 1, 8), put(z, 1000 * i, 8);
        // Here the plain offset is 0xFFFFFFFF, so the real one must be taken from this field. It
        // is 0 again, and the overlap appears only to a reader that does so.
        if (offset64) put(z, 1, 2), put(z, 8, 2), put(z, 0, 8);
    }
    put(z, 0x06054b50, 4), put(z, 0, 2), put(z, 0, 2), put(z, names.size(), 2), put(z, names.size(), 2);
    put(z, z.size() - cd, 4), put(z, cd, 4), put(z, 0, 2);
    return z;
}

TEST_F(ArchiveTest, DamagedAndOverlappingArchivesFailAndLeaveNothing) {
    write_text(root / "src/hello.txt", std::string(2000, 'h') + "hello world");
    // `-0` stores without packing, so the text stands in the archive as it is and can be found and
    // damaged in place.
    tool({"zip", "-q", "-0", (root / "stored.zip").string(), "hello.txt"}, root / "src");
    tool({"bsdtar", "-czf", (root / "t.tar.gz").string(), "hello.txt"}, root / "src");
    tool({"cp", (root / "src/hello.txt").string(), (root / "h").string()}, root);
    tool({"gzip", "-n", (root / "h").string()}, root);
    const std::string zip = read_text(root / "stored.zip"), gz = read_text(root / "h.gz"), tgz = read_text(root / "t.tar.gz");

    struct Case {
        std::string name, bytes, message;
    };
    // Works on its own copy, so the good bytes stay usable. XOR with a value other than zero
    // always changes the byte.
    auto flipped = [](std::string s, std::size_t at) {
        s[at] = static_cast<char>(s[at] ^ 0x5A);
        return s;
    };
    const std::string bad = "the archive is damaged: a checksum or length does not match";
    // A gzip file ends in four bytes of checksum and four of length. Counting from the end, 8 and
    // 6 fall in the checksum and 3 in the length. The ZIP case flips a byte of the stored text;
    // its empty message means that any error will do.
    const Case cases[] = {
        {"crc.zip", flipped(zip, zip.find("hello world")), ""},
        {"crc.gz", flipped(gz, gz.size() - 8), bad},
        {"length.gz", flipped(gz, gz.size() - 3), bad},
        {"crc.tar.gz", flipped(tgz, tgz.size() - 6), bad},
        {"overlap.zip", overlapping_zip("data", {"a", "b", "c"}), "the archive is damaged: its entries overlap"},
        {"stray64.zip", overlapping_zip("data", {"a", "b"}, Zip64::Stray), "the archive is damaged: its entries overlap"},
        {"overlap64.zip", overlapping_zip("data", {"a", "b"}, Zip64::OffsetOnly),
         "the archive is damaged: its entries overlap"},
    };
    for (const auto& c : cases) {
        write_text(out / c.name, c.bytes);
        auto r = extract_archive(out / c.name, out);
        ASSERT_FALSE(r.has_value()) << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(r.error().message(), c.message) << c.name;
        }
        EXPECT_EQ(tree(out), std::set<std::string>{c.name}) << c.name;
        // Removed each time so that the next tree check sees one archive alone.
        fs::remove(out / c.name);
    }
    // The undamaged ones extract.
    write_text(out / "h.gz", gz);
    // The same bytes without a flip are accepted, so the refusals above come from the damage and
    // not from how the file was made.
    EXPECT_TRUE(extract_archive(out / "h.gz", out).has_value());
}

TEST_F(ArchiveTest, UnreadableEntriesStayUsableByTheirOwner) {
    write_text(root / "src/locked.txt", "locked");
    // The entry is stored with no rights at all. Taken over as it is, an ordinary user could not
    // open their own extracted file.
    tool({"tar", "--mode=0000", "-czf", (out / "zero.tar.gz").string(), "locked.txt"}, root / "src");
    auto r = extract_archive(out / "zero.tar.gz", out);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    const auto perms = fs::status(*r).permissions();
    EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
    EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(read_text(*r), "locked");
}

TEST_F(ArchiveTest, WriteErrorsNameTheEntryNotTheWorkFolder) {
    // A file "x", then "x/y.txt" that needs "x" to be a folder.
    write_text(root / "src/x", "a");
    write_text(root / "src/d/y.txt", "b");
    // The rename turns `d/y.txt` into `x/y.txt` after `x` has been stored as a file, so the second
    // entry cannot be created.
    tool({"bsdtar", "-cf", (out / "clash.tar").string(), "-s", ",^d/,x/,", "x", "d/y.txt"}, root / "src");
    auto r = extract_archive(out / "clash.tar", out);
    ASSERT_FALSE(r.has_value());
    // The system's error is about a path in the hidden work folder, which means nothing to the
    // user. The message must give the entry's name in the archive instead.
    EXPECT_EQ(r.error().message().find(".zentaruko-"), std::string::npos) << r.error().message();
    EXPECT_NE(r.error().message().find("x/y.txt"), std::string::npos) << r.error().message();
    EXPECT_EQ(tree(out), std::set<std::string>{"clash.tar"});
}

// Zeros shrink roughly a thousandfold, so 8 MiB pack into some kilobytes and break the limit of
// 100 times the archive's size. The limit applies only past ratio_floor, here lowered to 1 MiB;
// the other limits keep their defaults. With the default floor the same archive extracts.
TEST_F(ArchiveTest, PackingRatioStopsAndSaysWhy) {
    {
        UniqueFd fd(::open((root / "zeros").c_str(), O_WRONLY | O_CREAT, 0644));
        ASSERT_EQ(::ftruncate(fd.get(), 8 << 20), 0);
    }
    tool({"zip", "-q", (out / "zeros.zip").string(), "zeros"}, root);
    ExtractLimits strict;
    strict.ratio_floor = 1 << 20;
    auto r = extract_archive(out / "zeros.zip", out, strict);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "the archive unpacks to more than 100 times its size; extraction was stopped");
    EXPECT_EQ(tree(out), std::set<std::string>{"zeros.zip"});
    EXPECT_TRUE(extract_archive(out / "zeros.zip", out).has_value()) << "below the default floor";
}

// `-Z1` prints one name to a line in the archive's order, so comparing the vector also checks the
// order of the entries.
std::vector<std::string> zip_names(const fs::path& zip) {
    auto r = run({"unzip", "-Z1", zip.string()});
    std::vector<std::string> names;
    for (size_t start = 0, nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
        names.push_back(r.out.substr(start, nl - start));
    return names;
}

TEST_F(ArchiveTest, ZipOfFolderSkipsItselfLinksAndWorkFiles) {
    const fs::path trip = root / "Trip";
    write_text(trip / "a.jpg", "jpeg");
    write_text(trip / "days/b.png", "png");
    // Looks like a work file left behind by an earlier run: it must be kept out of the ZIP, but it
    // is not deleted.
    write_text(trip / ".zentaruko-zip-1-1", "work");
    fs::create_directories(root / "elsewhere");
    write_text(root / "elsewhere/secret.txt", "s");
    fs::create_directory_symlink(root / "elsewhere", trip / "linked");
    fs::create_symlink(root / "missing", trip / "dangling");
    // A link to a file is followed, so `c.jpg` is packed as a file. Links to folders, links to
    // nothing and the pipe are skipped.
    fs::create_symlink(trip / "a.jpg", trip / "c.jpg");
    ASSERT_EQ(::mkfifo((trip / "pipe").c_str(), 0644), 0);

    // The empty last part leaves a trailing slash on the path, and the name must still come out as
    // "Trip". The ZIP is written into the very folder being packed, so it has to leave itself out.
    auto first = compress_to_zip({trip / ""}, trip);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_EQ(*first, trip / "Trip.zip");
    EXPECT_EQ(run({"unzip", "-tq", first->string()}).code, 0);
    EXPECT_EQ(zip_names(*first), (std::vector<std::string>{"Trip/", "Trip/a.jpg", "Trip/c.jpg", "Trip/days/",
                                                           "Trip/days/b.png"}));

    // By now the first ZIP is an ordinary file of the folder and belongs in the second; only the
    // one being written is skipped.
    auto second = compress_to_zip({trip}, trip);
    ASSERT_TRUE(second.has_value()) << second.error().message();
    EXPECT_EQ(*second, trip / "Trip 2.zip");
    auto names = zip_names(*second);
    EXPECT_NE(std::find(names.begin(), names.end(), "Trip/Trip.zip"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Trip/Trip 2.zip"), names.end());
    // The planted work file is excepted; any other of that pattern would be one the packer forgot.
    for (const auto& e : fs::directory_iterator(trip))
        EXPECT_FALSE(e.path().filename().string().starts_with(".zentaruko-zip-") &&
                     e.path().filename() != ".zentaruko-zip-1-1")
            << e.path();

    // Inputs that are all skipped still give a valid, empty ZIP.
    auto empty = compress_to_zip({trip / "linked", trip / "pipe"}, out);
    ASSERT_TRUE(empty.has_value()) << empty.error().message();
    // Named after the first input, although that input was skipped.
    EXPECT_EQ(*empty, out / "linked.zip");
    EXPECT_EQ(read_text(*empty), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    auto unpacked = extract_archive(*empty, out);
    ASSERT_FALSE(unpacked.has_value());
    EXPECT_EQ(unpacked.error().message(), "the archive is empty");
    EXPECT_EQ(tree(out), (std::set<std::string>{"linked.zip"}));
}

TEST_F(ArchiveTest, ZipStoresCompressedKindsAndNamesAfterFirstInput) {
    write_text(root / "song.mp3", std::string(4000, 'a'));
    write_text(root / "notes.txt", std::string(4000, 'a'));
    // Both files hold the same 4000 letters, so stored against deflated can only follow from the
    // kind of file, not from how well it packs.
    auto r = compress_to_zip({root / "song.mp3", root / "notes.txt"}, out);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(*r, out / "song.zip");
    auto v = run({"unzip", "-v", r->string()});
    EXPECT_NE(v.out.find("4000  Stored     4000"), std::string::npos) << v.out;
    EXPECT_NE(v.out.find("4000  Defl:N"), std::string::npos) << v.out;

    auto none = compress_to_zip({}, out);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(), "nothing to compress");
    // One missing input fails the whole call, even though the first could have been packed.
    auto missing = compress_to_zip({root / "song.mp3", root / "gone.txt"}, out);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(tree(out), (std::set<std::string>{"song.zip"}));  // no placeholder, no work file
}

// Sets the time zone for one scope. TZ belongs to the whole process, so without the restore later
// tests would run in this zone.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* tz) {
        // Copied into a string, because the pointer from getenv may no longer hold once setenv has
        // changed the variable.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ZoneGuard() {
        if (saved_) ::setenv("TZ", saved_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty means TZ was not set at all. It is then removed again, since an unset TZ and an empty
    // one select different zones.
    std::optional<std::string> saved_;
};

void set_mtime(const fs::path& p, std::time_t t) {
    // Sets access and modification time alike, to the full second.
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST_F(ArchiveTest, ZipTimesAreLocalWithUtcField) {
    // POSIX counts hours west of UTC, so the minus sign means nine hours ahead.
    ZoneGuard zone("JST-9");  // UTC+9 without any time-zone files
    write_text(root / "t/late.txt", "late");
    write_text(root / "t/old.txt", "old");
    set_mtime(root / "t/late.txt", 1623789297);  // 2021-06-15 20:34:57 UTC
    set_mtime(root / "t/old.txt", 173000000);    // 1975-06-25
    auto r = compress_to_zip({root / "t/late.txt", root / "t/old.txt"}, out);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(run({"unzip", "-tq", r->string()}).code, 0);

    auto listing = run({"unzip", "-l", r->string()});
    // 20:34 UTC plus nine hours is 05:34 on the next day. The 1975 file lies before 1980, where
    // DOS dates begin, and gets the earliest one.
    EXPECT_NE(listing.out.find("2021-06-16 05:34   late.txt"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("1980-01-01 00:00   old.txt"), std::string::npos) << listing.out;

    auto details = run({"unzip", "-Z", "-v", r->string()});
    const std::string& d = details.out;
    // DOS times hold steps of two seconds, so second 57 becomes 56. The UTC field checked next
    // keeps the exact 57.
    EXPECT_NE(d.find("(DOS date/time):          2021 Jun 16 05:34:56"), std::string::npos) << d;
    EXPECT_NE(d.find("(UT extra field modtime): 2021 Jun 15 20:34:57 UTC"), std::string::npos) << d;
    EXPECT_NE(d.find("(DOS date/time):          1980 Jan 1 00:00:00"), std::string::npos) << d;
    // Only the in-range entry carries the UTC field, in its local and central header.
    size_t ut = 0;
    for (size_t at = 0; (at = d.find("UT extra field modtime): ", at)) != std::string::npos; ++at) ++ut;
    EXPECT_EQ(ut, 2u);
}

}  // namespace
}  // namespace zk
