// ripemd160.h -- the RIPEMD-160 digest
#pragma once

#include <stdint.h>
#include <stddef.h>

struct Ripemd160Ctx {
    uint32_t state[5];   // chaining values
    uint8_t digest[20];  // written by ripemd160_final
    uint32_t count_low;  // bytes fed so far, low word
    uint32_t count_high; // and high word
    uint8_t block[64];   // input not yet compressed
    int32_t block_fill;  // 0..63
};

// Starts a digest: the standard chaining values, nothing fed.
void ripemd160_init(Ripemd160Ctx *ctx);
// Feeds length bytes (any split of the input gives the same digest); copies what it needs.
void ripemd160_update(Ripemd160Ctx *ctx, const void *bytes, size_t length);
// Pads, compresses the last block and stores the digest in ctx->digest (ctx is not reset).
void ripemd160_final(Ripemd160Ctx *ctx);
// The compression function on one 64-byte block given as 16 little-endian words.
void ripemd160_compress(Ripemd160Ctx *ctx, const uint32_t words[16]);
// 1 when text holds exactly 40 hex digits (either case) that spell digest; else 0.
int ripemd160_equals_hex(const char *text, const uint8_t digest[20]);
