// test_autopilot_learn.cpp -- gate passing, judging human lines, robot statistics, finishing
#include "tests/robot/autopilot_test_world.h"

#include <string.h>

namespace bikefx
{
namespace
{

class Learn : public AutopilotWorld
{
  protected:
    Bike *bike = nullptr;
    void SetUp() override
    {
        AutopilotWorld::SetUp();
        bike = add_bike("crf250(2009)", -500, -500);
    }
    void set_ticks(const std::vector<int> &ticks)
    {
        for (int i = 0; i < (int)ticks.size(); i++)
            laptime_set_gate_tick(bike, i, ticks[i]);
        bike->gates_passed = (int)ticks.size();
    }
    LineSlot *seg(int S) { return autopilot_segment_slots(S); }
};

// A long first lap (0, 1, 2), then a normal lap 3..7: lap ends at passings 2, 7, 12.
TEST_F(Learn, GatePassingTable)
{
    layout({0, 1, 2}, {3, 4, 5, 6, 7});
    const struct {
        const char *what;
        std::vector<int> before; // ticks of the passings already made (-1 skipped)
        int cp;                  // checkpoint the front wheel is put through
        float dx, dz;            // its offset from the checkpoint
        int gates_after;
        int tick_index, tick; // the passing whose tick is checked, and its tick then
    } rows[] = {
        {"inside the half disc", {10}, 1, 1, 0, 2, 1, 100},
        {"on the rim", {10}, 1, 0, 9.99f, 2, 1, 100},
        {"on the wrong side", {10}, 1, -0.5f, 0, 1, 1, -1},
        {"beyond the radius", {10}, 1, 8, 7, 1, 1, -1},
        {"next gate skipped", {10}, 2, 1, 0, 3, 1, -1},
        {"the unpassed lap end is not skipped", {10, 20}, 3, 1, 0, 2, 2, -1},
        {"back through a skipped gate three behind", {10, 20, -1, 40, 50}, 2, 1, 0, 3, 2, 100},
        {"three behind but passed: not again", {10, 20, 30, 40, 50}, 2, 1, 0, 5, 2, 30},
        {"offset -1 is never taken", {10, 20, 30, 40, -1}, 4, 1, 0, 5, 4, -1},
    };
    for (const auto &r : rows) {
        grow_array_clear(&bike->gate_ticks);
        set_ticks(r.before);
        front_through(bike, r.cp, r.dx, r.dz);
        learn(bike, 100);
        EXPECT_EQ(bike->gates_passed, r.gates_after) << r.what;
        EXPECT_EQ(laptime_gate_tick(bike, r.tick_index), r.tick) << r.what;
    }
}

// The layout with an untimed first-lap entry: passings 0 (timed), 1 (untimed), 2 (timed, lap
// end), then 3, 4 (lap end), 5, 6 ...; slot segments 0, 1 in the first lap, 2, 3 in the normal.
class Judge : public Learn
{
  protected:
    void SetUp() override
    {
        Learn::SetUp();
        layout({3, 100001, 5}, {2, 4});
        g_verbosity = 1;
    }
};

TEST_F(Judge, FirstTimedGateJudgesNothingSecondJudgesSegmentZeroFromTickZero)
{
    record(bike, 0, 300);
    pass(bike, 0, 320);
    for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++)
        EXPECT_EQ(seg(0)[i].point_count, 0);
    record(bike, 321, 500);
    pass(bike, 1, 520);
    record(bike, 521, 900);
    pass(bike, 2, 960);
    const LineSlot &s = seg(0)[0];
    EXPECT_EQ(s.point_count, 11); // ticks 0, 32, ... 320 before the first gate
    EXPECT_EQ(s.seg_ticks, 320);
    EXPECT_EQ(s.span_ticks, 960);
    EXPECT_EQ(s.tested, 0);
    EXPECT_EQ(s.best_seg_ticks, 1000000);
    EXPECT_EQ(s.line_id, 1);
    EXPECT_EQ(seg(1)[0].point_count, 0);
    // The buffer of segment 2 (parity 0) starts empty; segment 1's points are kept.
    EXPECT_EQ(bike->line_record[0].count, 0);
    EXPECT_GT(bike->line_record[1].count, 0);
}

TEST_F(Judge, CanceledDuplicateAndLogLines)
{
    size_t mark = log_mark();
    // First lap: a crash in segment 0 cancels its line.
    record(bike, 0, 100);
    bike->mishap = 1;
    record(bike, 101, 300);
    pass(bike, 0, 320);
    record(bike, 321, 900);
    pass(bike, 1, 920);
    pass(bike, 2, 960);
    EXPECT_EQ(seg(0)[0].point_count, 0);
    std::string log = log_since(mark);
    EXPECT_NE(log.find("auto pilot: 0 canceled\n"), std::string::npos) << log;
    // Segment 1's line (recorded between passings 0 and 2) is judged at passing 3.
    record(bike, 961, 1200);
    pass(bike, 3, 1216);
    ASSERT_GT(seg(1)[0].point_count, 0);
    EXPECT_EQ(seg(1)[0].seg_ticks, 960 - 320);
    EXPECT_EQ(seg(1)[0].span_ticks, 1216 - 320);
    EXPECT_NE(log_since(mark).find("auto pilot: evicting 1 (times: 7812.50 7812.50 tested (0 0): "
                                   "0.00 0.00 repl: 5.000000 7.000000)\n"),
              std::string::npos)
        << log_since(mark);
    // The frame never moved: slot segment 2's line of the next lap (as long, 8 points)
    // repeats this lap's.
    record(bike, 1217, 1500);
    pass(bike, 4, 1504);
    record(bike, 1505, 1759);
    pass(bike, 5, 1760);
    record(bike, 1761, 2000);
    pass(bike, 6, 2016);
    int lines = 0;
    for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++)
        lines += seg(2)[i].point_count > 0;
    EXPECT_EQ(lines, 1);
    EXPECT_NE(log_since(mark).find("auto pilot: 2 rejected (duplicate)\n"), std::string::npos);

