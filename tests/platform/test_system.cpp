// test_system.cpp -- clock, sleep, mutexes, the message box, array append and host folders
#include "platform/host/host.h"
#include "platform/platform_local.h"
#include "platform/vokl.h"
#include "tests/common/test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

using vltest::read_file;
using vltest::run_in_child;
using vltest::ScopedEnv;
using vltest::TempDir;

static long long now_ms(void)
{
    int s, us;
    vokl_time(&s, &us);
    // The clock counts in whole milliseconds, so this division loses nothing.
    return (long long)s * 1000 + us / 1000;
}

TEST(Time, MicrosecondsAreWholeMillisecondsAndNeverGoBack)
{
    long long last = now_ms();
    // The calls follow each other so closely that many fall within the same millisecond. Equal
    // times are therefore accepted, and only a step back fails.
    for (int i = 0; i < 2000; i++) {
        int s, us;
        EXPECT_EQ(vokl_time(&s, &us), 1);
        EXPECT_EQ(us % 1000, 0);
        EXPECT_GE(us, 0);
        EXPECT_LT(us, 1000000);
        long long t = (long long)s * 1000 + us / 1000;
        EXPECT_GE(t, last);
        last = t;
    }
}

TEST(Time, MessageTimeSplitsTheNotedStamp)
{
    // 12345 ms splits into 12 s and 345 ms, which is 345000 us. The -1 start values below show
    // that both results were really written.
    vokl_note_message_time(12345);
    int s = -1, us = -1;
    EXPECT_EQ(vokl_message_time(&s, &us), 1);
    EXPECT_EQ(s, 12);
    EXPECT_EQ(us, 345000);
}

TEST(Sleep, WakesOnlyOnceTheDeadlineIsReached)
{
    // (seconds, microseconds) -> the least whole milliseconds that must have passed; 500 us
    // ends at the next millisecond tick of the clock at the earliest
    const struct {
        int s, us;
        long long least_ms;
    } cases[] = {{0, 500, 1}, {0, 1000, 1}, {0, 3000, 3}, {0, 2500, 3}, {0, 0, 0}};
    // Only a lower bound is checked, because the system may wake the thread late. 2500 us must
    // take 3 ms, since the clock cannot show 2.5 ms and a reading of 2 would be too early.
    for (const auto &c : cases) {
        long long start = now_ms();
        vokl_sleep(c.s, c.us);
        EXPECT_GE(now_ms() - start, c.least_ms) << c.s << "s " << c.us << "us";
    }
}

