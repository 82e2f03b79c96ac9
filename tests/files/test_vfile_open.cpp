// test_vfile_open.cpp -- opening by name, the safe save, numbered backups, rename, name checks
#include "files_test_util.h"

#include <signal.h>
#include <sys/resource.h>

#include <dirent.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using OpenByName = FileLayerEnv;

// Files in folder whose names contain "~tmp": what a save leaves behind when it goes wrong.
static int temp_files_in(const std::string &folder)
{
    int n = 0;
    DIR *dir = opendir(folder.c_str());
    if (!dir) return 0;
    for (struct dirent *d; (d = readdir(dir));)
        n += strstr(d->d_name, "~tmp") != nullptr;
    closedir(dir);
    return n;
}

TEST_F(OpenByName, SaveReplacesTheFileOnlyAtTheClose)
{
    write_file(home + "saves/a.txt", "old contents\n");
    VFile *f = vfile_open("@saves/a.txt", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vfile_printf(f, "new %d\n", 2), 6);
    EXPECT_EQ(read_file(home + "saves/a.txt"), "old contents\n"); // untouched until the close
    EXPECT_EQ(vfile_close(f), 1);
    EXPECT_EQ(read_file(home + "saves/a.txt"), "new 2\n");
    EXPECT_EQ(temp_files_in(home + "saves"), 0);
}

TEST_F(OpenByName, WritingCreatesTheFolders)
{
    VFile *f = vfile_open("@demos/deep/a", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vfile_write(f, "abc", 3), 3u);
    EXPECT_EQ(vfile_close(f), 1);
    EXPECT_EQ(read_file(home + "demos/deep/a"), "abc");
    EXPECT_FALSE(exists(data + "demos"));
}

// A save that cannot be written completely (the file-size limit makes the flush fail) is
// reported and leaves the old file whole.
TEST_F(OpenByName, FailedSaveKeepsTheOldFile)
{
    std::string old(10000, 'o');
    write_file(home + "big.bin", old);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    VFile *f = vfile_open("@big.bin", "wb");
    ASSERT_NE(f, nullptr);
    std::string block = random_bytes(50000, 9);
    vfile_write(f, block.data(), block.size());
    int closed = vfile_close(f);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(read_file(home + "big.bin"), old);
    EXPECT_EQ(temp_files_in(home), 0);
}

TEST_F(OpenByName, SaveIntoAFolderThatCannotExist)
{
    write_file(home + "plainfile", "x");
    write_file(data + "plainfile", "y"); // a failure in folder 0 would try folder 1 next
    EXPECT_EQ(vfile_open("@plainfile/inner.txt", "wb"), nullptr);
    EXPECT_EQ(read_file(home + "plainfile"), "x");
}

