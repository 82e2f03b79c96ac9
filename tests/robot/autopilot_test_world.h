// autopilot_test_world.h -- a physics world with a lap layout and line slots for the robot tests
//
// Checkpoints stand 100 ft apart along +x at z = 0, each crossed toward +x with a radius of
// 10 ft; a gate is passed by putting the bike's front-wheel body just past its checkpoint. The
// lap layout, the slots and the hooks are the test's own and are put back afterwards.
#pragma once

#include "bike/lap_progress.h"
#include "bike/physics_world.h"
#include "foundation/util.h"
#include "robot/autopilot.h"
#include "tests/bike/bike_test_world.h"

#include <filesystem>
#include <string>
#include <vector>

namespace bikefx
{

class AutopilotWorld : public BikeTestWorld
{
  protected:
    void SetUp() override
    {
        BikeTestWorld::SetUp();
        use_field(flat_field());
        saved_hooks = g_lap_hooks;
        g_lap_hooks = LapHooks{};
        // the physics tick runs the robots' step and learning, as the race tick does
        saved_world_hooks = g_physics_world_hooks;
        g_physics_world_hooks.robot_step = autopilot_step;
        g_physics_world_hooks.learn_step = autopilot_learn_step;
        saved_verbosity = g_verbosity;
        g_finish_lap = 3;
    }
    void TearDown() override
    {
        autopilot_line_slots_free();
        g_checkpoints = nullptr;
        g_checkpoint_count = 0;
        g_lap_gates = nullptr;
        g_first_lap_gates = g_normal_lap_gates = g_first_lap_timed = g_normal_lap_timed = 0;
        g_lap_hooks = saved_hooks;
        g_physics_world_hooks = saved_world_hooks;
        g_verbosity = saved_verbosity;
        g_finish_lap = 0;
        BikeTestWorld::TearDown();
    }
    // Lap lists as the timing-gate reader leaves them (entry + 100000 untimed), `count`
    // checkpoints, and fresh slots for the layout's timed segments.
    void layout(const std::vector<int> &first, const std::vector<int> &normal, int count = 8)
    {
        entries = first;
        entries.insert(entries.end(), normal.begin(), normal.end());
        g_lap_gates = entries.data();
        g_first_lap_gates = (int)first.size();
        g_normal_lap_gates = (int)normal.size();
        g_first_lap_timed = g_normal_lap_timed = 0;
        for (int e : first)
            g_first_lap_timed += e < LAP_GATE_UNTIMED;
        for (int e : normal)
            g_normal_lap_timed += e < LAP_GATE_UNTIMED;
        checkpoints.assign(count, TrackCheckpoint{});
        for (int i = 0; i < count; i++)
            checkpoints[i] = TrackCheckpoint{{100.0f * i + 100, 0, 0}, {1, 0, 0}, 10, 0};
        g_checkpoints = checkpoints.data();
        g_checkpoint_count = count;
        autopilot_line_slots_alloc(g_first_lap_timed + g_normal_lap_timed);
    }
    static void front_at(Bike *b, float x, float z)
    {
        dBodySetPosition(b->body[BIKE_FRONT_WHEEL], x, 1, z);
    }
    // Front wheel just past checkpoint cp (dx ft beyond, dz to the side).
    void front_through(Bike *b, int cp, float dx = 1, float dz = 0)
    {
        front_at(b, checkpoints[cp].pos[0] + dx, checkpoints[cp].pos[2] + dz);
    }
    static void front_away(Bike *b) { front_at(b, -500, -500); }
    static void learn(Bike *b, int tick)
    {
        g_tick = tick;
        autopilot_learn_step(b);
    }
    // Passes the checkpoint of gate passing k at tick, the front wheel away afterwards.
    void pass(Bike *b, int k, int tick)
    {
        front_through(b, g_lap_gates[autopilot_layout_index(k)] % LAP_GATE_UNTIMED);
        learn(b, tick);
        front_away(b);
    }
    // Human recording: one point on each multiple of 32 from `from` up to `to`.
    static void record(Bike *b, int from, int to)
    {
        front_away(b);
        for (int t = (from + 31) / 32 * 32; t <= to; t += 32)
            learn(b, t);
    }
    // A slot with n points in a row from (x, z) along -z, 3 ft apart, at speed s.
    static void fill_slot(LineSlot *slot, int n, float x, float z, float s = 30, int span = 1000)
    {
        autopilot_line_slot_reset(slot);
        slot->points = (LinePoint *)malloc(sizeof(LinePoint) * n);
        for (int j = 0; j < n; j++)
            slot->points[j] = LinePoint{x, 0, z - 3.0f * j, s, 0};
        slot->point_count = n;
        slot->seg_ticks = span / 2;
        slot->span_ticks = span;
        slot->line_id = ++g_line_serial;
    }
    // The whole log so far. The log file is chosen once per process (by the first suite, whose
    // folder may be gone by now), so it is read through the process's own open descriptor.
    static std::string log_text()
    {
        for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            std::string target = std::filesystem::read_symlink(e.path(), ec).string();
            if (target.find("/log.txt") != std::string::npos) return vltest::read_file(e.path());
        }
        return std::string();
    }
    // Log lines written since mark (a size of log_text()).
    static std::string log_since(size_t mark)
    {
        std::string all = log_text();
        return all.size() > mark ? all.substr(mark) : std::string();
    }
    static size_t log_mark() { return log_text().size(); }

    std::vector<int> entries;
    std::vector<TrackCheckpoint> checkpoints;
    LapHooks saved_hooks{};
    PhysicsWorldHooks saved_world_hooks{};
    int saved_verbosity = 0;
};

} // namespace bikefx
