// test_rng.cpp -- the race's random generator against std::mt19937
#include "foundation/rng.h"

#include <gtest/gtest.h>

#include <random>

TEST(Rng, MatchesStdMt19937)
{
    const uint32_t seeds[] = {5489u, 0u, 1u, 42u, 0x80000000u, 0xffffffffu, 123456789u};
    for (uint32_t seed : seeds) {
        rng_seed(seed);
        EXPECT_EQ(g_rng_state.index, 624);
        std::mt19937 reference(seed);
        // past several regenerations of the 624 words, including the 624th and 625th draws
        for (int i = 0; i < 5000; i++) {
            uint32_t expected = reference();
            ASSERT_EQ(rng_next(), expected) << "seed " << seed << " draw " << i;
        }
    }
}

TEST(Rng, ReseedingRestartsTheSequence)
{
    rng_seed(99);
    uint32_t first[700];
    for (uint32_t &x : first)
        x = rng_next();
    rng_seed(99);
    for (int i = 0; i < 700; i++)
        ASSERT_EQ(rng_next(), first[i]) << i;
}
