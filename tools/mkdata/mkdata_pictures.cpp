// mkdata_pictures.cpp -- procedural pictures of the game data and their PNM and PNG bytes
//
// Only integer hashing and IEEE basic arithmetic feed the pixels, so the pictures are the same
// bytes on every machine. Ground pictures are periodic over their inner seven eighths (the part
// the ground-texture composer samples), so neighbouring tiles meet without a seam.
#include "tools/mkdata/mkdata_local.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <vector>

enum {
    TILE_BORDER = TILE_PICTURE_SIZE / 16,              // pixels outside the sampled part
    TILE_PERIOD = TILE_PICTURE_SIZE - 2 * TILE_BORDER, // pixels of one tile
};
// A stored block carries its length in 16 bits, so longer data must be split into several blocks.
static const size_t PNG_STORED_MAX = 65535; // bytes of one stored deflate block

// Each seed is the base of a short run, one seed for each noise layer: dirt uses +0 to +4, and
// again from +100 for the alternative tile. Keep the runs apart, or two layers will show the same
// pattern.
static const uint32_t SEED_DIRT = 0x6d0a11u, SEED_GRASS = 0x96a55u, SEED_EDGE = 0xed6e5u;
static const uint32_t SEED_SKY = 0x5c1e5u, SEED_SPRITE = 0x5b41e5u;

// ---- helpers ----

uint32_t mk_hash(uint32_t a, uint32_t b, uint32_t c)
{
    // The arithmetic is unsigned and wraps modulo 2^32, which the mixing relies on. The shift and
    // multiply steps that follow can each be undone, so they add no collisions to those made here.
    uint32_t h =
        a * 0x9e3779b1u ^ (b + 0x7f4a7c15u) * 0x85ebca77u ^ (c + 0x165667b1u) * 0xc2b2ae3du;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

static float lattice(int i, int j, uint32_t seed)
{
    // Dropping 8 bits leaves 24, which a float holds exactly. Scaling by 2^-24 then gives 0 up to
    // just below 1, with no rounding.
    return (float)(mk_hash((uint32_t)i, (uint32_t)j, seed) >> 8) * (1.0f / 16777216.0f);
}

static float fade(float t)
{
    // The slope is zero at 0 and at 1, so neighbouring noise cells join without a visible crease.
    // It expects t in 0..1.
    return t * t * (3.0f - 2.0f * t);
}

static float lerpf(float a, float b, float t)
{
    return a + (b - a) * t;
}

float mk_smoothstep(float e0, float e1, float x)
{
    // e0 and e1 must differ. The clamp below then holds the result at 0 before e0 and at 1 past
    // e1.
    float t = (x - e0) / (e1 - e0);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return fade(t);
}

static float noise_cell(float x, float z, int period, uint32_t seed)
{
    // Floor, not a cast, keeps cells even across zero: x = -0.2 falls in cell -1 with a fraction
    // of 0.8, while a cast would give cell 0.
    float fx = floorf(x), fz = floorf(z);
    int i = (int)fx, j = (int)fz;
    float tx = fade(x - fx), tz = fade(z - fz);
    int i1 = i + 1, j1 = j + 1;
    // A period of 0 means unbounded noise. The fractions were taken before this wrap, so only the
    // lattice indices change.
    if (period > 0) {
        // C++ remainders keep the sign of the dividend, hence the second step: with period 3, i =
        // -1 gives -1, then 2. Its right neighbour i1 then wraps to 0.
        i = ((i % period) + period) % period;
        j = ((j % period) + period) % period;
        i1 = (i + 1) % period;
        j1 = (j + 1) % period;
    }
    float a = lerpf(lattice(i, j, seed), lattice(i1, j, seed), tx);
    float b = lerpf(lattice(i, j1, seed), lattice(i1, j1, seed), tx);
    return lerpf(a, b, tz);
}

float mk_noise_periodic(float u, float v, int period, uint32_t seed)
{
    // One unit of u or v spans the whole period, so u and u + 1 reach the same lattice points. The
    // period must be a whole number of cells for the two ends to join.
    return noise_cell(u * (float)period, v * (float)period, period, seed);
}

float mk_noise(float x, float z, uint32_t seed)
{
    return noise_cell(x, z, 0, seed);
}

static uint8_t clamp_byte(float v)
{
    // Written as a negated test so that NaN also ends up as 0 and never reaches the cast.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    // Rounds to nearest. The value is below 255 here, so adding a half cannot push the cast past
    // 255.
    return (uint8_t)(v + 0.5f);
}

Picture picture_new(int width, int height, int depth)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.depth = depth;
    // The zero fill matters for depth 4: the tree, flag and board code skip background pixels and
    // leave them fully transparent. The cast comes first so that the product is computed in
    // size_t.
    p.pixels.assign((size_t)width * height * depth, 0);
    return p;
}

