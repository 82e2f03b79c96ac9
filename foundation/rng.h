// rng.h -- the race's one random generator (MT19937)
#pragma once

#include <stdint.h>

struct RngState {
    uint32_t words[624];
    int index; // of the next word to draw; 624 right after seeding
};
extern RngState g_rng_state;

// The published MT19937 initialisation. Only the race reset seeds.
void rng_seed(uint32_t seed);
// The next output of the published generator.
uint32_t rng_next(void);
