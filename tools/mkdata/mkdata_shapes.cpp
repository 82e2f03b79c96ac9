// mkdata_shapes.cpp -- sphere layouts of the bike parts, the rider and the starting gate
//
// Every bike shares one geometry, so every layout is written in the bike's own rest frame (feet,
// the ground at y = 0, the bike facing -z, +x its right side) and moved into its body's frame by
// subtracting the body's rest position. What the layouts guarantee:
// - fully compressed (fork 1 ft, swingarm 0.55 rad) on flat ground the ground lies at about
//   y = 0.82 under the front axle and 0.91 under the rear; the lowest frame sphere (the skid
//   plate) ends at 1.12 and the pegs at 1.30, so nothing drags;
// - lying on its side the bike rests on the bar end (1.24 ft out), the peg (0.78 ft) and the
//   rider, not on the engine cases;
// - at a 60 degree lean every rider sphere stays above the ground (the boots by 0.4 ft), the
//   helmet by more than 3 ft;
// - the rider's spheres do not overlap the frame's or the fork's, so after a crash the rider
//   leaves the bike without being thrown by a false contact.
#include "tools/mkdata/mkdata_local.h"

#include <stdio.h>

struct Ball {
    float x, y, z, r;
};
struct Surface {
    float friction, stiffness, damping; // -, lbf/ft, lbf s/ft
};

static const float FRAME_POS[3] = {0, 1.98f, 3.6f};
static const float FORK_UPPER_POS[3] = {0, 2.9f, 2.16f};
static const float FORK_LOWER_POS[3] = {0, 1.77f, 1.59f};
static const float SWINGARM_POS[3] = {0, 1.34f, 4.99f};
static const float RIDER_POS[3] = {0, 4.5f, 4.12f};

static const Surface BIKE_SURFACE = {0.5f, 6000, 300};
static const Surface RIDER_SURFACE = {0.8f, 3000, 200};
static const Surface WHEEL_SURFACE = {1.0f, 10000, 500};
static const Surface GATE_SURFACE = {0.4f, 20000, 1000};

// Symmetric pairs are listed once with x > 0 and mirrored.
static const Ball FRAME_BALLS[] = {
    {0, 1.36f, 3.25f, 0.24f},       {0, 1.38f, 3.85f, 0.24f}, // skid plate
    {0, 2.0f, 3.05f, 0.42f},        {0, 2.05f, 3.75f, 0.38f}, // engine
    {0, 3.0f, 2.85f, 0.36f},                                  // tank
    {0, 3.2f, 4.3f, 0.28f},         {0, 3.3f, 5.1f, 0.26f},   // seat
    {0, 3.35f, 6.6f, 0.18f},                                  // rear fender
    {0.46f, 2.75f, 2.75f, 0.24f},                             // shrouds
    {0.35f, 2.9f, 5.0f, 0.22f},                               // side plates
    {0.66f, 1.423f, 4.184f, 0.12f},                           // pegs
};
static const Ball FORK_UPPER_BALLS[] = {
    {1.097f, 4.045f, 2.913f, 0.14f}, // bar ends at the grips
    {0.55f, 3.98f, 2.85f, 0.12f},    // bar
    {0, 3.5f, 2.45f, 0.22f},         // clamps
    {0, 3.4f, 1.95f, 0.2f},          // number plate
};
static const Ball FORK_LOWER_BALLS[] = {
    {0.42f, 1.45f, 1.42f, 0.12f}, // fork legs
    {0.42f, 2.0f, 1.7f, 0.12f},
    {0, 2.42f, 0.95f, 0.2f}, // front fender
};
static const Ball SWINGARM_BALLS[] = {
    {0.38f, 1.418f, 4.72f, 0.13f},
    {0.38f, 1.229f, 5.36f, 0.13f},
};
static const Ball RIDER_BALLS[] = {
    {0, 5.31f, 3.18f, 0.42f},     // helmet
    {0, 4.7f, 3.85f, 0.42f},      // chest
    {0, 4.1f, 4.55f, 0.38f},      // belly
    {0.5f, 5.05f, 3.5f, 0.28f},   // shoulders
    {0.27f, 3.9f, 4.8f, 0.3f},    // hips
    {0.98f, 4.6f, 3.25f, 0.16f},  // elbows
    {0.47f, 3.05f, 3.75f, 0.22f}, // knees
    {0.55f, 2.45f, 4.0f, 0.18f},  // shins
    {0.62f, 1.9f, 4.25f, 0.17f},  // boots
};