static uint8_t *pixel_at(Picture *p, int x, int y)
{
    // There is no bounds check; x and y must lie inside the picture. The pointer leads to depth
    // consecutive bytes.
    return &p->pixels[((size_t)y * p->width + x) * p->depth];
}

// ---- encoders ----

std::string picture_pnm_bytes(const Picture &picture)
{
    char header[64];
    // P6 means three bytes a pixel, so callers should pass depth 1 or 3. The pixel rows follow the
    // header with no padding.
    snprintf(header, sizeof header, "%s\n%d %d\n255\n", picture.depth == 1 ? "P5" : "P6",
             picture.width, picture.height);
    std::string out = header;
    out.append((const char *)picture.pixels.data(), picture.pixels.size());
    return out;
}

static void put_be32(std::string *out, uint32_t v)
{
    // PNG integers and the zlib checksum are stored high byte first, whatever the byte order of
    // the host.
    char b[4] = {(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
    out->append(b, 4);
}

static void png_chunk(std::string *out, const char *type, const std::string &data)
{
    // The length counts the data alone, while the checksum below covers the type and the data.
    put_be32(out, (uint32_t)data.size());
    std::string body = std::string(type, 4) + data;
    out->append(body);
    put_be32(out, (uint32_t)crc32(0, (const Bytef *)body.data(), (uInt)body.size()));
}

std::string picture_png_bytes(const Picture &picture)
{
    // Holds the scanlines as PNG wants them: one filter byte, then the row. Depth must be 3 or 4,
    // since the header below knows only RGB and RGBA.
    std::string raw;
    size_t row = (size_t)picture.width * picture.depth;
    for (int y = 0; y < picture.height; y++) {
        raw.push_back(0); // filter "none"
        raw.append((const char *)&picture.pixels[y * row], row);
    }
    // The two-byte zlib header; read as one big-endian number it must be a multiple of 31, and
    // 0x7801 is 31 * 991. Data goes into stored blocks, so zlib is called only for checksums and
    // the output does not depend on its compressor.
    std::string z = "\x78\x01";
    // The at == 0 case lets empty input still produce one final, empty block. 70000 bytes give
    // blocks of 65535 and 4465.
    for (size_t at = 0; at < raw.size() || at == 0; at += PNG_STORED_MAX) {
        size_t n = raw.size() - at < PNG_STORED_MAX ? raw.size() - at : PNG_STORED_MAX;
        // The low bit marks the last block. The rest of the byte is zero, which means a stored
        // block and padding up to the byte boundary.
        z.push_back(at + n >= raw.size() ? 1 : 0);
        // Length and its complement, low byte first, unlike the rest of PNG. For 4465 (0x1171) the
        // bytes are 71 11 8e ee.
        char len[4] = {(char)n, (char)(n >> 8), (char)~n, (char)(~n >> 8)};
        z.append(len, 4);
        z.append(raw, at, n);
        if (raw.empty()) break;
    }
    // Taken over the uncompressed scanlines, filter bytes included, and starting from 1 as zlib
    // requires.
    put_be32(&z, (uint32_t)adler32(1, (const Bytef *)raw.data(), (uInt)raw.size()));

    std::string ihdr;
    put_be32(&ihdr, (uint32_t)picture.width);
    put_be32(&ihdr, (uint32_t)picture.height);
    ihdr.push_back(8);                          // bits per channel
    ihdr.push_back(picture.depth == 4 ? 6 : 2); // RGBA or RGB
    // The explicit length is needed, because a plain literal would stop at its first zero byte.
    ihdr.append(std::string("\0\0\0", 3));      // deflate, adaptive filters, no interlace
    std::string out = "\x89PNG\r\n\x1a\n";
    png_chunk(&out, "IHDR", ihdr);
    png_chunk(&out, "IDAT", z);
    png_chunk(&out, "IEND", std::string());
    return out;
}

// ---- ground tiles ----

static void dirt_colour(float u, float v, float out[3], uint32_t seed = SEED_DIRT)
{
    // The weights add up to 1, so coarse stays in 0..1. With all the terms below, l stays between
    // about 78 and 213, so no channel is clipped.
    float coarse = 0.5f * mk_noise_periodic(u, v, 3, seed) +
                   0.3f * mk_noise_periodic(u, v, 7, seed + 1) +
                   0.2f * mk_noise_periodic(u, v, 15, seed + 2);
    float fine = mk_noise_periodic(u, v, 56, seed + 3);
    float grit = mk_noise_periodic(u, v, 37, seed + 4);
    float l = 140 + (coarse - 0.5f) * 60 + (fine - 0.5f) * 26;
    if (grit > 0.8f)
        l += (grit - 0.8f) * 150; // light pebbles
    else if (grit < 0.12f)
        l -= (0.12f - grit) * 160; // dark clods
    out[0] = l;
    out[1] = l * 0.74f;
    out[2] = l * 0.52f;
}

static void grass_colour(float u, float v, float out[3], uint32_t seed = SEED_GRASS)
{
    float coarse =
        0.6f * mk_noise_periodic(u, v, 3, seed) + 0.4f * mk_noise_periodic(u, v, 9, seed + 1);
    float blades = mk_noise_periodic(u, v, 64, seed + 2);
    float tufts = mk_noise_periodic(u, v, 24, seed + 3);
    float dry = mk_smoothstep(0.55f, 0.8f, mk_noise_periodic(u, v, 5, seed + 4));
    float l = 1.0f + (coarse - 0.5f) * 0.35f + (blades - 0.5f) * 0.45f + (tufts - 0.5f) * 0.2f;
    out[0] = (66 + 50 * dry) * l;
    out[1] = (120 + 12 * dry) * l;
    out[2] = (40 + 10 * dry) * l;
}

// Grass share of a tile at (u, v) in 0..1 from its four corners (1 = grass), with a ragged edge
// that is the same on both sides of a tile border.
static float grass_share(int mask, float u, float v)
{
    // Bit 8 is the corner at u = 0, v = 0, bit 4 at u = 1, bit 2 at v = 1, and bit 1 the far
    // corner. Mask 12 therefore has grass along the v = 0 side.
    float c00 = (mask & 8) ? 1.f : 0.f, c10 = (mask & 4) ? 1.f : 0.f;
    float c01 = (mask & 2) ? 1.f : 0.f, c11 = (mask & 1) ? 1.f : 0.f;
    // Border pixels lie outside 0..1; clamping carries the edge value into them.
    float cu = u < 0 ? 0 : u > 1 ? 1 : u, cv = v < 0 ? 0 : v > 1 ? 1 : v;
    float su = fade(cu), sv = fade(cv);
    float b = lerpf(lerpf(c00, c10, su), lerpf(c01, c11, su), sv);
    if (mask == 0 || mask == 15) return b;
    float ragged = 0.6f * mk_noise_periodic(u, v, 4, SEED_EDGE) +
                   0.4f * mk_noise_periodic(u, v, 11, SEED_EDGE + 1);
    // Moves the share by at most 0.25. An edge between two dirt corners stays below 0.44 and one
    // between two grass corners above 0.56, the limits picture_tile blends between, so noise
    // cannot put grass on an all-dirt edge.
    return b + (ragged - 0.5f) * 0.5f;
}

Picture picture_tile(int mask)
{
    Picture p = picture_new(TILE_PICTURE_SIZE, TILE_PICTURE_SIZE, 3);
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            // Samples at pixel centres, with 0..1 covering the inner part. Border pixels get
            // values below 0 or above 1, where the periodic noise carries on as the neighbouring
            // repeat.
            float u = ((float)x + 0.5f - TILE_BORDER) / TILE_PERIOD;
            float v = ((float)y + 0.5f - TILE_BORDER) / TILE_PERIOD;
            float d[3], g[3];
            dirt_colour(u, v, d);
            grass_colour(u, v, g);
            float share = grass_share(mask, u, v);
            float a = mk_smoothstep(0.44f, 0.56f, share);
            // the dirt darkens where the grass roots reach into it
            float rim = mask == 0 || mask == 15 ? 0 : mk_smoothstep(0.15f, 0.48f, share);
            uint8_t *px = pixel_at(&p, x, y);
            // Dirt is darkened by up to 22 percent before the blend, so the dark rim starts at
            // share 0.15 and disappears under full grass.
            for (int c = 0; c < 3; c++)
                px[c] = clamp_byte(lerpf(d[c] * (1.0f - 0.22f * rim), g[c], a));
        }
    return p;
}

// A second dirt picture of the same colours on other noise: painted dirt mixes the two, so
// a large dirt area does not repeat one tile.
Picture picture_tile_dirt_alt(void)
{
    Picture p = picture_new(TILE_PICTURE_SIZE, TILE_PICTURE_SIZE, 3);
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            float u = ((float)x + 0.5f - TILE_BORDER) / TILE_PERIOD;
            float v = ((float)y + 0.5f - TILE_BORDER) / TILE_PERIOD;
            float d[3];
            // The offset of 100 clears the five seeds of the first dirt picture, so no layer is
            // shared.
            dirt_colour(u, v, d, SEED_DIRT + 100);
            uint8_t *px = pixel_at(&p, x, y);
            for (int c = 0; c < 3; c++)
                px[c] = clamp_byte(d[c]);
        }
    return p;
}

