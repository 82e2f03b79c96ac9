// ripemd160.cpp -- the RIPEMD-160 digest (Dobbertin, Bosselaers, Preneel, 1996)
//
// Two parallel lines of five rounds over each 64-byte block; input words and the digest are
// little-endian. The context keeps a 64-bit byte count so inputs beyond 4 GiB still pad right.
#include "foundation/ripemd160.h"

#include <string.h>

// Word order, rotation amounts and constants of the left and the right line, 80 steps each.
static const uint8_t k_left_word[80] = {
    0,  1, 2,  3, 4,  5,  6, 7,  8, 9,  10, 11, 12, 13, 14, 15, 7,  4,  13, 1,
    10, 6, 15, 3, 12, 0,  9, 5,  2, 14, 11, 8,  3,  10, 14, 4,  9,  15, 8,  1,
    2,  7, 0,  6, 13, 11, 5, 12, 1, 9,  11, 10, 0,  8,  12, 4,  13, 3,  7,  15,
    14, 5, 6,  2, 4,  0,  5, 9,  7, 12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13};
static const uint8_t k_right_word[80] = {
    5,  14, 7,  0,  9,  2,  11, 4,  13, 6, 15, 8, 1,  10, 3,  12, 6, 11, 3, 7,
    0,  13, 5,  10, 14, 15, 8,  12, 4,  9, 1,  2, 15, 5,  1,  3,  7, 14, 6, 9,
    11, 8,  12, 2,  10, 0,  4,  13, 8,  6, 4,  1, 3,  11, 15, 0,  5, 12, 2, 13,
    9,  7,  10, 14, 12, 15, 10, 4,  1,  5, 8,  7, 6,  2,  13, 14, 0, 3,  9, 11};