    // Nothing at all is logged at verbosity 0.
    g_verbosity = 0;
    size_t quiet = log_mark();
    record(bike, 2017, 2300);
    pass(bike, 7, 2304);
    record(bike, 2305, 2600);
    pass(bike, 8, 2624);
    EXPECT_EQ(log_since(quiet), "");
}

// All 45 slots of slot segment 0 hold untested lines of `span` ticks starting together (no
// isolation bonus); the new line takes 1000 ticks for two segments.
TEST_F(Judge, ThousandTickLineReplacesUntestedThousandNotNineNineNine)
{
    for (int span : {1000, 999}) {
        autopilot_line_slots_alloc(g_line_segments);
        grow_array_clear(&bike->gate_ticks);
        bike->gates_passed = 0;
        grow_array_clear(&bike->line_record[0]);
        grow_array_clear(&bike->line_record[1]);
        LineSlot *slots = seg(0);
        for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++)
            fill_slot(&slots[i], 3, 50, 50 - 0.01f * i, 30, span);
        int ids_before = g_line_serial;
        record(bike, 0, 300);
        pass(bike, 0, 400);
        pass(bike, 1, 700);
        pass(bike, 2, 1000); // N2 = 1000: replaced when expected >= 1250
        int replaced = 0;
        for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++)
            replaced += slots[i].line_id > ids_before;
        EXPECT_EQ(replaced, span == 1000 ? 1 : 0) << span;
        if (span == 1000) {
            EXPECT_EQ(slots[0].span_ticks, 1000);
        }
    }
}

TEST(LineSlots, ExpectedTicks)
{
    LineSlot s{};
    autopilot_line_slot_reset(&s);
    EXPECT_EQ(autopilot_slot_expected_ticks(&s), 1250000); // a fresh slot never beats a line
    s.tested = 4, s.sum_span_ticks = 4000, s.mishaps = 1;
    EXPECT_EQ(autopilot_slot_expected_ticks(&s), 1128);
    s.tested = 0, s.span_ticks = 1000, s.mishaps = 0;
    EXPECT_EQ(autopilot_slot_expected_ticks(&s), 1250);
    s.mishaps = 2;
    EXPECT_EQ(autopilot_slot_expected_ticks(&s), 1890);
}

// Slots with lines of span 1000 + i at (x, z); `proven` of them tested more than they failed.
static std::vector<LineSlot> segment_of(int proven, bool together)
{
    std::vector<LineSlot> slots(LINE_SLOTS_PER_SEGMENT);
    for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++) {
        LineSlot &s = slots[i];
        s = LineSlot{};
        autopilot_line_slot_reset(&s);
        s.points = (LinePoint *)malloc(sizeof(LinePoint));
        s.points[0] = LinePoint{together ? 0.0f : 10.0f * i, 0, 0, 30, 0};
        s.point_count = 1;
        s.span_ticks = 1000 + i;
        if (i < proven) s.tested = 2, s.sum_span_ticks = 2 * 5000; // slow but proven
    }
    return slots;
}
static void free_segment(std::vector<LineSlot> &slots)
{
    for (LineSlot &s : slots)
        free(s.points);
}

