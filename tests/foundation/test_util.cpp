// test_util.cpp -- allocation failure, growable arrays, heapsort order, message ring, interning
#include "foundation/util.h"
#include "tests/common/test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits.h>
#include <random>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <vector>

using vltest::read_file;
using vltest::run_in_child;
using vltest::TempDir;

// The out-of-memory tests ask for impossible sizes; the sanitizer's allocator must answer
// null as the system one does instead of stopping the run.
extern "C" const char *__asan_default_options(void)
{
    return "allocator_may_return_null=1";
}

// ---- allocation and GrowArray ----

static void cleanup_hook(void)
{
    fprintf(stderr, "cleanup ran\n");
}

// Each ends the child through the fatal path (never returns normally).
static void allocate_impossible(void)
{
    xmalloc(SIZE_MAX);
}

static void grow_beyond_memory(void)
{
    GrowArray a = {nullptr, 1 << 20, 1 << 20, INT_MAX};
    char element[1] = {0};
    grow_array_append(&a, element);
}

static void grow_beyond_count(void)
{
    GrowArray a = {nullptr, INT_MAX / 2 + 1, INT_MAX / 2 + 1, 1};
    char element = 0;
    grow_array_append(&a, &element);
}

static void fatal_child(void (*body)(void))
{
    setenv("CI", "1", 1); // no dialog whatever the display
    g_fatal_cleanup = cleanup_hook;
    body();
}

TEST(XmallocDeathTest, FailureRunsTheCleanupShowsTheMessageAndExits)
{
    // growth that cannot be allocated, or whose doubled count does not fit, is as fatal as a
    // failed xmalloc: the element is never silently dropped
    const char *want = "cleanup ran\nError: Out of virtual memory\n";
    EXPECT_EXIT(fatal_child(allocate_impossible), testing::ExitedWithCode(1), want);
    EXPECT_EXIT(fatal_child(grow_beyond_memory), testing::ExitedWithCode(1), want);
    EXPECT_EXIT(fatal_child(grow_beyond_count), testing::ExitedWithCode(1), want);
}

TEST(GrowArray, DoublesFromSixteenAndKeepsEveryElement)
{
    GrowArray a;
    grow_array_init(&a, sizeof(double));
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(a.count, 0);
    std::vector<int> capacity_after;
    for (int i = 0; i < 40; i++) {
        double v = i * 0.5;
        EXPECT_EQ(grow_array_append(&a, &v), i);
        capacity_after.push_back(a.capacity);
    }
    EXPECT_EQ(capacity_after[15], 16);
    EXPECT_EQ(capacity_after[16], 32);
    EXPECT_EQ(capacity_after[32], 64);
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(*(double *)grow_array_at(&a, i), i * 0.5);
    EXPECT_EQ(grow_array_at(&a, -1), nullptr);
    EXPECT_EQ(grow_array_at(&a, 40), nullptr);
    grow_array_clear(&a);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.capacity, 64);
    EXPECT_EQ(grow_array_at(&a, 0), nullptr);
    grow_array_free(&a);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.capacity, 0);
    // a freed array starts again at 16
    int x = 5;
    a.element_size = sizeof x;
    EXPECT_EQ(grow_array_append(&a, &x), 0);
    EXPECT_EQ(a.capacity, 16);
    grow_array_free(&a);
}

// ---- heapsort ----

struct Keyed {
    int key;
    char tag;
};

static int cmp_key(const void *a, const void *b)
{
    int x = ((const Keyed *)a)->key, y = ((const Keyed *)b)->key;
    return (x > y) - (x < y);
}

static std::string sorted_tags(std::vector<Keyed> v)
{
    heapsort_records(v.data(), (int)v.size(), sizeof(Keyed), cmp_key);
    std::string tags;
    for (const Keyed &k : v)
        tags += k.tag;
    return tags;
}