TEST_F(OpenByName, NumberedBackups)
{
    std::string f = home + "f";
    write_file(f, "third");
    write_file(f + ".~1~", "first");
    write_file(f + ".~2~", "second");
    VFile *out = vfile_open(f.c_str(), "~wb");
    ASSERT_NE(out, nullptr);
    vfile_puts(out, "fourth");
    EXPECT_EQ(vfile_close(out), 1);
    EXPECT_EQ(read_file(f + ".~3~"), "third");
    EXPECT_EQ(read_file(f), "fourth");
    EXPECT_EQ(read_file(f + ".~1~"), "first");
    // a read open asks for its backup the same way
    VFile *in = vfile_open(f.c_str(), "~rb");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(read_all(in), "fourth");
    vfile_close(in);
    EXPECT_EQ(read_file(f + ".~4~"), "fourth");
    // a file that does not exist yet gets no backup
    out = vfile_open("@fresh", "~wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(vfile_close(out), 1);
    EXPECT_TRUE(exists(home + "fresh"));
    EXPECT_FALSE(exists(home + "fresh.~1~"));
    // a path too long for backups fails and leaves the old file
    std::string longer = home + std::string(200, 'l') + "/" + std::string(200, 'm') + "/" +
                         std::string(200, 'n') + "/" + std::string(200, 'o') + "/" +
                         std::string(1005 - home.size() - 804, 'x');
    write_file(longer, "kept");
    EXPECT_EQ(vfile_open(longer.c_str(), "~wb"), nullptr);
    EXPECT_EQ(read_file(longer), "kept");
}

TEST_F(OpenByName, RenameNeverReplaces)
{
    write_file(home + "recorded", "demo");
    write_file(home + "taken", "other");
    EXPECT_EQ(vfile_rename("@recorded", "@taken"), 0);
    EXPECT_EQ(read_file(home + "recorded"), "demo");
    EXPECT_EQ(read_file(home + "taken"), "other");
    EXPECT_EQ(vfile_rename("@recorded", "@mine"), 1);
    EXPECT_FALSE(exists(home + "recorded"));
    EXPECT_EQ(read_file(home + "mine"), "demo");
    EXPECT_EQ(vfile_rename("@mine", "@../escaped"), 0);
    EXPECT_EQ(vfile_rename((home + "mine").c_str(), (tmp / "real").c_str()), 1);
    EXPECT_EQ(read_file(tmp / "real"), "demo");
}

TEST_F(OpenByName, DataNameChecks)
{
    struct {
        const char *name;
        int ok;
    } cases[] = {
        {"config", 1},      {"hollowmere/terrain.hf", 1},
        {"a/./b", 1},       {"x..y", 1},
        {"...", 1},         {"", 0},
        {"/etc/passwd", 0}, {"..", 0},
        {"../x", 0},        {"a/../../x", 0},
        {"a/..", 0},        {"a\\b", 0},
        {"c:x", 0},         {"tab\there", 0},
        {"nl\n", 0},        {"del\x7f", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(vfile_data_name_ok(c.name), c.ok) << c.name;
    EXPECT_EQ(vfile_data_name_ok(nullptr), 0);
    write_file(tmp / "outside.txt", "secret");
    EXPECT_EQ(vfile_open("@../../outside.txt", "rb"), nullptr);
    EXPECT_EQ(vfile_open("@../../outside.txt", "wb"), nullptr);
    EXPECT_EQ(read_file(tmp / "outside.txt"), "secret");
}

// Only regular files are read; a FIFO without a writer must not block the open.
TEST_F(OpenByName, ReadsRegularFilesOnly)
{
    mkdir((home + "folder").c_str(), 0777);
    ASSERT_EQ(mkfifo((home + "pipe").c_str(), 0666), 0);
    EXPECT_EQ(vfile_open("@folder", "rb"), nullptr);
    EXPECT_EQ(vfile_open("@pipe", "rb"), nullptr);
    EXPECT_EQ(vfile_open("/dev/null", "rb"), nullptr);
    EXPECT_EQ(vfile_open((home + "folder").c_str(), "rb"), nullptr);
}

// A name too long for the bound fails; it never becomes the shorter path it would be cut to.
TEST_F(OpenByName, LongNamesFailInsteadOfBeingCut)
{
    std::string name =
        std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c');
    size_t keep = 511 - home.size(); // what a 511-character bound would keep of the name
    std::string cut = name.substr(0, keep);
    files_build_index(); // before the files exist: only the folder pass can find them
    write_file(home + cut, "the wrong file");
    write_file(home + name, "the right file");
    EXPECT_EQ(vfile_open(("@" + name).c_str(), "rb"), nullptr);
    VFile *f = vfile_open(("@" + cut).c_str(), "rb");
    ASSERT_NE(f, nullptr); // the shorter name itself is fine
    vfile_close(f);
    std::string too_long = "/tmp/" + std::string(1100, 'p');
    EXPECT_EQ(vfile_open(too_long.c_str(), "rb"), nullptr);
}

TEST_F(OpenByName, GzFallbackForPathsAndDataNames)
{
    std::string text = "inflated text\n";
    write_file(tmp / "src", text);
    ASSERT_EQ(std::system(("gzip -9 -c '" + (tmp / "src") + "' > '" + data + "x.png.gz'").c_str()),
              0);
    VFile *f = vfile_open("@x.png", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), text);
    vfile_close(f);
    f = vfile_open((data + "x.png").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), text);
    vfile_close(f);
}

TEST_F(OpenByName, FolderZeroBeatsFolderOne)
{
    write_file(home + "same.txt", "home");
    write_file(data + "same.txt", "data");
    write_file(data + "only.txt", "data only");
    VFile *f = vfile_open("@same.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "home");
    vfile_close(f);
    f = vfile_open("@only.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "data only");
    vfile_close(f);
    EXPECT_EQ(vfile_open("@missing.txt", "rb"), nullptr);
}

TEST_F(OpenByName, WritesToAReadHandleFail)
{
    write_file(home + "r.txt", "r");
    VFile *f = vfile_open("@r.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vfile_putc(f, 'x'), 0);
    EXPECT_EQ(vfile_write(f, "x", 1), 0u);
    EXPECT_EQ(vfile_failed(f), 1);
    vfile_close(f);
    EXPECT_EQ(read_file(home + "r.txt"), "r");
}

// Saves killed part-way (a child that writes and dies before its close) leave their temporary
// files; the start-up sweep removes those of dead processes older than the run, in the home
// folder and below, and nothing else: not a newer one, not a live process's, not other names,
// not through a symbolic link, not in the data folder.
TEST_F(OpenByName, StaleTemporariesOfKilledSavesGoAtTheNextStart)
{
    const char *saves[] = {"@t/statues", "@t/deep/er/decals", "@config"};
    for (const char *name : saves) {
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            VFile *f = vfile_open(name, "wb");
            vfile_printf(f, "half a file");
            vfile_flush(f);
            _exit(0); // killed before the close: the temporary stays
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    EXPECT_EQ(temp_files_in(home + "t"), 1);
    EXPECT_EQ(temp_files_in(home + "t/deep/er"), 1);
    EXPECT_EQ(temp_files_in(home), 1);
    std::string live = ".~tmp" + std::to_string((long)getpid()) + ".0";
    const std::string kept[] = {
        home + "t/statues" + live,                  // this process still runs
        home + "t/statues.~tmp12x.1",               // not a temporary's name
        home + "t/statues.~tmp999999.1.b",          // nor this
        home + "t/new.~tmp999999.1",                // changed after the run began (below)
        data + "t/statues.~tmp999999.1",            // the data folder is not the game's own
        tmp.path + "/outside/statues.~tmp999999.1", // reached only through a link
    };
    for (const std::string &k : kept)
        write_file(k, "x");
    ASSERT_EQ(symlink((tmp.path + "/outside").c_str(), (home + "t/link").c_str()), 0);
    time_t start = time(nullptr) + 2;
    struct timeval later[2] = {{start + 100, 0}, {start + 100, 0}};
    utimes((home + "t/new.~tmp999999.1").c_str(), later);

    EXPECT_EQ(vfile_remove_stale_temps(home.c_str(), start), 3);
    EXPECT_EQ(temp_files_in(home + "t/deep/er"), 0);
    EXPECT_FALSE(exists(home + "t/statues")); // the killed save never put its file in place
    for (const std::string &k : kept)
        EXPECT_TRUE(exists(k)) << k;
    EXPECT_EQ(vfile_remove_stale_temps(home.c_str(), start), 0);
}