// The state letter of a thread of this process ('S' sleeping, 'R' running, ...), 0 when gone.
static char thread_state(long tid)
{
    std::string stat = read_file("/proc/self/task/" + std::to_string(tid) + "/stat");
    size_t close = stat.rfind(')'); // the name in parentheses may hold spaces
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// The other thread asks for the lock while the owner holds it twice. The owner lets go only
// once it has seen the other thread asleep inside the lock call (its state in /proc), so a
// mutex that does not exclude lets the other thread through before then, every time.
TEST(Mutex, IsRecursiveAndExcludesOtherThreads)
{
    VoklMutex *m = vokl_mutex_create();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(vokl_mutex_lock(m), 1);
    ASSERT_EQ(vokl_mutex_lock(m), 1); // the owner again: must not deadlock
    std::atomic<long> other_tid{0};
    std::atomic<int> other_has_it{0};
    std::thread other([&] {
        other_tid = (long)syscall(SYS_gettid);
        vokl_mutex_lock(m); // the thread sleeps only here
        other_has_it = 1;
        vokl_mutex_unlock(m);
    });
    while (other_tid.load() == 0)
        std::this_thread::yield();
    vokl_mutex_unlock(m); // still held once
    // a generous deadline: a loaded machine is slow to put the thread to sleep, never wrong
    const long long deadline = now_ms() + 30000;
    bool waiting = false;
    while (!waiting && !other_has_it.load() && now_ms() < deadline) {
        waiting = thread_state(other_tid.load()) == 'S';
        if (!waiting) host_sleep_ms(1);
    }
    EXPECT_EQ(other_has_it.load(), 0) << "the other thread got a lock still held by the owner";
    EXPECT_TRUE(waiting) << "the other thread never waited for the lock";
    vokl_mutex_unlock(m);
    other.join();
    EXPECT_EQ(other_has_it.load(), 1);
    vokl_mutex_close(m);
}

TEST(MessageBox, GoesToStderrAndTheLogWithoutBlocking)
{
    if (!vltest::alone_in_this_process()) return;
    TempDir dir;
    std::string log_path = dir.file("run.log");
    std::string err_path = dir.file("stderr.txt");
    std::string out = run_in_child([&] {
        setenv("VOKL_LOGFILE", log_path.c_str(), 1);
        setenv("CI", "1", 1);
        if (!freopen(err_path.c_str(), "w", stderr)) return std::string("no stderr");
        vokl_message_box("Problem starting Velloran", "code %d, %s", 7, "100%");
        std::string long_text(3000, 'x');
        vokl_message_box("Error", "%s", long_text.c_str());
        vokl_message_box("Problem starting Velloran", "Can't find game data\n");
        return std::string("ok");
    });
    EXPECT_EQ(out, "ok");
    std::string err = read_file(err_path);
    std::string want = "Problem starting Velloran: code 7, 100%\nError: " + std::string(1023, 'x') +
                       "\n" + "Problem starting Velloran: Can't find game data\n\n";
    EXPECT_EQ(err, want);
    std::string log = read_file(log_path);
    EXPECT_NE(log.find("] Problem starting Velloran: code 7, 100%\n"), std::string::npos) << log;
    // a text that ends its own line is one log line, its line end not escaped
    EXPECT_NE(log.find("] Problem starting Velloran: Can't find game data\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("\\x0a"), std::string::npos) << log;
}

TEST(MessageBox, NotInteractiveWithoutADisplayOrUnderCi)
{
    {
        ScopedEnv ci("CI", "1");
        EXPECT_EQ(host_interactive(), 0);
    }
    std::string out = run_in_child([] {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // CI is removed as well, so that only the missing display can account for the 0.
        unsetenv("CI");
        return std::to_string(host_interactive());
    });
    EXPECT_EQ(out, "0");
}

// want_capacity is the capacity after the first of the two appends: a full block doubles, an empty
// record starts at 16, and a block with room keeps its size.
struct AppendCase {
    const char *what;
    int capacity, count;
    int want_capacity;
};

TEST(ArrayAppend, GrowsFullBlocksAndKeepsTheElements)
{
    const AppendCase cases[] = {
        {"empty record, capacity 0", 0, 0, 16},
        {"full at 16", 16, 16, 32},
        {"room left", 16, 5, 16},
        {"full at 1", 1, 1, 2},
    };
    for (const AppendCase &c : cases) {
        GrowArray a = {nullptr, c.capacity, c.count, (int)sizeof(int)};
        if (c.capacity > 0) {
            // The block comes from malloc because an append may have to grow it. The test frees
            // whatever block the record holds at the end.
            a.data = malloc((size_t)c.capacity * sizeof(int));
            for (int i = 0; i < c.count; i++)
                ((int *)a.data)[i] = 100 + i;
        }
        int value = 7;
        ASSERT_EQ(vokl_array_append(&a, &value), 1) << c.what;
        EXPECT_EQ(a.capacity, c.want_capacity) << c.what;
        // A null element appends a zeroed one, which is checked below at index count + 1.
        ASSERT_EQ(vokl_array_append(&a, nullptr), 1) << c.what;
        EXPECT_EQ(a.count, c.count + 2) << c.what;
        // The pointer is taken only after both appends, because growing may move the block.
        const int *v = (const int *)a.data;
        for (int i = 0; i < c.count; i++)
            EXPECT_EQ(v[i], 100 + i) << c.what;
        EXPECT_EQ(v[c.count], 7) << c.what;
        EXPECT_EQ(v[c.count + 1], 0) << c.what;
        free(a.data);
    }
}

TEST(ArrayAppend, RefusesASizeThatDoesNotFit)
{
    int dummy = 0;
    // Twice INT_MAX does not fit in an int, so the append must refuse before it touches the data.
    // The pointer here leads to a local variable, which could not be reallocated.
    GrowArray a = {&dummy, INT_MAX, INT_MAX, (int)sizeof(int)};
    EXPECT_EQ(vokl_array_append(&a, &dummy), 0);
    EXPECT_EQ(a.count, INT_MAX);
    EXPECT_EQ(a.data, &dummy);
}

TEST(HostFolders, LocalDataFolderFollowsXdgThenHome)
{
    ScopedEnv xdg("XDG_DATA_HOME"), home("HOME");
    // A trailing slash is dropped, an empty XDG_DATA_HOME counts as unset, and the "%d" in a home
    // path is kept literally. With neither variable set, the call returns 0 and empties the
    // buffer.
    const struct {
        const char *xdg, *home;
        int ok;
        const char *want;
    } cases[] = {
        {"/tmp/vl data/", "/home/rider", 1, "/tmp/vl data"},
        {nullptr, "/home/rider", 1, "/home/rider/.local/share"},
        {"", "/home/r%d", 1, "/home/r%d/.local/share"},
        {nullptr, nullptr, 0, ""},
    };
    for (const auto &c : cases) {
        c.xdg ? setenv("XDG_DATA_HOME", c.xdg, 1) : unsetenv("XDG_DATA_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        // The junk text shows that the buffer is rewritten in the failing case too, where it must
        // end up empty.
        char buf[256] = "junk";
        EXPECT_EQ(host_local_data_folder(buf, sizeof buf), c.ok);
        EXPECT_STREQ(buf, c.want);
    }
    setenv("HOME", "/home/a-rather-long-name", 1);
    unsetenv("XDG_DATA_HOME");
    // Eight bytes cannot hold the path, and the result must be an empty string, not a cut-off
    // folder name.
    char small[8] = "junk";
    EXPECT_EQ(host_local_data_folder(small, sizeof small), 0);
    EXPECT_STREQ(small, "");
}

TEST(HostFolders, ExecutableFolderIsWhereTheTestRuns)
{
    char buf[4096];
    ASSERT_EQ(host_executable_folder(buf, sizeof buf), 1);
    // canonical resolves symbolic links, so a linked build folder compares equal. The slash is
    // added because the returned folder ends with one.
    std::string want = std::filesystem::canonical(VL_BINARY_DIR "/tests").string() + "/";
    EXPECT_EQ(std::string(buf), want);
    char small[4];
    EXPECT_EQ(host_executable_folder(small, sizeof small), 0);
}
