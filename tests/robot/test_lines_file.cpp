// test_lines_file.cpp -- the lines files: the record format, round trips, hostile records, saves
#include "robot/autopilot.h"

#include "foundation/files/files.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"
#include "tests/common/test_env.h"
#include "world/terrain/terrain.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/resource.h>

#include <string>

namespace
{

// Slots for two slot segments in a throw-away home with the track folder "t".
class LinesFile : public ::testing::Test
{
  protected:
    vltest::TestHome home{"vl_lines"};
    std::string path() const { return home.home + "t/lines_amateur"; }
    void SetUp() override
    {
        files_shutdown();
        g_track_folder = "t";
        g_learn_lines = 1;
        // The two segments must match the count in the "ct03 2" header of the files these tests
        // write; a file headed "ct03 3" yields no lines.
        autopilot_line_slots_alloc(2);
    }
    void TearDown() override
    {
        autopilot_line_slots_free();
        g_track_folder = nullptr;
        g_learn_lines = 1;
        files_shutdown();
    }
    // The list nine must hold nine numbers in the order of a record's first line, and nine[0] must
    // equal points.size(): the copy is sized by points, while point_count comes from nine. The
    // malloc'd array belongs to the slot afterwards.
    static void put_line(LineSlot *s, const std::vector<LinePoint> &points,
                         const std::vector<int> &nine)
    {
        autopilot_line_slot_reset(s);
        s->points = (LinePoint *)malloc(sizeof(LinePoint) * points.size());
        memcpy(s->points, points.data(), sizeof(LinePoint) * points.size());
        int *dest[9] = {&s->point_count,   &s->seg_ticks,      &s->span_ticks,
                        &s->tested,        &s->best_seg_ticks, &s->best_span_ticks,
                        &s->sum_seg_ticks, &s->sum_span_ticks, &s->mishaps};
        for (int k = 0; k < 9; k++)
            *dest[k] = nine[k];
        s->line_id = ++g_line_serial;
    }
    std::string contents() const { return vltest::read_file(path()); }
};

// The coordinates are exact in binary, so the six printed decimals hide no rounding. The slot
// number does not appear in the file: a segment gives its count of lines, here 1 and 0, followed
// by their records.
TEST_F(LinesFile, RecordByteForByte)
{
    // Slot 2 of segment 0 holds the line; segment 1 has none.
    put_line(&autopilot_segment_slots(0)[2],
             {{1, 2, 3, 40, 0.5f}, {-1.5f, 0.25f, 100, -12, -0.125f}, {1024, 0, -7, 0, 0}},
             {3, 600, 1300, 2, 590, 1250, 1200, 2550, 1});
    ASSERT_EQ(lines_file_write("lines_amateur"), 1);
    EXPECT_EQ(contents(), "ct03 2\n"
                          "1\n"
                          "3 600 1300 2 590 1250 1200 2550 1\n"
                          "[1.000000 2.000000 3.000000] 40.000000 0.500000\n"
                          "[-1.500000 0.250000 100.000000] -12.000000 -0.125000\n"
                          "[1024.000000 0.000000 -7.000000] 0.000000 0.000000\n"
                          "0\n");
}

TEST_F(LinesFile, WriteReadWriteIsAFixpoint)
{
    // i takes 0, 11, 22, 33 and 44, so segment 0 gets slots 0, 22 and 44 with 5, 27 and 49 points,
    // and segment 1 gets slots 11 and 33 with 16 and 38.
    for (int i = 0; i < 45; i += 11) {
        std::vector<LinePoint> pts;
        for (int j = 0; j < 5 + i; j++)
            pts.push_back({317.123456f + j * 1.37f, 12.3f - i, -803.9f + 0.01f * j * i,
                           j % 3 ? 33.3f : -21.7f, 0.01f * (j - 4)});
        // The sums are a time per test multiplied by i tests, at most 1190 * 44 = 52360, small
        // enough to come back unchanged; a halved or capped sum would make the two files differ.
        put_line(&autopilot_segment_slots(i % 2)[i], pts,
                 {(int)pts.size(), 500 + i, 1200 + i, i, 480, 1190, 480 * i, 1190 * i, i / 3});
    }
    ASSERT_EQ(lines_file_write("lines_amateur"), 1);
    std::string first = contents();
    autopilot_line_slots_alloc(2);
    EXPECT_EQ(lines_file_read("lines_amateur"), 5);
    // Lines fill slots 0, 1, ... in file order with fresh ids.
    EXPECT_EQ(autopilot_segment_slots(0)[0].point_count, 5);
    EXPECT_EQ(autopilot_segment_slots(0)[2].point_count, 49);
    EXPECT_EQ(autopilot_segment_slots(1)[1].point_count, 38);
    // This is the fifth line in the file. put_line had already raised the serial five times, so an
    // id of 5 shows that numbering started from 1 again.
    EXPECT_EQ(autopilot_segment_slots(1)[1].line_id, 5);
    EXPECT_EQ(autopilot_segment_slots(1)[1].picked_tick, -1000000);
    ASSERT_EQ(lines_file_write("lines_amateur"), 1);
    // The two texts are compared, not the points in memory: six decimals drop digits of small
    // floats such as 0.01f * 3, but the value read back prints as the same text.
    EXPECT_EQ(contents(), first);
}

TEST_F(LinesFile, HalvingKeepsAveragesAndRates)
{
    vltest::write_file(path(), "ct03 2\n1\n1 10 20 131072 5 10 65536000 131072000 10\n"
                               "[1 2 3] 4 5\n0\n");
    ASSERT_EQ(lines_file_read("lines_amateur"), 1);
    const LineSlot &s = autopilot_segment_slots(0)[0];
    // Two halvings take 131072 tests to 32768 and the span sum 131072000 to 32768000, so the
    // average stays 1000. Mishaps go 10, 5, 2 because integer halving rounds down.
    EXPECT_EQ(s.tested, 32768);
    EXPECT_EQ(s.sum_span_ticks, 131072000 / 4);
    EXPECT_EQ(s.sum_seg_ticks, 65536000 / 4);
    EXPECT_EQ(s.mishaps, 2);
    // A sum too large for its one test is halved to nothing and capped.
    vltest::write_file(path(), "ct03 2\n1\n1 10 20 1 5 10 900000000 900000000 70000\n"
                               "[1 2 3] 4 5\n0\n");
    // s refers to the slots of the earlier allocation, so it must not be read after this call.
    autopilot_line_slots_alloc(2);
    ASSERT_EQ(lines_file_read("lines_amateur"), 1);
    const LineSlot &t = autopilot_segment_slots(0)[0];
    EXPECT_EQ(t.tested, 1);
    EXPECT_EQ(t.sum_span_ticks, 100000000);
    EXPECT_EQ(t.mishaps, 1); // 70000 halved 16 times
}

TEST_F(LinesFile, NolearnLeavesTheFileAlone)
{
    vltest::write_file(path(), "old\n");
    put_line(&autopilot_segment_slots(0)[0], {{1, 2, 3, 4, 5}}, {1, 1, 2, 0, 5, 5, 0, 0, 0});
    // Both writes see the same slots, so the flag alone decides whether the file is replaced.
    g_learn_lines = 0;
    EXPECT_EQ(lines_file_write("lines_amateur"), 0);
    EXPECT_EQ(contents(), "old\n");
    g_learn_lines = 1;
    EXPECT_EQ(lines_file_write("lines_amateur"), 1);
    EXPECT_NE(contents(), "old\n");
}

// Each hostile record ends the read; the sound line before it stays, the one after is not read.
TEST_F(LinesFile, HostileRecords)
{
    const std::string good = "2 10 20 0 5 10 0 0 0\n[1 2 3] 4 5\n[1 2 4] 4 5\n";
    // 1e39 exceeds the largest float, about 3.4e38. In "eight numbers" the point's bracket stands
    // where the ninth number is due.
    const struct {
        const char *what, *record;
    } rows[] = {
        {"huge point count", "2000000000 10 20 0 5 10 0 0 0\n[1 2 3] 4 5\n"},
        {"negative point count", "-5 10 20 0 5 10 0 0 0\n"},
        {"no points", "0 10 20 0 5 10 0 0 0\n"},
        {"too many points", "4097 10 20 0 5 10 0 0 0\n[1 2 3] 4 5\n"},
        {"nan point", "1 10 20 0 5 10 0 0 0\n[nan 2 3] 4 5\n"},
        {"infinite speed", "1 10 20 0 5 10 0 0 0\n[1 2 3] inf 5\n"},
        {"huge coordinate", "1 10 20 0 5 10 0 0 0\n[1e39 2 3] 4 5\n"},
        {"short point", "1 10 20 0 5 10 0 0 0\n[1 2 3] 4 ?\n"},
        {"no bracket", "1 10 20 0 5 10 0 0 0\n1 2 3 4 5\n"},
        {"negative time", "1 -10 20 0 5 10 0 0 0\n[1 2 3] 4 5\n"},
        {"time too large", "1 10 1000001 0 5 10 0 0 0\n[1 2 3] 4 5\n"},
        {"negative tested", "1 10 20 -1 5 10 0 0 0\n[1 2 3] 4 5\n"},
        {"negative mishaps", "1 10 20 1 5 10 0 0 -3\n[1 2 3] 4 5\n"},
        {"negative sum", "1 10 20 1 5 10 -7 0 0\n[1 2 3] 4 5\n"},
        {"eight numbers", "1 10 20 1 5 10 0 0\n[1 2 3] 4 5\n"},
    };
    for (const auto &r : rows) {
        // Fresh slots for each row keep lines read in the previous row from affecting the checks.
        autopilot_line_slots_alloc(2);
        vltest::write_file(path(), "ct03 2\n3\n" + good + r.record + good + "1\n" + good);
        EXPECT_EQ(lines_file_read("lines_amateur"), 1) << r.what;
        EXPECT_EQ(autopilot_segment_slots(0)[0].point_count, 2) << r.what;
        // Rows with a bad point have an acceptable first line, so they fail only once the points
        // are being read; the slot must still end with neither a count nor an array.
        EXPECT_EQ(autopilot_segment_slots(0)[1].point_count, 0) << r.what;
        EXPECT_EQ(autopilot_segment_slots(0)[1].points, nullptr) << r.what;
        EXPECT_EQ(autopilot_segment_slots(0)[2].point_count, 0) << r.what;
        EXPECT_EQ(autopilot_segment_slots(1)[0].point_count, 0) << r.what;
    }
    // A segment count of 2^31 - 1 with nothing behind it ends at once.
    autopilot_line_slots_alloc(2);
    vltest::write_file(path(), "ct03 2\n2147483647\n" + good);
    EXPECT_EQ(lines_file_read("lines_amateur"), 1);
    // Another segment count: the whole file is ignored.
    vltest::write_file(path(), "ct03 3\n1\n" + good + "0\n0\n");
    autopilot_line_slots_alloc(2);
    // The file is well formed for three segments holding 1, 0 and 0 lines, so the mismatch with
    // the two allocated segments is what gives 0.
    EXPECT_EQ(lines_file_read("lines_amateur"), 0);
}

TEST_F(LinesFile, LinesPastTheFortyFifthAreDropped)
{
    // seg_ticks carries the line's index, which shows which lines were kept. Of 47 records 45
    // stay, and the two extra ones must still be read past to reach segment 1, whose line makes
    // the total 46.
    std::string text = "ct03 2\n47\n";
    for (int i = 0; i < 47; i++)
        text += "1 " + std::to_string(i) + " 20 0 5 10 0 0 0\n[1 2 3] 4 5\n";
    text += "1\n1 7 20 0 5 10 0 0 0\n[1 2 3] 4 5\n";
    vltest::write_file(path(), text);
    EXPECT_EQ(lines_file_read("lines_amateur"), 46);
    EXPECT_EQ(autopilot_segment_slots(0)[44].seg_ticks, 44);
    EXPECT_EQ(autopilot_segment_slots(1)[0].seg_ticks, 7);
}

TEST_F(LinesFile, SaveCutShortKeepsTheOldFile)
{
    vltest::write_file(path(), "old\n");
    std::vector<LinePoint> pts(4000, LinePoint{1, 2, 3, 4, 5});
    // A point prints as 47 bytes here, so 40000 points need about 1.9 MB and the 4096-byte limit
    // below is hit in the middle of the save.
    for (int i = 0; i < 10; i++)
        put_line(&autopilot_segment_slots(0)[i], pts, {4000, 1, 2, 0, 5, 5, 0, 0, 0});
    // The file size limit and the ignored signal last for the whole process, so they are set in a
    // child and do not reach later tests.
    std::string out = vltest::run_in_child([] {
        // SIGXFSZ would by default kill the child at the limit; when it is ignored, the write
        // fails with an error that the save can report.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit r = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &r);
        int ok = lines_file_write("lines_amateur");
        // next is the entry to be filled next, so the newest message is one before it; adding
        // MSG_RING_LINES keeps the index from going negative when next is 0.
        const char *shown =
            g_msg_ring.lines[(g_msg_ring.next + MSG_RING_LINES - 1) % MSG_RING_LINES];
        return std::to_string(ok) + "|" + shown;
    });
    EXPECT_EQ(out.substr(0, 2), "0|") << out;
    EXPECT_NE(out.find("Could not save"), std::string::npos) << out;
    EXPECT_EQ(contents(), "old\n");
}

TEST(LinesStraddle, PartExamples)
{
    // The line p-q runs along x, and the other points all have x = 0.5, so the sign of z alone
    // decides the side: 1 and -1 straddle, 1 and 2 do not.
    const float p[3] = {0, 0, 0}, q[3] = {1, 0, 0}, a[3] = {0.5f, 0, 1};
    const float b1[3] = {0.5f, 0, -1}, b2[3] = {0.5f, 0, 2}, on[3] = {0.5f, 0, 0};
    EXPECT_TRUE(lines_points_straddle(p, q, a, b1));
    EXPECT_FALSE(lines_points_straddle(p, q, a, b2));
    EXPECT_TRUE(lines_points_straddle(p, q, b1, on)); // a zero counts as non-negative
    EXPECT_FALSE(lines_points_straddle(p, q, a, on));
}

} // namespace