// cos and sin of k * 30 degrees: the tyre as a ring of twelve tube spheres.
static const float RING[12][2] = {{1, 0},  {0.8660254f, 0.5f},   {0.5f, 0.8660254f},
                                  {0, 1},  {-0.5f, 0.8660254f},  {-0.8660254f, 0.5f},
                                  {-1, 0}, {-0.8660254f, -0.5f}, {-0.5f, -0.8660254f},
                                  {0, -1}, {0.5f, -0.8660254f},  {0.8660254f, -0.5f}};
static const float TUBE_RADIUS = 0.3333f;
static const float FRONT_RING = 0.8333f, REAR_RING = 0.75f;

static void add_line(std::string *text, float x, float y, float z, float r, const Surface &s)
{
    char line[160];
    snprintf(line, sizeof line, "%.4f %.4f %.4f %.4f %.3f %.1f %.1f\n", x, y, z, r, s.friction,
             s.stiffness, s.damping);
    *text += line;
}

static std::string layout(const Ball *balls, int n, const float body[3], const Surface &s)
{
    std::vector<Ball> all;
    for (int i = 0; i < n; i++) {
        all.push_back(balls[i]);
        if (balls[i].x > 0) all.push_back({-balls[i].x, balls[i].y, balls[i].z, balls[i].r});
    }
    std::string text = std::to_string(all.size()) + "\n";
    for (const Ball &b : all)
        add_line(&text, b.x - body[0], b.y - body[1], b.z - body[2], b.r, s);
    return text;
}

static std::string wheel(float ring)
{
    std::string text = "12\n";
    for (const auto &c : RING)
        add_line(&text, 0, ring * c[1], ring * c[0], TUBE_RADIUS, WHEEL_SURFACE);
    return text;
}

// The gate as it lies dropped: a plate on the ground from its hinge (the statue's origin) toward
// the riders (+z). Raised it stands 3pi/16 up; its tip then stays about 0.9 ft ahead of a front
// tyre on the grid, and on the way down the plate sweeps past the tyre without touching it.
static std::string start_gate(void)
{
    static const float COLUMNS[4] = {-1.2f, -0.4f, 0.4f, 1.2f};
    static const float ROWS[5] = {0.5f, 1.2f, 1.9f, 2.6f, 3.3f};
    std::string text = "20\n";
    for (float t : ROWS)
        for (float x : COLUMNS)
            add_line(&text, x, 0.25f, t, 0.25f, GATE_SURFACE);
    return text;
}

#define COUNT(a) (int)(sizeof(a) / sizeof(a)[0])

std::vector<ShapeFile> shapes_build(void)
{
    return {
        {"generic_frame.shp", layout(FRAME_BALLS, COUNT(FRAME_BALLS), FRAME_POS, BIKE_SURFACE)},
        {"generic_fork_upper.shp",
         layout(FORK_UPPER_BALLS, COUNT(FORK_UPPER_BALLS), FORK_UPPER_POS, BIKE_SURFACE)},
        {"generic_fork_lower.shp",
         layout(FORK_LOWER_BALLS, COUNT(FORK_LOWER_BALLS), FORK_LOWER_POS, BIKE_SURFACE)},
        {"generic_swingarm.shp",
         layout(SWINGARM_BALLS, COUNT(SWINGARM_BALLS), SWINGARM_POS, BIKE_SURFACE)},
        {"front_wheel.shp", wheel(FRONT_RING)},
        {"rear_wheel.shp", wheel(REAR_RING)},
        {"generic_rider.shp", layout(RIDER_BALLS, COUNT(RIDER_BALLS), RIDER_POS, RIDER_SURFACE)},
        {"startgate.shp", start_gate()},
    };
}
