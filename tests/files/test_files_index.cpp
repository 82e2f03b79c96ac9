// test_files_index.cpp -- search folders, ".saf" archives, the data index and the game-data check
#include "files_test_util.h"

#include "foundation/ripemd160.h"
#include "foundation/util.h"
#include "platform/vokl.h"

#include <limits.h>
#include <string.h>

#include <vector>

using DataIndex = FileLayerEnv;

// Returns the first entry whose name matches byte for byte; a negative tag accepts whichever tag
// the entry has. It only scans what g_data_index already holds, so the index must have been built
// before the call.
static const DataIndexEntry *entry_named(const char *name, int tag = -1)
{
    for (int i = 0; i < g_data_index.count; i++) {
        const DataIndexEntry *e = (const DataIndexEntry *)grow_array_at(&g_data_index, i);
        if (strcmp(e->name, name) == 0 && (tag < 0 || e->tag == tag)) return e;
    }
    return nullptr;
}

static std::string open_and_read(const char *name)
{
    VFile *f = vfile_open(name, "rb");
    if (!f) return "<none>";
    std::string s = read_all(f);
    vfile_close(f);
    return s;
}

TEST(PathJoin, FoldsSlashesAndBackslashes)
{
    // The parts are joined without adding a separator, so "a" and "b" give "ab". Runs of slashes
    // fold across the seam too: "///" and "//" leave a single "/".
    struct {
        const char *a, *b, *joined;
    } cases[] = {
        {"C:\\x\\\\y", "/z/", "C:/x/y/z/"},
        {"/home//me/", "/Velloran/", "/home/me/Velloran/"},
        {"", "", ""},
        {"a", "b", "ab"},
        {"///", "//", "/"},
    };
    for (auto &c : cases) {
        char *j = files_path_join(c.a, c.b);
        ASSERT_NE(j, nullptr);
        EXPECT_STREQ(j, c.joined) << c.a << " + " << c.b;
        // The joined path is a heap block owned by the caller.
        free(j);
    }
    EXPECT_EQ(files_path_join(nullptr, "x"), nullptr);
    EXPECT_EQ(files_path_join("x", nullptr), nullptr);
}

TEST_F(DataIndex, SearchFoldersFollowTheEnvironment)
{
    EXPECT_EQ(files_search_folder(0), home);
    EXPECT_EQ(files_search_folder(1), data);
    EXPECT_EQ(files_search_folder(2), nullptr);
    EXPECT_EQ(files_search_folder(-1), nullptr);
    EXPECT_EQ(g_search_folder_count, 2);
    // The folders are remembered after their first use, so they must be forgotten before the
    // changed environment can take effect.
    files_shutdown();
    // no XDG_DATA_HOME: the home folder is under HOME; no VL_HOME: the executable's folder
    std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
    // The fixture puts these two variables back when the test ends, but not HOME, which is why
    // HOME is saved and restored by hand.
    unsetenv("XDG_DATA_HOME");
    unsetenv("VL_HOME");
    setenv("HOME", (tmp / "me").c_str(), 1);
    char exe[PATH_MAX] = {0};
    // readlink writes no terminator. The zeroed buffer and the one byte held back keep the path a
    // valid string, which is then cut at its last slash to leave the folder.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    *strrchr(exe, '/') = 0;
    EXPECT_EQ(std::string(files_search_folder(0)), tmp / "me/.local/share/Velloran/");
    EXPECT_EQ(std::string(files_search_folder(1)), std::string(exe) + "/");
    setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(DataIndex, ArchiveMembersAndOffsets)
{
    // four lines, 40 bytes with the "-\n": the first member starts at 40
    std::string header = "012 a//b.txt\n5 second.txt\n3 third/x.y\n-\n";
    // Guards the numbers below: 13 + 13 + 12 + 2 bytes. The leading zero in "012" must not make
    // the size octal, and the doubled slash in "a//b.txt" is folded in the stored name.
    ASSERT_EQ(header.size(), 40u);
    std::string body = "twelve bytes"
                       "fifth"
                       "xyz";
    write_file(data + "pack.saf", header + body);
    ASSERT_EQ(files_build_index(), 1);
    const DataIndexEntry *a = entry_named("a/b.txt");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->offset, 40);
    EXPECT_EQ(a->size, 12);
    EXPECT_EQ(a->tag, 2); // two folders, first archive
    EXPECT_EQ(a->container, data + "pack.saf");
    ASSERT_NE(entry_named("third/x.y"), nullptr);
    // Offsets count from the start of the archive file: 40 + 12 + 5 = 57.
    EXPECT_EQ(entry_named("third/x.y")->offset, 57);
    EXPECT_EQ(open_and_read("@a/b.txt"), "twelve bytes");
    EXPECT_EQ(open_and_read("@second.txt"), "fifth");
    EXPECT_EQ(open_and_read("@third/x.y"), "xyz");
}