// The other pictures of plain ground keep the first picture's pixels along the tile's edges
// and turn to noise of their own within a few pixels, so any two tiles meet without a seam
// while no two neighbours show the same pattern (a wider shared rim would show as a grid).
Picture picture_tile_variant(int variant)
{
    // the colour of the first picture and of this one's own noise, per pixel
    int n = TILE_PICTURE_SIZE * TILE_PICTURE_SIZE;
    std::vector<float> base((size_t)n * 3), own((size_t)n * 3), rim((size_t)n);
    double mean[2][3] = {{0, 0, 0}, {0, 0, 0}};
    for (int y = 0; y < TILE_PICTURE_SIZE; y++)
        for (int x = 0; x < TILE_PICTURE_SIZE; x++) {
            size_t at = (size_t)y * TILE_PICTURE_SIZE + x;
            float u = ((float)x + 0.5f - TILE_BORDER) / TILE_PERIOD;
            float v = ((float)y + 0.5f - TILE_BORDER) / TILE_PERIOD;
            float edge = u < v ? u : v;
            edge = edge < 1 - u ? edge : 1 - u;
            edge = edge < 1 - v ? edge : 1 - v;
            rim[at] = 1 - mk_smoothstep(0.0f, 0.05f, edge); // a few pixels of the first
            if (variant == 0) {
                dirt_colour(u, v, &base[at * 3]);
                dirt_colour(u, v, &own[at * 3], SEED_DIRT + 200);
            } else {
                grass_colour(u, v, &base[at * 3]);
                grass_colour(u, v, &own[at * 3], SEED_GRASS + 100 * (uint32_t)variant);
            }
            if (edge < 0) continue; // outside the sampled period
            for (int c = 0; c < 3; c++) {
                mean[0][c] += base[at * 3 + c];
                mean[1][c] += own[at * 3 + c];
            }
        }
    // the same mean colour as the first picture, so from afar every tile reads alike and the
    // ground shows no patchwork of tiles
    float shift[3];
    for (int c = 0; c < 3; c++)
        shift[c] = (float)((mean[0][c] - mean[1][c]) / ((double)TILE_PERIOD * TILE_PERIOD));
    Picture p = picture_new(TILE_PICTURE_SIZE, TILE_PICTURE_SIZE, 3);
    for (size_t at = 0; at < (size_t)n; at++)
        for (int c = 0; c < 3; c++)
            p.pixels[at * 3 + c] =
                clamp_byte(lerpf(own[at * 3 + c] + shift[c], base[at * 3 + c], rim[at]));
    return p;
}