TEST(Heapsort, EqualKeysEndWhereTheHeapPutsThem)
{
    // traced by hand through the build and extract phases; equal keys are not kept in input
    // order, and the right child wins a sift only when strictly greater
    const struct {
        std::vector<Keyed> input;
        const char *want;
    } cases[] = {
        {{{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}, {2, 'e'}}, "bdcea"},
        {{{0, 'a'}, {0, 'b'}, {0, 'c'}, {0, 'd'}, {0, 'e'}}, "bcdea"},
        {{{0, 'a'}, {0, 'b'}}, "ba"},
        {{{3, 'a'}, {1, 'b'}, {2, 'c'}}, "bca"},
        {{{7, 'a'}}, "a"},
        {{}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sorted_tags(c.input), c.want);
}

TEST(Heapsort, SortsLikeTheStandardLibraryForWideRecords)
{
    struct Wide {
        int key;
        unsigned char payload[17]; // odd sizes: records move byte by byte
    };
    std::mt19937 gen(1234);
    for (int n : {2, 3, 16, 17, 100, 1000}) {
        std::vector<Wide> v((size_t)n);
        for (Wide &w : v) {
            w.key = (int)(gen() % 50);
            memset(w.payload, w.key, sizeof w.payload);
        }
        std::vector<int> want;
        for (const Wide &w : v)
            want.push_back(w.key);
        std::sort(want.begin(), want.end());
        heapsort_records(v.data(), n, sizeof(Wide), [](const void *a, const void *b) {
            int x = ((const Wide *)a)->key, y = ((const Wide *)b)->key;
            return (x > y) - (x < y);
        });
        for (int i = 0; i < n; i++) {
            ASSERT_EQ(v[(size_t)i].key, want[(size_t)i]) << "n=" << n << " i=" << i;
            for (unsigned char p : v[(size_t)i].payload)
                ASSERT_EQ(p, (unsigned char)v[(size_t)i].key);
        }
    }
}

// ---- messages ----

TEST(MsgPrint, LogsTheWholeTextAndKeepsTheFirst127Characters)
{
    if (!vltest::alone_in_this_process()) return; // the log is chosen once per run
    TempDir dir;
    std::string path = dir.file("run.log");
    std::string long_text(200, 'm');
    std::string out = run_in_child([&] {
        setenv("VOKL_LOGFILE", path.c_str(), 1);
        msg_ring_clear();
        msg_print("%s", long_text.c_str());
        std::string ring = g_msg_ring.lines[0];
        msg_print("%s", "100% sure %s %n\n"); // outside text: only ever an argument
        msg_print("Track %s: %d gates\n", "hollowmere", 12);
        return ring + "|" + g_msg_ring.lines[1] + "|" + g_msg_ring.lines[2];
    });
    EXPECT_EQ(out, std::string(127, 'm') + "|100% sure %s %n\n|Track hollowmere: 12 gates\n");
    std::string log = read_file(path);
    EXPECT_NE(log.find("] " + long_text + "\n["), std::string::npos) << log;
    EXPECT_NE(log.find("] 100% sure %s %n\n["), std::string::npos) << log;
    EXPECT_NE(log.find("] Track hollowmere: 12 gates\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("\n\n"), std::string::npos) << "one newline per message";
}

TEST(MsgRing, WrapsAfterAThousandLines)
{
    msg_ring_clear();
    for (int i = 0; i < MSG_RING_LINES; i++)
        msg_print("line %d", i);
    EXPECT_EQ(g_msg_ring.next, 0);
    EXPECT_STREQ(g_msg_ring.lines[999], "line 999");
    msg_print("newest");
    EXPECT_STREQ(g_msg_ring.lines[0], "newest");
    EXPECT_STREQ(g_msg_ring.lines[1], "line 1");
    EXPECT_EQ(g_msg_ring.next, 1);
    msg_ring_clear();
}

TEST(MsgRing, ShownLinesRetireTwoSecondsAfterTheLastThenEveryFive)
{
    msg_ring_clear();
    g_now = 10.0;
    for (int i = 0; i < 6; i++)
        msg_print("message %d", i);
    EXPECT_EQ(g_msg_ring.shown, 5);
    // (g_now of a frame's update, lines shown after it)
    const struct {
        double now;
        int shown;
    } steps[] = {
        {11.0, 5}, {12.0, 5}, // not yet past 10 + 2
        {12.5, 4},            // next retirement at 17.5
        {17.5, 4}, {17.6, 3}, // next at 22.6
        {22.0, 3}, {23.0, 2}, // 28
        {28.5, 1}, {34.0, 0}, {60.0, 0},
    };
    for (const auto &s : steps) {
        msg_ring_update(s.now);
        EXPECT_EQ(g_msg_ring.shown, s.shown) << "at " << s.now;
    }
    // a new message shows one more line and holds the overlay 2 s from its own time
    g_now = 100.0;
    msg_print("again");
    msg_print("and again");
    EXPECT_EQ(g_msg_ring.shown, 2);
    msg_ring_update(101.9);
    EXPECT_EQ(g_msg_ring.shown, 2);
    msg_ring_update(102.1);
    EXPECT_EQ(g_msg_ring.shown, 1);
    g_now = 0;
    msg_ring_clear();
}

// ---- interned strings ----

TEST(StringIntern, OneStoredCopyPerText)
{
    char name[32] = "hollowmere";
    const char *a = string_intern(name);
    EXPECT_NE(a, name);
    strcpy(name, "changed");
    EXPECT_STREQ(a, "hollowmere");
    EXPECT_EQ(string_intern("hollowmere"), a);
    const char *b = string_intern("Hollowmere");
    EXPECT_NE(b, a);
    for (int i = 0; i < 100; i++)
        string_intern(std::to_string(i).c_str());
    EXPECT_EQ(string_intern("hollowmere"), a);
    EXPECT_EQ(string_intern("Hollowmere"), b);
    EXPECT_STREQ(string_intern("42"), "42");
}