TEST_F(DataIndex, MemberReadsStopAtTheMemberEnd)
{
    std::string hundred = random_bytes(100, 11);
    write_file(data + "m.saf", archive({{"hundred", hundred}, {"next", "more data follows"}}));
    VFile *f = vfile_open("@hundred", "rb");
    ASSERT_NE(f, nullptr);
    // Pieces of 33 don't divide 100: after three full reads only one byte is left, so the fourth
    // read would run into "more data follows" if the member's size didn't limit it.
    EXPECT_EQ(read_all(f, 33), hundred);
    EXPECT_EQ(vfile_getc(f), -1);
    // Positions count from the member's start, and a seek works again after the end was reached.
    // From 10, a request for 200 bytes yields the remaining 90.
    EXPECT_EQ(vfile_seek(f, 10), 1);
    char buffer[200];
    EXPECT_EQ(vfile_read(f, buffer, sizeof buffer), 90u);
    EXPECT_EQ(std::string(buffer, 90), hundred.substr(10));
    // Valid positions are 0 to 99 here; the position just past the last byte is refused as well.
    EXPECT_EQ(vfile_seek(f, 100), 0);
    EXPECT_EQ(vfile_seek(f, -1), 0);
    vfile_close(f);
}

// Each broken header drops its whole archive; a refused name drops only its member.
TEST_F(DataIndex, BrokenHeadersAndRefusedNames)
{
    // Where a row starts with the valid line "3 abc.txt", that member must vanish together with
    // the faulty one.
    struct {
        const char *what;
        std::string bytes;
    } broken[] = {
        {"no closing line", "3 abc.txt\nabc"},
        {"a line without a size", "3 abc.txt\nxyz\n-\nabc"},
        {"a signed size", "+3 abc.txt\n-\nabc"},
        {"a size past the end of the file", "3 abc.txt\n900 big\n-\nabc"},
        {"a size beyond any int", "3 abc.txt\n99999999999 huge\n-\nabc"},
        {"a line too long", "3 abc.txt\n1 " + std::string(1100, 'n') + "\n-\nabcd"},
        {"an empty file", ""},
    };
    // The files are named broken0.saf and so on, which lets the loop below recognise their members
    // by the container path.
    for (size_t i = 0; i < sizeof broken / sizeof broken[0]; i++)
        write_file(data + "broken" + std::to_string(i) + ".saf", broken[i].bytes);
    write_file(data + "names.saf", archive({{"../escape", "1"},
                                            {"/absolute", "22"},
                                            {"back\\slash", "333"},
                                            {"drive:x", "4444"},
                                            {"bell\x07", "55555"},
                                            {"good.txt", "good"}}));
    files_build_index();
    for (int i = 0; i < g_data_index.count; i++) {
        const DataIndexEntry *e = (const DataIndexEntry *)grow_array_at(&g_data_index, i);
        // Tags 0 and 1 belong to the two folders, and an archive is itself listed there as a loose
        // file. Only tags from 2 up mark archive members, so only those are forbidden for the
        // broken archives.
        EXPECT_EQ(strstr(e->container, "broken") != nullptr && e->tag >= 2, false)
            << "member " << e->name << " of " << e->container;
        EXPECT_EQ(vfile_data_name_ok(e->name), 1) << e->name;
    }
    EXPECT_EQ(open_and_read("@good.txt"), "good");
}

TEST_F(DataIndex, LookupPrecedence)
{
    // All files are written before the first open, because an index that has been built doesn't
    // pick up files added later. The tags come out as 0 for home, 1 for data, then 2 for datapack,
    // 3 for homepack and 4 for zz.
    write_file(home + "both.txt", "loose in home");
    write_file(home + "homepack.saf", archive({{"both.txt", "member in home"},
                                               {"A.TXT", "upper member"},
                                               {"member.only", "member"}}));
    write_file(data + "both.txt", "loose in data");
    write_file(data + "datapack.saf", archive({{"member.only", "later member"}}));
    write_file(data + "mixed.txt", "loose mixed");
    write_file(home + "zz.saf", archive({{"Mixed.txt", "member mixed"}}));
    EXPECT_EQ(open_and_read("@both.txt"), "loose in home"); // folder 0 first
    EXPECT_EQ(open_and_read("@a.txt"), "upper member");     // letter case ignored in the index
    // archives rank by their names, whatever their folders: datapack before homepack
    EXPECT_EQ(open_and_read("@member.only"), "later member");
    EXPECT_EQ(open_and_read("@mixed.txt"), "loose mixed"); // the folder pass comes first
    EXPECT_EQ(open_and_read("@MIXED.TXT"), "loose mixed"); // a loose file outranks members
}