TEST(LineSlots, SlotToReplace)
{
    // Unproven lines starting together: the slowest (the last) goes.
    auto a = segment_of(0, true);
    EXPECT_EQ(autopilot_slot_to_replace(a.data()), 44);
    // One line starting 2 ft or more from all others counts a quarter faster.
    a[44].points[0].x = 2.0f;
    EXPECT_EQ(autopilot_slot_to_replace(a.data()), 43);
    a[44].points[0].x = 1.99f;
    EXPECT_EQ(autopilot_slot_to_replace(a.data()), 44);
    free_segment(a);
    // Under 23 proven lines no proven line goes, however slow.
    auto b = segment_of(22, true);
    EXPECT_EQ(autopilot_slot_to_replace(b.data()), 44);
    for (int i = 22; i < LINE_SLOTS_PER_SEGMENT; i++)
        b[i].point_count = 0;
    EXPECT_EQ(autopilot_slot_to_replace(b.data()), -1);
    free_segment(b);
    // From 23 proven on, the slowest of all goes (the proven 5000-tick lines).
    auto c = segment_of(23, false);
    EXPECT_EQ(autopilot_slot_to_replace(c.data()), 0);
    free_segment(c);
}

// A robot on a line straight through its frame, followed in segment 0 of the untimed layout.
class RobotStats : public Judge
{
  protected:
    LineSlot *line = nullptr;
    void SetUp() override
    {
        Judge::SetUp();
        bike->personality = 1;
        line = &seg(0)[5];
        fill_slot(line, 3, 0, 0);
        bike->followed_line_ids[0] = line->line_id;
    }
    // The robot's own line: points 5 ft behind and ahead of the frame, `side` ft to its right,
    // at line speed s; the frame moves at 16 ft/s.
    void robot_line(float side, float s)
    {
        FVec3 p;
        const dReal *q = dBodyGetPosition(bike->body[BIKE_FRAME]);
        p = {q[0], q[1], q[2]};
        grow_array_clear(&bike->robot_line);
        LinePoint a = {(float)p.x + side, (float)p.y, (float)p.z + 5, s, 0};
        LinePoint b = {(float)p.x + side, (float)p.y, (float)p.z - 5, s, 0};
        grow_array_append(&bike->robot_line, &a);
        grow_array_append(&bike->robot_line, &b);
        bike->look_ahead = 2;
        dBodySetLinearVel(bike->body[BIKE_FRAME], 0, 0, -16);
    }
};

// Good order at the gate ending segment 1 credits the line of segment 0 (which spans segments 0
// and 1); otherwise the line now ridden (segment 1's) is charged.
TEST_F(RobotStats, GoodOrderBounds)
{
    LineSlot *now = &seg(1)[3];
    fill_slot(now, 3, 0, 0);
    const struct {
        float side, speed;
        int good;
    } rows[] = {
        {3.99f, 15, 1}, // 15/16 of 16 ft/s is 15: at the bound
        {4.01f, 15, 0},
        {0, 14.99f, 0},
        {0, -15, 1}, // airborne points count by magnitude
    };
    for (const auto &r : rows) {
        line->tested = line->mishaps = line->sum_seg_ticks = line->sum_span_ticks = 0;
        line->best_seg_ticks = line->best_span_ticks = 1000000;
        now->mishaps = 0;
        grow_array_clear(&bike->gate_ticks);
        bike->gates_passed = 0;
        robot_line(r.side, r.speed);
        pass(bike, 0, 320);
        bike->followed_line_ids[0] = line->line_id;
        bike->followed_line_ids[1] = now->line_id;
        pass(bike, 1, 640);
        pass(bike, 2, 960);
        EXPECT_EQ(line->tested, r.good) << r.side << " " << r.speed;
        EXPECT_EQ(line->mishaps, 0) << r.side << " " << r.speed;
        EXPECT_EQ(now->mishaps, 1 - r.good) << r.side << " " << r.speed;
        if (r.good) {
            EXPECT_EQ(line->best_seg_ticks, 320);
            EXPECT_EQ(line->best_span_ticks, 960);
            EXPECT_EQ(line->sum_span_ticks, 960);
        }
        EXPECT_EQ(bike->followed_line_ids[1], r.good ? now->line_id : 0);
    }
}

