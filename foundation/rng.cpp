// rng.cpp -- MT19937, the 32-bit Mersenne Twister (Matsumoto and Nishimura, 1998)
//
// Words are regenerated one at a time as they are drawn rather than all 624 at once; word a is
// rebuilt from words a, a + 1 and a + 397 (mod 624), the last two being old or already rebuilt
// exactly as in the block form, so the outputs equal the published sequence.
#include "foundation/rng.h"

enum { RNG_WORDS = 624, RNG_SHIFT = 397 };

static constexpr RngState rng_initial_state(uint32_t seed)
{
    RngState s{};
    s.words[0] = seed;
    for (int i = 1; i < RNG_WORDS; i++)
        s.words[i] = 1812433253u * (s.words[i - 1] ^ (s.words[i - 1] >> 30)) + (uint32_t)i;
    s.index = RNG_WORDS;
    return s;
}

// Before the first race reset the generator holds the published default seed.
RngState g_rng_state = rng_initial_state(5489u);

void rng_seed(uint32_t seed)
{
    g_rng_state = rng_initial_state(seed);
}

uint32_t rng_next(void)
{
    RngState *s = &g_rng_state;
    if (s->index >= RNG_WORDS || s->index < 0) s->index = 0;
    int a = s->index;
    uint32_t y = (s->words[a] & 0x80000000u) | (s->words[(a + 1) % RNG_WORDS] & 0x7fffffffu);
    uint32_t w = s->words[(a + RNG_SHIFT) % RNG_WORDS] ^ (y >> 1);
    if (y & 1) w ^= 0x9908b0dfu;
    s->words[a] = w;
    s->index = a + 1;
    w ^= w >> 11;
    w ^= (w << 7) & 0x9d2c5680u;
    w ^= (w << 15) & 0xefc60000u;
    w ^= w >> 18;
    return w;
}