// ---- sky ----

static const float SKY_CORNERS[5][4][3] = {
    {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
    {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
    {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
    {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
    {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
};

static void sky_colour(const float dir[3], const float sun[3], float out[3])
{
    // dir may have any length except zero. sun is used as given and must be a unit vector for the
    // limits on s below to be cosines.
    float len = sqrtf(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    float d[3] = {dir[0] / len, dir[1] / len, dir[2] / len};
    float e = d[1];
    if (e < 0) { // below the horizon: distant haze over the land
        float t = e < -0.3f ? 1.f : -e / 0.3f;
        out[0] = lerpf(196, 118, t);
        out[1] = lerpf(206, 128, t);
        out[2] = lerpf(212, 110, t);
    } else {
        // Rises quickly near the horizon and levels off overhead: e = 0.5 already gives 0.75.
        float t = e * (2.0f - e);
        out[0] = lerpf(200, 78, t);
        out[1] = lerpf(216, 128, t);
        out[2] = lerpf(232, 206, t);
        if (e > 0.04f) { // clouds on a flat layer above
            // Dividing by the height projects the ray onto a flat layer, so clouds shrink towards
            // the horizon. The limit on e keeps the division bounded, and cover starts from zero
            // at that same limit, so no line shows.
            float cx = d[0] / e * 1.6f, cz = d[2] / e * 1.6f;
            float c = 0.55f * mk_noise(cx, cz, SEED_SKY) +
                      0.3f * mk_noise(cx * 2.3f, cz * 2.3f, SEED_SKY + 1) +
                      0.15f * mk_noise(cx * 5.1f, cz * 5.1f, SEED_SKY + 2);
            float cover = mk_smoothstep(0.52f, 0.75f, c) * mk_smoothstep(0.04f, 0.25f, e);
            for (int k = 0; k < 3; k++)
                out[k] = lerpf(out[k], 246 - 30 * (1 - c), cover * 0.9f);
        }
    }
    float s = d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2];
    if (s > 0.97f) {
        float glow = (s - 0.97f) / 0.03f;
        // Cubing gathers the glow around the sun: halfway in, at s = 0.985, it is only 0.125. The
        // glow reaches about 14 degrees out, the white disc about 2.
        glow = glow * glow * glow;
        for (int k = 0; k < 3; k++)
            out[k] = lerpf(out[k], 255, glow * 0.8f);
        if (s > 0.9993f) out[0] = out[1] = out[2] = 255;
    }
}

Picture picture_sky(int face, const float sun[3], int size)
{
    Picture p = picture_new(size, size, 3);
    // the sky box draws each face from 1/128 to 127/128 of the picture
    float margin = (float)size / 128;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            float dir[3], c[3];
            if (face < 5) {
                float s = ((float)x + 0.5f - margin) / ((float)size - 2 * margin),
                      t = ((float)y + 0.5f - margin) / ((float)size - 2 * margin);
                const float(*k)[3] = SKY_CORNERS[face];
                for (int a = 0; a < 3; a++)
                    dir[a] = k[0][a] + s * (k[3][a] - k[0][a]) + t * (k[1][a] - k[0][a]);
            } else { // environment: straight up in the middle, the horizon at the rim
                float u = ((float)x + 0.5f) / (float)size * 2 - 1,
                      v = ((float)y + 0.5f) / (float)size * 2 - 1;
                float r2 = u * u + v * v;
                dir[0] = u;
                dir[2] = v;
                dir[1] = r2 < 1 ? 1 - r2 : 0;
                if (r2 >= 1) dir[1] = -(r2 - 1);
            }
            sky_colour(dir, sun, c);
            uint8_t *px = pixel_at(&p, x, y);
            for (int a = 0; a < 3; a++)
                px[a] = clamp_byte(c[a]);
        }
    return p;
}

// ---- sprites ----

Picture picture_roost(void)
{
    enum { SIZE = 32 };
    Picture p = picture_new(SIZE, SIZE, 4);
    for (int y = 0; y < SIZE; y++)
        for (int x = 0; x < SIZE; x++) {
            float u = ((float)x + 0.5f) / SIZE * 2 - 1, v = ((float)y + 0.5f) / SIZE * 2 - 1;
            float r2 = u * u + v * v;
            float clump = mk_noise(u * 3 + 7, v * 3 + 7, SEED_SPRITE);
            // The squared falloff reaches zero smoothly at the unit circle. The noise factor can
            // go up to 1.4, so clamp_byte caps the densest part.
            float a = r2 < 1 ? (1 - r2) * (1 - r2) * (0.6f + 0.8f * clump) : 0;
            uint8_t *px = pixel_at(&p, x, y);
            // Colour is written even where alpha is 0, so filtering at the edge does not blend in
            // black.
            px[0] = px[1] = px[2] = clamp_byte(200 + 55 * clump);
            px[3] = clamp_byte(a * 255);
        }
    return p;
}

// Kind 0 a pine, kind 1 a leafy tree; the foot of the trunk at the bottom middle.
Picture picture_tree(int kind)
{
    enum { W = 64, H = 128 };
    Picture p = picture_new(W, H, 4);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            float u = ((float)x + 0.5f) / W * 2 - 1; // -1..1 across
            float h = 1 - ((float)y + 0.5f) / H;     // 0 at the foot, 1 at the top
            // Steps of 0.35 a pixel make leaf clumps about three pixels wide.
            float leaf = mk_noise((float)x * 0.35f, (float)y * 0.35f, SEED_SPRITE + 1 + kind);
            float inside;
            if (kind == 0) {
                // Each tier widens from 0.75 to 1 of the cone's width as h rises, then steps back.
                // At h = 0.4, tier is 0.96 and half about 0.56.
                float layer = (h - 0.12f) * 7; // tiers of branches
                float tier = layer - floorf(layer);
                float half = (1 - h) * 0.95f * (0.75f + 0.25f * tier);
                inside = h > 0.12f && h < 0.98f ? half - fabsf(u) + (leaf - 0.5f) * 0.12f : -1;
            } else {
                // The crown is an ellipse centred at h = 0.6, as wide as the picture, with noise
                // roughening its edge.
                float dy = (h - 0.6f) / 0.38f;
                inside = 1 - (u * u + dy * dy) + (leaf - 0.5f) * 0.35f;
            }
            uint8_t *px = pixel_at(&p, x, y);
            // Foliage is tested before the trunk and so hides its top. Both trunks reach above the
            // lower edge of the foliage, which leaves no gap.
            if (inside > 0) {
                float l = 0.65f + 0.55f * leaf;
                px[0] = clamp_byte((kind == 0 ? 34 : 60) * l);
                px[1] = clamp_byte((kind == 0 ? 78 : 104) * l);
                px[2] = clamp_byte((kind == 0 ? 40 : 38) * l);
                px[3] = 255;
            } else if (fabsf(u) < 0.07f && h < (kind == 0 ? 0.2f : 0.35f)) {
                px[0] = 88, px[1] = 62, px[2] = 40, px[3] = 255;
            }
        }
    return p;
}

// Kind 0 green, 1 yellow, 2 white, 3 chequered, 4 halfway (red over white), on a pole.
Picture picture_flag(int kind)
{
    enum { S = 64 };
    Picture p = picture_new(S, S, 4);
    for (int y = 0; y < S; y++)
        for (int x = 0; x < S; x++) {
            uint8_t *px = pixel_at(&p, x, y);
            if (x >= 6 && x <= 8 && y >= 2) {
                px[0] = px[1] = px[2] = 70, px[3] = 255;
                continue;
            }
            // The cloth is 52 by 35 pixels, from column 9 and row 4; the chequers and the diagonal
            // below count from that corner.
            if (x < 9 || x > 60 || y < 4 || y > 38) continue;
            // Green unless a kind below replaces it. For halfway, red fills the lower left of a
            // diagonal: row 21 has 17 * 52 / 35 = 25 red columns.
            uint8_t c[3] = {40, 160, 60};
            if (kind == 1)
                c[0] = 250, c[1] = 215, c[2] = 30;
            else if (kind == 2)
                c[0] = c[1] = c[2] = 248;
            else if (kind == 3)
                c[0] = c[1] = c[2] = (((x - 9) / 9 + (y - 4) / 9) & 1) ? 20 : 245;
            else if (kind == 4 && (x - 9) < (y - 4) * 52 / 35)
                c[0] = 220, c[1] = 30, c[2] = 30;
            else if (kind == 4)
                c[0] = c[1] = c[2] = 245;
            px[0] = c[0], px[1] = c[1], px[2] = c[2], px[3] = 255;
        }
    return p;
}

// Block digits 3 x 5 for the board's "30".
static const char *const DIGITS[2][5] = {{"###", "..#", "###", "..#", "###"},
                                         {"###", "#.#", "#.#", "#.#", "###"}};

// State 0 edge on, 1 half turned, 2 and 3 facing, 4 turned sideways again (the last seconds).
// The board is laid out on 64 x 96 cells and stored 64 x 128 (rows stretched), so the texture
// cache takes it as it is: the billboard's quad shows it at the same proportions.
static Picture start_board_cells(int state);

Picture picture_start_board(int state)
{
    Picture cells = start_board_cells(state);
    Picture p = picture_new(64, 128, 4);
    // Every third source row is shown twice, turning 96 rows into 128. Multiplying before dividing
    // matters, since 96 / 128 alone is 0 in integers.
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 64; x++)
            memcpy(pixel_at(&p, x, y), pixel_at(&cells, x, y * 96 / 128), 4);
    return p;
}

static Picture start_board_cells(int state)
{
    enum { W = 64, H = 96 };
    Picture p = picture_new(W, H, 4);
    // Half the board's width in pixels; turning is shown only by narrowing it.
    int half = state == 0 || state == 4 ? 3 : state == 1 ? 14 : 28;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            uint8_t *px = pixel_at(&p, x, y);
            int dx = x - W / 2;
            // Drawn first, so the stick stays in front of the board on row 44, which they share.
            if (dx >= -1 && dx <= 1 && y >= 44) { // the stick
                px[0] = 110, px[1] = 80, px[2] = 50, px[3] = 255;
                continue;
            }
            // The right limit is exclusive, so the board is exactly 2 * half wide and bx below
            // stays within 0..8.
            if (y < 4 || y > 44 || dx < -half || dx >= half) continue;
            px[0] = px[1] = px[2] = state == 4 ? 200 : 250;
            px[3] = 255;
            if (state == 0 || state == 4) continue;
            // "30" scaled to the board's width
            int bx = (dx + half) * 9 / (2 * half), by = (y - 10) / 6;
            // Of nine columns, 0 and 8 are margins and 4 is the gap. On a facing board, x = 40
            // gives bx = 36 * 9 / 56 = 5, the left column of the zero. A half-turned board
            // squeezes the same nine columns.
            if (by >= 0 && by < 5 && bx >= 1 && bx < 8 && bx != 4) {
                int digit = bx < 4 ? 0 : 1, col = bx < 4 ? bx - 1 : bx - 5;
                if (DIGITS[digit][by][col] == '#') px[0] = px[1] = px[2] = 20;
            }
        }
    return p;
}

// ---- plants close up ----

// Gives every pixel that is not fully opaque the colour of the opaque ones around it, so that
// the mip levels (which average colour and alpha apart) fade edges toward the foliage's own
// colour instead of the black of empty pixels.
static void bleed_colour(Picture *p)
{
    int w = p->width, h = p->height;
    std::vector<uint8_t> known((size_t)w * h);
    for (size_t i = 0; i < known.size(); i++)
        known[i] = p->pixels[i * 4 + 3] == 255;
    double mean[3] = {0, 0, 0};
    size_t opaque = 0;
    for (size_t i = 0; i < known.size(); i++)
        if (known[i]) {
            for (int c = 0; c < 3; c++)
                mean[c] += p->pixels[i * 4 + c];
            opaque++;
        }
    for (int c = 0; c < 3; c++)
        mean[c] = opaque ? mean[c] / (double)opaque : 0;
    // grow the known area a pixel at a time, each new pixel the mean of its known neighbours
    std::vector<size_t> fresh;
    for (int pass = 0; pass < 24; pass++) {
        fresh.clear();
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                size_t at = (size_t)y * w + x;
                if (known[at]) continue;
                int sum[3] = {0, 0, 0}, n = 0;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        size_t k = (size_t)ny * w + nx;
                        if (!known[k]) continue;
                        for (int c = 0; c < 3; c++)
                            sum[c] += p->pixels[k * 4 + c];
                        n++;
                    }
                if (!n) continue;
                for (int c = 0; c < 3; c++)
                    p->pixels[at * 4 + c] = (uint8_t)((sum[c] + n / 2) / n);
                fresh.push_back(at);
            }
        for (size_t at : fresh)
            known[at] = 1;
        if (fresh.empty()) break;
    }
    for (size_t i = 0; i < known.size(); i++)
        if (!known[i])
            for (int c = 0; c < 3; c++)
                p->pixels[i * 4 + c] = clamp_byte((float)mean[c]);
}