TEST_F(RobotStats, MishapWithinOneSecondOfAGateChargesBothSegments)
{
    LineSlot *next = &seg(1)[0];
    fill_slot(next, 3, 0, 0);
    robot_line(0, 30);
    pass(bike, 0, 320);
    bike->followed_line_ids[1] = next->line_id;
    bike->mishap = 1;
    learn(bike, 320 + 127); // under 1 s after passing 0
    EXPECT_EQ(next->mishaps, 1);
    EXPECT_EQ(line->mishaps, 1);
    for (int id : bike->followed_line_ids)
        EXPECT_EQ(id, 0);
    EXPECT_EQ(bike->mishap, 2);

    // At 1 s only the present segment's line is charged.
    bike->followed_line_ids[0] = line->line_id;
    bike->followed_line_ids[1] = next->line_id;
    bike->mishap = 1;
    learn(bike, 320 + 128);
    EXPECT_EQ(next->mishaps, 2);
    EXPECT_EQ(line->mishaps, 1);
}

// The leader stands in for the standings: it passed `gates` gates.
static const Bike *s_leader;
static int s_leader_gates;
static int s_refreshes;
static int leader_hook(const Bike **bike, int *gates)
{
    if (!s_leader) return 0;
    *bike = s_leader;
    *gates = s_leader_gates;
    return 1;
}
static void refresh_hook(void)
{
    s_refreshes++;
}

TEST_F(Judge, FinishingAfterTheLeader)
{
    g_lap_hooks.leader = leader_hook;
    g_lap_hooks.update_standings = refresh_hook;
    s_refreshes = 0;
    s_leader = bike;
    g_finish_lap = 2; // ends at passing 4
    s_leader_gates = 0;
    set_ticks({10, 20});
    pass(bike, 2, 30); // lap 1 closed, the leader is not through lap 2
    EXPECT_EQ(bike->finished, 0);
    EXPECT_EQ(s_refreshes, 1);
    s_leader_gates = 5; // the leader finished: this bike finishes at its next lap end
    pass(bike, 3, 40);
    EXPECT_EQ(bike->finished, 0);
    pass(bike, 4, 50);
    EXPECT_EQ(bike->finished, 1);
    int gates = bike->gates_passed;
    pass(bike, 5, 60); // a finished bike passes no more gates
    EXPECT_EQ(bike->gates_passed, gates);
    // Alone (no standings), a bike finishes at the end of lap g_finish_lap.
    s_leader = nullptr;
    bike->finished = 0;
    grow_array_clear(&bike->gate_ticks);
    set_ticks({10, 20, 30, 40});
    pass(bike, 4, 50);
    EXPECT_EQ(bike->finished, 1);
}

TEST_F(Judge, FinishedRobotSlowsAlongTheRestOfItsLine)
{
    g_finish_lap = 1;
    bike->personality = 1;
    grow_array_clear(&bike->robot_line);
    const dReal *q = dBodyGetPosition(bike->body[BIKE_FRAME]);
    for (int j = 0; j < 6; j++) {
        LinePoint p = {(float)q[0], (float)q[1], (float)q[2] + 10 - 4.0f * j, 40, 0};
        grow_array_append(&bike->robot_line, &p);
    }
    bike->look_ahead = 6;
    float P = autopilot_advance_on_line(bike);
    ASSERT_EQ((int)P, 3);
    set_ticks({10, 20});
    pass(bike, 2, 30);
    ASSERT_EQ(bike->finished, 1);
    const LinePoint *line = (const LinePoint *)bike->robot_line.data;
    const float want[6] = {40, 40, 40, 40, 40 * (0.25f + 0.75f * 2 / 3), 40 * (0.25f + 0.75f / 3)};
    for (int j = 0; j < 6; j++)
        EXPECT_FLOAT_EQ(line[j].speed, want[j]) << j;
}

// Real ODE: a bike dropped from 3 ft records negative speeds while both wheels are in the air.
TEST_F(Judge, DroppedBikeRecordsAirborneSpeedsNegative)
{
    Bike *b = add_bike("crf250(2009)", 60, 60);
    bike_translate(b, 0, 3, 0);
    std::vector<std::pair<float, bool>> seen; // recorded speed, both wheels off then
    for (int t = 0; t < 160; t++) {
        int before = b->line_record[0].count;
        physics_world_tick(&b, 1);
        if (b->line_record[0].count == before) continue;
        const LinePoint *p = (const LinePoint *)b->line_record[0].data;
        bool air = !(b->wheel[0].contact.depth > 0) && !(b->wheel[1].contact.depth > 0);
        seen.push_back({p[before].speed, air});
    }
    ASSERT_GE(seen.size(), 4u);
    int airborne = 0, grounded = 0;
    for (auto &s : seen) {
        if (s.second) {
            EXPECT_LE(s.first, 0);
            airborne += s.first < 0;
        } else {
            EXPECT_GE(s.first, 0);
            grounded++;
        }
    }
    EXPECT_GE(airborne, 1);
    EXPECT_GE(grounded, 1);
}

} // namespace
} // namespace bikefx
