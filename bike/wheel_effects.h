// wheel_effects.h -- thrown dirt from the wheels and the ruts they dig
//
// Every tick each bike's wheels throw particles according to the kinds of thrown dirt of the
// tile type under their contact (a splash whenever the tyre touches, other kinds only while it
// slips). The random numbers come from rng_next in a fixed order per particle, drawn whether or
// not the particle pool takes the particle, so the race's sequence never depends on the pool or
// on the drawing. With erosion on, hard tyre pushes are queued and, once the bike is 10 ft
// away, move a little ground in the direction of the push.
#pragma once

#include "bike/bike.h"

struct RoostType;

// "Roost Density": a hundredth of the particles per wheel per tick, 0..1000 (default 1000).
extern int g_roost_frequency;
// Erosion strength, 0 = off (the race tick then skips wheelfx_erode_step).
extern float g_erode_amount;

// Calls into the race, filled at start-up; may be null (particles are then dropped, the random
// draws unchanged).
struct WheelFxHooks {
    // Throws one particle (position ft, velocity ft/s, its kind); 1 when the pool took it.
    int (*roost_particle_add)(const float pos[3], const float vel[3], const RoostType *type);
};
extern WheelFxHooks g_wheelfx_hooks;

// One tick of thrown dirt for both wheels. simulated = 0 for remote and replayed riders, whose
// contacts are found on the spot.
void wheelfx_roost_step(Bike *bike, int simulated);
// One wheel: up to n particles per kind; angle_limit (radians) caps the spread round the tyre.
// Not simulated: the contact's point, normal and depth (0 when not touching) and point velocity
// are filled from the ground first.
void wheelfx_roost_wheel(WheelContact *c, int simulated, int n, float angle_limit);
// One tick of ruts for a simulated bike: both wheels sampled, then up to four queued samples
// that lie 10 ft or more from the frame applied to g_terrain.
void wheelfx_erode_step(Bike *bike);
// Queues where the wheel pushes the ground (its last contact force scaled by its speed), when
// it touches, the push is hard enough and the queue has room.
void wheelfx_rut_sample(Bike *bike, const WheelContact *c);