// Foliage lit from above and the sunward side: n is a pseudo normal (x right, y up, z out).
static float foliage_light(float nx, float ny, float nz)
{
    float l = -0.35f * nx + 0.65f * ny + 0.67f * nz;
    return 0.45f + 0.65f * (l < 0 ? 0 : l);
}

// One leafy clump of a crown: centre, radius (picture units, x across -1..1, y up 0..1).
struct Clump {
    float x, y, r;
};

static std::vector<Clump> crown_clumps(int count, float cx, float cy, float rx, float ry, float r0,
                                       float r1, uint32_t seed)
{
    std::vector<Clump> out;
    for (uint32_t k = 0, tries = 0; (int)out.size() < count; tries++) {
        // a point in the unit disc, by rejection
        uint32_t h = mk_hash(tries, seed, 77);
        float dx = (float)(h & 1023) / 511.5f - 1, dy = (float)((h >> 10) & 1023) / 511.5f - 1;
        if (dx * dx + dy * dy > 1) continue;
        float r = r0 + (r1 - r0) * (float)((h >> 20) & 1023) / 1023.0f;
        out.push_back({cx + dx * (rx - r), cy + dy * (ry - r), r});
        k++;
    }
    return out;
}

// A crown of clumps at (u, y), y = v x aspect so that both run in the same units: how far
// inside (clump radii, > 0 inside) and its colour.
static float crown_at(const std::vector<Clump> &clumps, float u, float y, const float base[3],
                      uint32_t seed, float out[3])
{
    float best = -1e9f, nx = 0, ny = 0;
    for (const Clump &c : clumps) {
        float dx = (u - c.x) / c.r, dy = (y - c.y) / c.r;
        float inside = 1 - (dx * dx + dy * dy);
        if (inside > best) best = inside, nx = dx, ny = dy;
    }
    float nz = best > 0 ? sqrtf(best) : 0;
    // leaves: small cells of light and shade, and gaps near the rim
    float leaf = mk_noise(u * 90, y * 90, seed);
    float twig = mk_noise(u * 34, y * 34, seed + 1);
    float light = foliage_light(nx, -ny, nz) * (0.72f + 0.5f * leaf) * (0.85f + 0.3f * twig);
    for (int c = 0; c < 3; c++)
        out[c] = base[c] * light;
    return best + (leaf - 0.5f) * 0.35f + (twig - 0.5f) * 0.3f;
}

