// test_autopilot_robot.cpp -- personalities, the start, line picking, following and recovery
#include "tests/robot/autopilot_test_world.h"

#include "bike/rider_slots.h"
#include "foundation/rng.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace bikefx
{
namespace
{

class Robot : public AutopilotWorld
{
  protected:
    Bike *bike = nullptr;
    void SetUp() override
    {
        AutopilotWorld::SetUp();
        memset(g_bikes, 0, sizeof g_bikes);
        bike = add_bike("crf250(2009)", 128, 200);
        bike->personality = 1;
        g_race_start_tick = -100000; // the start long past unless a test says otherwise
        g_start_board_tick = -100000;
    }
    void TearDown() override
    {
        memset(g_bikes, 0, sizeof g_bikes);
        g_race_start_tick = g_start_board_tick = 0;
        AutopilotWorld::TearDown();
    }
    FVec3 frame_pos() const
    {
        const dReal *p = dBodyGetPosition(bike->body[BIKE_FRAME]);
        return {p[0], p[1], p[2]};
    }
    // The robot's line: n points from the frame along -z, `step` ft apart, at speed s.
    void straight_line(int n, float step, float s, float first = 0)
    {
        FVec3 p = frame_pos();
        grow_array_clear(&bike->robot_line);
        for (int j = 0; j < n; j++) {
            LinePoint q = {(float)p.x, (float)p.y, (float)p.z - first - step * j, s, 0};
            grow_array_append(&bike->robot_line, &q);
        }
        bike->look_ahead = 0;
        bike->last_advance_tick = g_tick;
    }
    const LinePoint *line() const { return (const LinePoint *)bike->robot_line.data; }
};

TEST_F(Robot, PersonalityNamesAndFallback)
{
    const struct {
        const char *name;
        int index;
    } rows[] = {{"pell", 1},  {"quillet", 2}, {"dorn", 3}, {"tester", 4},
                {"empty", 1}, {"Pell", 1},    {"", 1},     {"nobody", 1}};
    for (const auto &r : rows) {
        bike->personality = 0;
        size_t mark = log_mark();
        autopilot_set_personality(bike, r.name);
        EXPECT_EQ(bike->personality, r.index) << r.name;
        bool known = strcmp(r.name, "pell") == 0 || r.index != 1;
        std::string want = std::string("auto pilot personality '") + r.name + "' not found\n";
        EXPECT_EQ(log_since(mark).find(want) != std::string::npos, !known) << r.name;
    }
    EXPECT_EQ(g_autopilot_personalities[3].reaction_max, 0.1f);
}

// The start, per personality, without physics: controls tick by tick from 0 to 3 s after the
// gate drop at 14 s, the board moving at 5 s.
struct StartTrace {
    std::vector<float> throttle, clutch, dab, brake;
};

class Start : public Robot
{
  protected:
    StartTrace run_start(const char *personality, uint32_t seed)
    {
        autopilot_set_personality(bike, personality);
        bike->start_timer = 0;
        g_race_start_tick = 14 * 128;
        g_start_board_tick = 5 * 128;
        straight_line(40, 5, 30, 20);
        rng_seed(seed);
        StartTrace t;
        for (g_tick = 0; g_tick < 17 * 128; g_tick++) {
            autopilot_step(bike);
            t.throttle.push_back(bike->throttle);
            t.clutch.push_back(bike->clutch);
            t.dab.push_back(bike->dab);
            t.brake.push_back(bike->front_brake);
        }
        return t;
    }
};

TEST_F(Start, BlipsWaitsAndReleasesTheClutchOnTime)
{
    for (int p = 1; p < AUTOPILOT_PERSONALITIES; p++) {
        const AutopilotPersonality &pers = g_autopilot_personalities[p];
        for (uint32_t seed : {1u, 77u, 4242u}) {
            StartTrace t = run_start(pers.name, seed);
            int blips = 0;
            for (int k = 1; k < 5 * 128; k++) {
                blips += t.throttle[k] == 1 && t.throttle[k - 1] == 0;
                ASSERT_EQ(t.clutch[k], 0) << pers.name << " " << k;
                ASSERT_EQ(t.dab[k], 1);
                ASSERT_EQ(t.brake[k], 1);
            }
            EXPECT_GE(blips, 1) << pers.name; // 0.25-0.75 s open every 2-2.5 s
            // From the board the throttle stays shut 0.125-0.5 s, then the engine is revved.
            int rev = 5 * 128;
            while (t.throttle[rev] == 0)
                rev++;
            EXPECT_GE(rev, 5 * 128 + 16) << pers.name;
            EXPECT_LE(rev, 5 * 128 + 64) << pers.name;
            for (int k = rev; k < 14 * 128; k++)
                ASSERT_EQ(t.throttle[k], 1) << pers.name << " " << k;
            // The clutch starts to come in the personality's reaction time after the drop,
            // and is fully in 0.25 s later.
            int c = 14 * 128;
            while (t.clutch[c] == 0)
                c++;
            float reaction = (c - 14 * 128) * (float)g_timestep;
            EXPECT_GE(reaction, pers.reaction_min) << pers.name;
            EXPECT_LE(reaction, pers.reaction_max + 2 * (float)g_timestep) << pers.name;
            EXPECT_EQ(t.clutch[c + 33], 1) << pers.name;
            EXPECT_EQ(t.brake[c + 1], 0) << pers.name;
            StartTrace again = run_start(pers.name, seed);
            EXPECT_EQ(again.throttle, t.throttle);
            EXPECT_EQ(again.clutch, t.clutch);
        }
    }
}

TEST_F(Robot, LookAheadAdvancesWithinSixtyFeet)
{
    for (float d : {59.0f, 61.0f}) {
        straight_line(20, 0.5f, 30, d);
        autopilot_step(bike);
        EXPECT_EQ(bike->look_ahead, d < 60 ? 1 : 0) << d;
        autopilot_step(bike);
        EXPECT_EQ(bike->look_ahead, d < 60 ? 2 : 0) << d;
    }
}

// Picks on a track of one first-lap and two normal-lap segments whose lines all lie on one
// circle, so every line may follow every other.
class Pick : public Robot
{
  protected:
    void SetUp() override
    {
        Robot::SetUp();
        layout({0}, {1, 2}, 3);
        g_verbosity = 1;
    }
    static void arc(LineSlot *s, float a0, int tested, int seg)
    {
        autopilot_line_slot_reset(s);
        s->points = (LinePoint *)malloc(sizeof(LinePoint) * 3);
        for (int j = 0; j < 3; j++) {
            float a = a0 + 0.1f * j;
            s->points[j] = {128 + 100 * cosf(a), 0, 128 + 100 * sinf(a), 30, 0};
        }
        s->point_count = 3;
        s->tested = tested;
        s->sum_seg_ticks = tested * seg;
        s->line_id = ++g_line_serial;
    }
    // The robot's own line ends on the same circle.
    void own_arc()
    {
        grow_array_clear(&bike->robot_line);
        for (int j = 0; j < 12; j++) {
            float a = -1.2f + 0.1f * j;
            LinePoint p = {128 + 100 * cosf(a), 0, 128 + 100 * sinf(a), 30, 0};
            grow_array_append(&bike->robot_line, &p);
        }
        bike->look_ahead = 5;
        bike->next_pick_segment = 1;
    }
    // The weight the pick logged ("score = ") for its winner; -1 when nothing was logged.
    float logged_weight(size_t mark, int *slot)
    {
        std::string log = log_since(mark);
        size_t at = log.find("auto pilot: picking ");
        float w = -1;
        if (at == std::string::npos ||
            sscanf(log.c_str() + at, "auto pilot: picking %d score = %f", slot, &w) != 2)
            return -1;
        return w;
    }
    LineSlot *seg(int S) { return autopilot_segment_slots(S); }
};

TEST_F(Pick, PreferredLineBonusFadesInFromFortyToSixtySeconds)
{
    const struct {
        int tick;
        float w;
    } rows[] = {{40 * 128, 0.8f}, {50 * 128, 0.9f}, {60 * 128, 1.0f}, {90 * 128, 1.0f}};
    for (const auto &r : rows) {
        autopilot_line_slots_alloc(3);
        arc(&seg(1)[0], 0, 5, 1000); // P: preferred, dearer: chains 2500 against 2000
        arc(&seg(1)[1], 0.3f, 5, 500);
        arc(&seg(2)[0], 0.6f, 5, 0);
        arc(&seg(0)[0], 0.9f, 5, 0);
        g_best_line_sequences[0 * 3 + 1] = seg(1)[0].line_id;
        g_tick = r.tick;
        seg(1)[1].picked_tick = g_tick; // Q was just picked: its weight counts nothing
        own_arc();
        size_t mark = log_mark();
        autopilot_step(bike);
        int slot = -1;
        EXPECT_NEAR(logged_weight(mark, &slot), r.w, 1e-5) << r.tick;
        EXPECT_EQ(slot, 0);
        EXPECT_EQ(bike->followed_line_ids[1], seg(1)[0].line_id);
        EXPECT_EQ(bike->next_pick_segment, 2);
    }
}

TEST_F(Pick, ALinePickedOneAndAHalfSecondsAgoCountsHalf)
{
    for (int q_ago : {153, 154}) {
        autopilot_line_slots_alloc(3);
        arc(&seg(1)[0], 0, 5, 1000);   // weight 0.8, picked 1.5 s ago: counts 0.4
        arc(&seg(1)[1], 0.3f, 5, 500); // weight 1, picked q_ago ticks ago
        arc(&seg(2)[0], 0.6f, 5, 0);
        g_tick = 100 * 128;
        seg(1)[0].picked_tick = g_tick - 192;
        seg(1)[1].picked_tick = g_tick - q_ago;
        own_arc();
        autopilot_step(bike);
        EXPECT_EQ(bike->followed_line_ids[1], q_ago == 153 ? seg(1)[0].line_id : seg(1)[1].line_id)
            << q_ago;
    }
}

TEST_F(Pick, FirstSegmentWeightsLieBetweenEightTenthsAndOneSoTheStartDecides)
{
    // Two first-lap lines: a cheap one far from the robot, a dear one beside it.
    fill_slot(&seg(0)[0], 8, 30, 30);
    seg(0)[0].tested = 9, seg(0)[0].sum_seg_ticks = 9 * 100;
    FVec3 p = frame_pos();
    fill_slot(&seg(0)[1], 8, (float)p.x + 3, (float)p.z);
    seg(0)[1].tested = 9, seg(0)[1].sum_seg_ticks = 9 * 5000;
    grow_array_clear(&bike->robot_line);
    bike->look_ahead = 0;
    bike->next_pick_segment = 0;
    g_tick = 10;
    size_t mark = log_mark();
    autopilot_step(bike);
    int slot = -1;
    float w = logged_weight(mark, &slot);
    EXPECT_EQ(slot, 1);
    EXPECT_GE(w, 0.8f);
    EXPECT_LE(w, 1.0f);
    // Five copies of the first point, then the line; the look-ahead on the first point more
    // than 10 ft from the start, and no recovery before 30 s.
    ASSERT_EQ(bike->robot_line.count, 13);
    EXPECT_EQ(line()[0].x, seg(0)[1].points[0].x);
    EXPECT_EQ(line()[5].z, seg(0)[1].points[0].z);
    EXPECT_EQ(bike->look_ahead, 9); // 3 ft apart: the fourth point of the line is 12 ft on
    EXPECT_EQ(bike->last_advance_tick, 3840);
}

TEST_F(Pick, APackWhereEveryLineWasJustPickedStillGetsALine)
{
    // Slot 0 stays empty; the only line (slot 3) was just picked and matches nothing.
    arc(&seg(1)[3], 2.0f, 5, 500);
    g_tick = 100 * 128;
    seg(1)[3].picked_tick = g_tick;
    straight_line(12, 3, 30);
    bike->look_ahead = 5;
    bike->next_pick_segment = 1;
    autopilot_step(bike);
    EXPECT_EQ(bike->followed_line_ids[1], seg(1)[3].line_id);
    EXPECT_EQ(bike->robot_line.count, 15);
    EXPECT_EQ(bike->next_pick_segment, 2);
}

// The joint: the points between b0 and m0 become the cubic Hermite curve from point b0 (with
// the tangent of the step into it) to the winner's first point (with its first step's).
static void expect_hermite(const std::vector<LinePoint> &before, const LineSlot &win,
                           const LinePoint *after, int k)
{
    int m0 = (int)before.size(), b0 = m0 - 5 > k ? m0 - 5 : k;
    double span = m0 - b0;
    const LinePoint &A = before[b0], &Z = before[b0 - 1], &B = win.points[0];
    double P0[3] = {A.x, A.y, A.z}, P1[3] = {B.x, B.y, B.z}, T0[3], T1[3] = {0, 0, 0};
    T0[0] = (A.x - Z.x) * span, T0[1] = (A.y - Z.y) * span, T0[2] = (A.z - Z.z) * span;
    if (win.point_count > 1) {
        const LinePoint &C = win.points[1];
        T1[0] = (C.x - B.x) * span, T1[1] = (C.y - B.y) * span, T1[2] = (C.z - B.z) * span;
    }
    for (int j = b0 + 1; j < m0; j++) {
        double u = (j - b0) / span, u2 = u * u, u3 = u2 * u;
        double h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2,
               h11 = u3 - u2;
        double want[3];
        for (int c = 0; c < 3; c++)
            want[c] = h00 * P0[c] + h10 * T0[c] + h01 * P1[c] + h11 * T1[c];
        EXPECT_NEAR(after[j].x, want[0], 1e-3) << j;
        EXPECT_NEAR(after[j].y, want[1], 1e-3) << j;
        EXPECT_NEAR(after[j].z, want[2], 1e-3) << j;
        double s = A.speed + (B.speed - A.speed) * u;
        EXPECT_NEAR(after[j].speed, fmin(before[j].speed, s), 1e-4) << j;
        EXPECT_NEAR(after[j].lean, A.lean + (B.lean - A.lean) * u, 1e-5) << j;
    }
    for (int j = 0; j <= b0; j++)
        EXPECT_EQ(after[j].x, before[j].x) << j;
    for (int j = 0; j < win.point_count; j++)
        EXPECT_EQ(after[m0 + j].z, win.points[j].z) << j;
}

TEST_F(Pick, JointIsTheHermiteCurveOneOrManyPointWinners)
{
    for (int points : {6, 1}) {
        autopilot_line_slots_alloc(3);
        LineSlot *w = &seg(1)[0];
        autopilot_line_slot_reset(w);
        w->points = (LinePoint *)malloc(sizeof(LinePoint) * points);
        for (int j = 0; j < points; j++)
            w->points[j] = {60.0f + 2 * j, 1.5f, 90.0f - 7 * j, 25.0f - j, 0.3f};
        w->point_count = points;
        w->line_id = ++g_line_serial;
        grow_array_clear(&bike->robot_line);
        for (int j = 0; j < 12; j++) {
            LinePoint p = {40.0f + 0.5f * j * j, 1, 150.0f - 6 * j, 40, -0.1f * j};
            grow_array_append(&bike->robot_line, &p);
        }
        std::vector<LinePoint> before(line(), line() + 12);
        bike->look_ahead = 4;
        bike->next_pick_segment = 1;
        g_tick = 1000;
        autopilot_step(bike);
        ASSERT_EQ(bike->robot_line.count, 12 + points);
        expect_hermite(before, *w, line(), 4);
    }
}

// Following on the flat with real ODE: a line round a circle of radius R at speed s.
class Follow : public Robot
{
  protected:
    // off: ft outward of the circle; turned: facing against the line.
    void circle(float R, float s, float off = 0, bool turned = false, float cx = 128,
                float cz = 128)
    {
        // On the circle at angle 0, facing along it (toward -z); the pose reset clears the
        // robot's state, so the line comes after it.
        bike_reset_pose(bike);
        bike->personality = 1;
        if (turned) bike_rotate(bike, 0, 1, 0, 3.14159265f);
        bike_translate(bike, cx + R + off, 0.05f, cz);
        grow_array_clear(&bike->robot_line);
        float step = s * 0.25f / R; // 0.25 s apart
        for (int j = 0; j < 2000; j++) {
            float a = step * j;
            LinePoint p = {cx + R * cosf(a), 2, cz - R * sinf(a), s, 0};
            grow_array_append(&bike->robot_line, &p);
        }
        bike->look_ahead = 0;
        bike->last_advance_tick = g_tick;
        bike->gates_passed = 1;
    }
    // Rides t seconds; the largest radial error and the mean |lean| and speed over the last 3 s.
    void ride(float t, float R, float cx, float cz, float *err, float *lean, float *speed)
    {
        *err = 0, *lean = 0, *speed = 0;
        int n = (int)(t * 128), tail = 3 * 128;
        for (int i = 0; i < n; i++) {
            run(1);
            if (i < n - tail) continue;
            FVec3 p = frame_pos();
            float r = (float)sqrt((p.x - cx) * (p.x - cx) + (p.z - cz) * (p.z - cz));
            *err = fmaxf(*err, fabsf(r - R));
            *lean += fabsf(bike_lean_angle(bike->body[BIKE_FRAME])) / tail;
            *speed += (float)vel(bike->body[BIKE_FRAME]).norm() / tail;
        }
    }
};

TEST_F(Follow, ThirtyFeetASecondRoundACircle)
{
    circle(70, 30);
    float err, lean, speed;
    ride(14, 70, 128, 128, &err, &lean, &speed);
    EXPECT_EQ(bike->crash_timer, 0);
    EXPECT_LT(err, 5);
    EXPECT_NEAR(speed, 30, 4);
    float want = atanf(speed * speed / (32 * 70));
    EXPECT_NEAR(lean, want, 0.12f);
}

TEST_F(Follow, ATightCircleSettlesNearItsGripSpeed)
{
    // Line speeds far too fast for a 40 ft circle on grip 1: the lean limit of 45 degrees cuts
    // the target to sqrt(32 R).
    circle(40, 60);
    float err, lean, speed;
    ride(14, 40, 128, 128, &err, &lean, &speed);
    EXPECT_EQ(bike->crash_timer, 0);
    EXPECT_NEAR(speed, sqrtf(32 * 40), 0.3f * sqrtf(32 * 40));
    EXPECT_LE(lean, 3.14159f / 4 + 0.05f);
}

TEST_F(Robot, LineOffsetTable)
{
    float frame[9];
    autopilot_travel_frame(bike, frame); // at rest: b = (0, 0, 1), a0 = (1, 0, 0)
    FVec3 p = frame_pos();
    const struct {
        float dx, dz, R, want;
    } rows[] = {
        {3, 5, 1000000, 10},   // behind, to the right
        {-3, 5, 1000000, -10}, // behind, to the left
        {0, 0, 50, 10},        // level with the bike
        {10, -30, 1000000, 0}, // ahead: the circle through it, pushed out of the straight path
    };
    for (const auto &r : rows) {
        float X[3] = {(float)p.x + r.dx, (float)p.y, (float)p.z + r.dz};
        float got = autopilot_line_offset(bike, X, r.R, frame);
        if (r.want != 0) {
            EXPECT_EQ(got, r.want) << r.dx << " " << r.dz;
        } else {
            // (a, l) = (10, 30) pushed to (30, 30): radius (900 + 900) / 60 = 30
            EXPECT_NEAR(got, 30, 0.01f);
        }
    }
}

TEST_F(Robot, RiderAheadTenFeetAtTheSameSpeed)
{
    Bike *other = add_bike("crf250(2009)", 128, 190);
    for (Bike *b : {bike, other})
        for (int k = 0; k < BIKE_BODY_COUNT; k++)
            dBodySetLinearVel(b->body[k], 0, 0, -30);
    g_race_start_tick = 0;
    g_tick = 4 * 128; // k = 0.5: 8k + 12 = 16 ft > 10 ft
    float frame[9];
    autopilot_travel_frame(bike, frame);
    float T = autopilot_rider_ahead_test(bike, 1000000, frame, 30, 40, other);
    EXPECT_NEAR(T, 0.875f * 30, 0.05f);
    // Far behind it (30 ft), slower than the target: the target eases toward its speed and the
    // followed lines are given up.
    bike->followed_line_ids[2] = 7;
    dBodySetPosition(other->body[BIKE_FRAME], 128, 1, 170);
    T = autopilot_rider_ahead_test(bike, 1000000, frame, 50, 50, other);
    EXPECT_LT(T, 50);
    EXPECT_GE(T, 30);
    EXPECT_EQ(bike->followed_line_ids[2], 0);
}

TEST_F(Robot, NoseHighInTheAirBrakesTheRearWithTheClutchOpen)
{
    bike->wheel[BIKE_REAR].contact.depth = 0;
    const dReal *f = dBodyGetPosition(bike->body[BIKE_FRONT_WHEEL]);
    const dReal *r = dBodyGetPosition(bike->body[BIKE_REAR_WHEEL]);
    dBodySetPosition(bike->body[BIKE_FRONT_WHEEL], f[0], r[1] + 1.5, f[2]);
    dBodySetAngularVel(bike->body[BIKE_FRAME], 0, 0, 0);
    autopilot_speed_control(bike, 40, 40);
    EXPECT_EQ(bike->throttle, 0);
    EXPECT_EQ(bike->clutch, 0);
    EXPECT_EQ(bike->rear_brake, 1);
    EXPECT_EQ(bike->front_brake, 0);
    // On the ground: throttle toward the target, brakes above it, the clutch in above first gear.
    bike->wheel[BIKE_REAR].contact.depth = 0.1f;
    bike_set_gear(bike, 2);
    const struct {
        float v, T, throttle, brake;
    } rows[] = {{10, 20, 1, 0}, {19.5f, 20, 0.5f, 0}, {20.5f, 20, 0, 0.5f}, {30, 20, 0, 1}};
    for (const auto &q : rows) {
        autopilot_speed_control(bike, q.v, q.T);
        EXPECT_FLOAT_EQ(bike->throttle, q.throttle) << q.v;
        EXPECT_FLOAT_EQ(bike->front_brake, q.brake) << q.v;
        EXPECT_FLOAT_EQ(bike->rear_brake, q.brake) << q.v;
        EXPECT_EQ(bike->clutch, 1);
    }
}

TEST_F(Robot, HeldTwentySecondsThenPulledAtMostTwoThousandPounds)
{
    straight_line(40, 5, 30, 35); // beyond the 30 ft a recovering robot advances within
    g_tick = 100 * 128;
    bike->recovery = 3;
    bike->last_advance_tick = g_tick - 20 * 128;
    dBodySetForce(bike->body[BIKE_FRONT_WHEEL], 0, 0, 0);
    dBodySetForce(bike->body[BIKE_FRAME], 0, 0, 0);
    autopilot_step(bike);
    const dReal *F = dBodyGetForce(bike->body[BIKE_FRONT_WHEEL]);
    double horizontal = sqrt(F[0] * F[0] + F[2] * F[2]);
    EXPECT_GT(horizontal, 100);
    EXPECT_LE(horizontal, 2000 * 1.0001);
    EXPECT_LT(F[2], 0); // toward the look-ahead point ahead (-z)
    EXPECT_NEAR(dBodyGetForce(bike->body[BIKE_FRAME])[1], 16 * bike->total_mass, 1e-3);
    EXPECT_EQ(bike->throttle, 0);
    EXPECT_EQ(bike->dab, 1);
    // After 40 s without progress the look-ahead index jumps to g_tick mod n.
    g_tick = 100 * 128 + 3;
    bike->last_advance_tick = g_tick - 41 * 128;
    autopilot_step(bike);
    EXPECT_EQ(bike->look_ahead, g_tick % 40);
    EXPECT_EQ(bike->last_advance_tick, g_tick);
    EXPECT_EQ(bike->recovery, 3);
}

// A robot put 40 ft off its line, or turned round on it, rides back onto it (real ODE).
TEST_F(Follow, RecoveryRegainsTheLine)
{
    for (int turned : {0, 1}) {
        circle(70, 25, turned ? 0 : 40, turned);
        int advanced_at = 0;
        for (int i = 0; i < 40 * 128 && !advanced_at; i++) {
            run(1);
            FVec3 p = frame_pos();
            float r = (float)sqrt((p.x - 128) * (p.x - 128) + (p.z - 128) * (p.z - 128));
            if (bike->recovery == 0 && fabsf(r - 70) < 4 && bike->look_ahead > 30) advanced_at = i;
        }
        EXPECT_GT(advanced_at, 0) << (turned ? "turned round" : "40 ft off");
    }
}

} // namespace
} // namespace bikefx