static const uint8_t k_left_rot[80] = {
    11, 14, 15, 12, 5, 8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13,
    11, 9,  7,  15, 7, 12, 15, 9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15,
    14, 8,  13, 6,  5, 12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,
    8,  6,  5,  12, 9, 15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
static const uint8_t k_right_rot[80] = {
    8,  9,  9,  11, 13, 15, 15, 5, 7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,
    12, 8,  9,  11, 7,  7,  12, 7, 6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14,
    12, 13, 5,  14, 13, 13, 7,  5, 15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,
    12, 5,  15, 8,  8,  5,  12, 9, 12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
// Indexed by the round, j / 16, so one constant serves 16 steps in a row.
static const uint32_t k_left_add[5] = {0x00000000, 0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xa953fd4e};
static const uint32_t k_right_add[5] = {0x50a28be6, 0x5c4dd124, 0x6d703ef3, 0x7a6d76e9, 0x00000000};

static uint32_t rol(uint32_t x, int n)
{
    // n must lie in 1..31, because a rotation by 0 would shift a 32-bit value by 32, which is
    // undefined. The tables give 5 to 15 and the fixed rotation is 10.
    return (x << n) | (x >> (32 - n));
}

// The five boolean functions; the left line uses them in order 0..4, the right in 4..0.
static uint32_t mix(int round, uint32_t x, uint32_t y, uint32_t z)
{
    switch (round) {
    case 0:
        return x ^ y ^ z;
    case 1:
        return (x & y) | (~x & z);
    case 2:
        return (x | ~y) ^ z;
    case 3:
        return (x & z) | (y & ~z);
    default:
        return x ^ (y | ~z);
    }
}

static void compress_block(Ripemd160Ctx *ctx, const uint8_t *block)
{
    uint32_t words[16];
    for (int i = 0; i < 16; i++) {
        // Building each word from single bytes makes it independent of the host's byte order and
        // of the alignment of block: bytes 01 02 03 04 become 0x04030201.
        const uint8_t *p = block + 4 * i;
        words[i] = p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    }
    ripemd160_compress(ctx, words);
}

void ripemd160_init(Ripemd160Ctx *ctx)
{
    static const uint32_t initial[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    // This also clears both count words and block_fill, so a used context can be started again. It
    // has to come before the chaining values are copied in.
    memset(ctx, 0, sizeof *ctx);
    memcpy(ctx->state, initial, sizeof initial);
}

void ripemd160_compress(Ripemd160Ctx *ctx, const uint32_t words[16])
{
    uint32_t al = ctx->state[0], bl = ctx->state[1], cl = ctx->state[2], dl = ctx->state[3],
             el = ctx->state[4];
    // Both lines start from the same chaining values and do not meet during the 80 steps.
    // ctx->state keeps its old values until then, because the closing sums need them.
    uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
    for (int j = 0; j < 80; j++) {
        int round = j / 16;
        uint32_t t = rol(al + mix(round, bl, cl, dl) + words[k_left_word[j]] + k_left_add[round],
                         k_left_rot[j]) +
                     el;
        // The five variables move on by one place, and the old cl is rotated by 10 on its way into
        // dl. The order matters: each variable is read before it is overwritten.
        al = el, el = dl, dl = rol(cl, 10), cl = bl, bl = t;
        t = rol(ar + mix(4 - round, br, cr, dr) + words[k_right_word[j]] + k_right_add[round],
                k_right_rot[j]) +
            er;
        ar = er, er = dr, dr = rol(cr, 10), cr = br, br = t;
    }
    // Each new chaining value is the sum of an old one, a left variable and a right variable. The
    // old state[0] is still needed for state[4], so its replacement waits in t until the end.
    uint32_t t = ctx->state[1] + cl + dr;
    ctx->state[1] = ctx->state[2] + dl + er;
    ctx->state[2] = ctx->state[3] + el + ar;
    ctx->state[3] = ctx->state[4] + al + br;
    ctx->state[4] = ctx->state[0] + bl + cr;
    ctx->state[0] = t;
}

void ripemd160_update(Ripemd160Ctx *ctx, const void *bytes, size_t length)
{
    const uint8_t *p = (const uint8_t *)bytes;
    // Joining the halves carries from the low word into the high one: 0xffffffff plus 1 byte gives
    // low 0 and high 1.
    uint64_t count = ((uint64_t)ctx->count_high << 32 | ctx->count_low) + length;
    ctx->count_low = (uint32_t)count;
    ctx->count_high = (uint32_t)(count >> 32);
    while (length > 0) {
        // With 60 bytes held and 10 coming in, the first pass takes 4 and compresses, the second
        // stores 6. A full block is compressed at once, so block_fill ends at 0..63 and
        // ripemd160_final has room for its 0x80 byte.
        size_t take = 64 - (size_t)ctx->block_fill;
        if (take > length) take = length;
        memcpy(ctx->block + ctx->block_fill, p, take);
        ctx->block_fill += (int32_t)take;
        p += take;
        length -= take;
        if (ctx->block_fill == 64) {
            compress_block(ctx, ctx->block);
            ctx->block_fill = 0;
        }
    }
}

void ripemd160_final(Ripemd160Ctx *ctx)
{
    // The padding records the length in bits. Padding bytes are written straight into the block,
    // so they do not enter the count.
    uint64_t bits = ((uint64_t)ctx->count_high << 32 | ctx->count_low) << 3;
    uint8_t *block = ctx->block;
    int fill = ctx->block_fill;
    block[fill++] = 0x80;
    // The length occupies bytes 56..63. With 55 bytes held, the 0x80 makes fill 56 and the length
    // still fits; with 56 held, fill is 57 and a second block is needed.
    if (fill > 56) { // no room for the length: it goes into one more block
        memset(block + fill, 0, (size_t)(64 - fill));
        compress_block(ctx, block);
        fill = 0;
    }
    // For the input "abc" fill is 4 here, so bytes 4 to 55 become zero and block[56] gets 24, the
    // length in bits.
    memset(block + fill, 0, (size_t)(56 - fill));
    for (int i = 0; i < 8; i++)
        block[56 + i] = (uint8_t)(bits >> (8 * i));
    compress_block(ctx, block);
    ctx->block_fill = 0;
    for (int i = 0; i < 5; i++)
        for (int b = 0; b < 4; b++)
            ctx->digest[4 * i + b] = (uint8_t)(ctx->state[i] >> (8 * b));
}

// The terminating zero gives -1 like other characters that are not hex digits, which is how the
// caller notices a short text.
static int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int ripemd160_equals_hex(const char *text, const uint8_t digest[20])
{
    if (!text) return 0;
    for (int i = 0; i < 20; i++) {
        // A text that is too short fails at its terminator, before the character after it is read.
        int hi = hex_value(text[2 * i]);
        if (hi < 0) return 0;
        int lo = hex_value(text[2 * i + 1]);
        if (lo < 0 || (hi << 4 | lo) != digest[i]) return 0;
    }
    // Forty matching digits followed by more text are not a match.
    return text[40] == '\0';
}