TEST_F(DataIndex, NamesListAndOrders)
{
    // "b" lies in both folders and "a/c" is both a loose file and a member, yet each is to be
    // listed once. The list is sorted by name, and p.saf appears as a loose file.
    write_file(home + "b", "1");
    write_file(data + "b", "2");
    write_file(data + "a/c", "3");
    write_file(data + "p.saf", archive({{"a/c", "m"}, {"0first", "z"}}));
    char **names = files_list_names();
    ASSERT_NE(names, nullptr);
    std::vector<std::string> listed;
    // The list ends with a null pointer.
    for (char **n = names; *n; n++)
        listed.push_back(*n);
    EXPECT_EQ(listed, (std::vector<std::string>{"0first", "a/c", "b", "p.saf"}));
    // lookup order: tag ascending, then name
    for (int i = 1; i < g_data_index.count; i++) {
        const DataIndexEntry *x = (const DataIndexEntry *)grow_array_at(&g_data_index, i - 1);
        const DataIndexEntry *y = (const DataIndexEntry *)grow_array_at(&g_data_index, i);
        EXPECT_LE(files_index_cmp_tag(x, y), 0) << x->name << " before " << y->name;
    }
    // The two entries are ordered oppositely by the two comparisons: "a" precedes "b" by name, but
    // tag 5 follows tag 1.
    DataIndexEntry e1 = {nullptr, (char *)"a", 0, 0, 5}, e2 = {nullptr, (char *)"b", 0, 0, 1};
    EXPECT_LT(files_index_cmp_name(&e1, &e2), 0);
    EXPECT_GT(files_index_cmp_tag(&e1, &e2), 0);
    // A folder that can't be opened yields 0.
    EXPECT_EQ(files_scan_folder((tmp / "no such folder").c_str(), 1, 0), 0);
}

static std::string hex_digest(const std::string &bytes)
{
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, bytes.data(), bytes.size());
    ripemd160_final(&ctx);
    // Twenty digest bytes make 40 hex digits plus the terminator. Each snprintf writes two digits
    // and a NUL, which the next round overwrites.
    char text[41];
    for (int i = 0; i < 20; i++)
        snprintf(text + 2 * i, 3, "%02X", ctx.digest[i]);
    return text;
}

TEST_F(DataIndex, GameDataFoundByDigest)
{
    // The file is 1.5 MiB, so the digest of its first 1048576 bytes differs from the digest of the
    // whole.
    std::string archive_bytes = random_bytes(1536 * 1024, 12); // only the first MiB counts
    std::string expected = hex_digest(archive_bytes.substr(0, 1048576));
    EXPECT_EQ(files_find_game_data(expected.c_str()), -1); // none anywhere
    // The empty file in folder 0 doesn't match and must not end the search; the result is the
    // number of the folder that holds the match.
    write_file(home + "zzzz.saf", "");                     // zero bytes in folder 0
    write_file(data + "zzzz.saf", archive_bytes);
    EXPECT_EQ(files_find_game_data(expected.c_str()), 1);
    // The digest of all 1.5 MiB matches nothing, which shows that the bytes past the first MiB are
    // left out.
    EXPECT_EQ(files_find_game_data(hex_digest(archive_bytes).c_str()), -1);
    // A file of exactly 1 MiB is enough. Both folders now match, and folder 0 wins.
    write_file(home + "zzzz.saf", archive_bytes.substr(0, 1048576));
    EXPECT_EQ(files_find_game_data(expected.c_str()), 0);
}

// A fresh process, so that this is the run's first log entry.
TEST_F(DataIndex, StartupCheckNamesTheLogInTheHomeFolder)
{
    // In this style the child process runs the test again from its start, so the lines before
    // EXPECT_EXIT take effect in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string log = home + "lastlog.txt";
    // Keeps a value inherited from the surrounding environment out of the test.
    unsetenv("VOKL_LOGFILE");
    // With the home folder gone, the log can only appear there if the folder is made again on the
    // way.
    std::system(("rm -rf '" + home + "'").c_str());
    EXPECT_EXIT(
        {
            files_startup_check(); // the placeholder digest matches nothing here
            vokl_log("hello from the test\n");
            vokl_log_close();
            bool named = read_file(log).find("hello from the test") != std::string::npos;
            std::system(("rm -rf '" + tmp.path + "'").c_str()); // exit skips the destructor
            exit(named ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The folder goes to xdg-open as one argument: no shell ever sees it.
TEST_F(DataIndex, OpenHomeFolderPassesThePathAsOneArgument)
{
    std::string odd = tmp / "x $(touch pwned) 'q\" y";
    setenv("XDG_DATA_HOME", odd.c_str(), 1);
    // Drops the remembered folders so that the new XDG_DATA_HOME is read.
    files_shutdown();
    std::string bin = tmp / "bin", record = tmp / "args";
    write_file(bin + "/xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + record +
                                      ".part'\n/bin/mv '" + record + ".part' '" + record + "'\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
    std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", bin.c_str(), 1);
    files_open_home_folder();
    setenv("PATH", saved_path.c_str(), 1);
    // The script runs in a process of its own, so its record is awaited for up to 1000 rounds of
    // 10 ms, about ten seconds.
    for (int i = 0; i < 1000 && !exists(record); i++)
        usleep(10000);
    // The count of 1 proves that the spaces and quotes didn't split the path. It is passed without
    // the trailing slash that the search folders carry.
    EXPECT_EQ(read_file(record), "1|" + odd + "/Velloran");
    EXPECT_TRUE(exists(odd + "/Velloran"));
    EXPECT_FALSE(exists(tmp / "pwned"));
    EXPECT_FALSE(exists("pwned"));
}