static void bark_at(float u, float v, float out[3])
{
    float grain = mk_noise(u * 160, v * 12, SEED_SPRITE + 40);
    float l = 0.7f + 0.45f * grain - 0.25f * (u > 0 ? u : 0);
    out[0] = 92 * l, out[1] = 66 * l, out[2] = 44 * l;
}

Picture picture_plant(int kind)
{
    // pictures big enough that a rider beside the tree still sees leaves, not texels
    const int W = kind == 2 ? 512 : kind == 0 ? 512 : 1024, H = kind == 2 ? 256 : 1024;
    Picture p = picture_new(W, H, 4);
    const float aspect = 2.0f * (float)H / (float)W; // x units per v unit: square pixels
    const float px = 2.0f / (float)W;                // one pixel in x units
    static const float PINE[3] = {40, 84, 46}, OAK[3] = {70, 112, 44}, BUSH[3] = {74, 104, 40};
    std::vector<Clump> clumps;
    // crowns in x units: centre height, half width and half height
    if (kind == 1) clumps = crown_clumps(40, 0, 0.64f * aspect, 0.86f, 0.62f, 0.16f, 0.3f, 21);
    if (kind == 2) clumps = crown_clumps(28, 0, 0.36f * aspect, 0.92f, 0.34f, 0.14f, 0.24f, 14);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            float u = ((float)x + 0.5f) / (float)W * 2 - 1; // -1..1 across
            float v = 1 - ((float)y + 0.5f) / (float)H;     // 0 at the foot, 1 at the top
            float leaf[3] = {0, 0, 0}, wood[3];
            float inside = -1; // foliage: > 0 inside, in x units near the edge
            if (kind == 0) {
                // tiers of drooping branches, each widest at its foot, over a cone
                float cone = v > 0.1f && v < 0.995f ? 0.96f * (1 - (v - 0.1f) / 0.9f) : 0;
                // the branch tips droop, and no tier's foot is a straight line
                float ragged = mk_noise(u * 40, v * 12, SEED_SPRITE + 32) - 0.5f;
                float layer = (v - 0.1f + 0.05f * fabsf(u)) * 10 + ragged * 0.35f;
                float tier = layer - floorf(layer);
                float half = cone * (1 - 0.38f * tier) + 0.012f;
                float needles = mk_noise(u * 60 + v * 30, v * 220, SEED_SPRITE + 30);
                float clusters = mk_noise(u * 14, v * 40, SEED_SPRITE + 31);
                inside = v > 0.1f && v < 0.995f ? half - fabsf(u) + (needles - 0.5f) * 0.07f +
                                                      (clusters - 0.5f) * 0.12f * cone
                                                : -1;
                // light: each tier's top catches the sun, its underside is dark
                float across = half > 0 ? u / half : 0;
                float l = foliage_light(across, 0.9f - 1.6f * tier, 0.5f) *
                          (0.7f + 0.55f * needles) * (0.85f + 0.3f * clusters);
                for (int c = 0; c < 3; c++)
                    leaf[c] = PINE[c] * l;
            } else {
                // crown (and bush) of leafy clumps; the rim is ragged by the leaves' noise
                inside = crown_at(clumps, u, v * aspect, kind == 1 ? OAK : BUSH,
                                  SEED_SPRITE + 50 + (uint32_t)kind, leaf) *
                         0.2f;
                if (kind == 2) inside -= v < 0.04f ? 1 : 0; // sits on the ground
            }
            bark_at(u, v, wood);
            float trunk_half = kind == 0 ? 0.035f * (1.2f - v) : 0.055f * (1.3f - v);
            bool trunk = kind != 2 && v < (kind == 0 ? 0.95f : 0.6f) && fabsf(u) < trunk_half;
            // branches of the leafy tree reaching into the crown
            if (kind == 1 && v > 0.38f && v < 0.62f) {
                float along = (v - 0.38f) / 0.24f;
                for (float side = -1; side <= 1; side += 2)
                    trunk = trunk || fabsf(u - side * along * 0.28f) < 0.022f * (1.2f - along);
            }
            float a = mk_smoothstep(-0.75f * px, 0.75f * px, inside);
            uint8_t *q = pixel_at(&p, x, y);
            const float *col = a > 0 || !trunk ? leaf : wood;
            if (trunk && a < 1) {
                float mix[3];
                for (int c = 0; c < 3; c++)
                    mix[c] = lerpf(wood[c], leaf[c], a);
                for (int c = 0; c < 3; c++)
                    q[c] = clamp_byte(mix[c]);
                q[3] = 255;
                continue;
            }
            for (int c = 0; c < 3; c++)
                q[c] = clamp_byte(col[c]);
            q[3] = clamp_byte(a * 255);
        }
    bleed_colour(&p);
    return p;
}
