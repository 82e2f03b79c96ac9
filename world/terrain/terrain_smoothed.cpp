// terrain_smoothed.cpp -- the mean ground height over a disc, for keeping cameras off the ground
#include "world/terrain/terrain.h"

#include <math.h>

float terrain_smoothed_height(const TerrainField *terrain, float x, float z, float radius)
{
    const int n = terrain->samples_per_side;
    const float c = terrain->spacing;
    if (n <= 0 || !terrain->heights || !(c > 0)) return 0;
    auto clamp = [n](double v) { return v < 0 ? 0 : v > n - 1 ? n - 1 : (int)v; };
    // the box of samples a disc of radius + c can reach; clamped as doubles first so that a
    // camera far outside the field cannot overflow the indices
    double lo_x = floor((x - radius) / c), hi_x = ceil((x + radius) / c);
    double lo_z = floor((z - radius) / c), hi_z = ceil((z + radius) / c);
    if (!(hi_x - lo_x < 4096) || !(hi_z - lo_z < 4096)) return 0; // a radius beyond reason
    double sum = 0, weight = 0;
    for (double col = lo_x; col <= hi_x; col++)
        for (double row = lo_z; row <= hi_z; row++) {
            double dx = col * c - x, dz = row * c - z, d = sqrt(dx * dx + dz * dz);
            double w = d < radius ? 1 : d < radius + c ? (radius + c - d) / c : 0;
            if (w <= 0) continue;
            sum += w * terrain->heights[(size_t)clamp(row) * n + clamp(col)];
            weight += w;
        }
    if (weight > 0) return (float)(sum / weight);
    return terrain->heights[(size_t)clamp(lo_z) * n + clamp(lo_x)];
}
