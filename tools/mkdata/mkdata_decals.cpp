// mkdata_decals.cpp -- hollowmere's ground decals: their pictures, maps and the "decals" file
//
// Four pictures, each RGBA with a detail normal map ("_tnorm.png", flat = (128, 128, 255), red
// falling as the surface leans toward +s, green rising toward +t) and a specular map
// ("_tspec.png": red the strength, green the exponent / 128), all three with the decal's alpha:
// a chalk start line, wet mud, tyre ruts and loose straw. The decals are laid where a track
// wears: the line across the start straight at the gates, mud on the landings, ruts out of the
// berms, straw at the ends of the gate row. Pictures are made from hashed value noise with
// basic arithmetic only, so the bytes repeat on every machine.
#include "tools/mkdata/mkdata_local.h"

#include <math.h>

#include "foundation/util.h"
#include "world/terrain/terrain.h"

static const uint32_t SEED_MUD = 0x3d1u, SEED_RUTS = 0x2a75u, SEED_STRAW = 0x57a3u,
                      SEED_CHALK = 0xc4a1u;

// A decal picture with its two maps, built texel by texel.
struct DecalArt {
    Picture colour, normal, specular;
    explicit DecalArt(int w, int h)
        : colour(picture_new(w, h, 4)), normal(picture_new(w, h, 4)), specular(picture_new(w, h, 4))
    {
    }
    // One texel: colour, alpha, height slopes along s and t (per texel), specular strength
    // (0..1) and exponent.
    void set(int x, int y, const float rgb[3], float alpha, float ds, float dt, float shine,
             float exponent)
    {
        size_t at = ((size_t)y * colour.width + x) * 4;
        uint8_t a = byte(alpha * 255);
        for (int k = 0; k < 3; k++)
            colour.pixels[at + k] = byte(rgb[k]);
        colour.pixels[at + 3] = a;
        float len = sqrtf(ds * ds + dt * dt + 1);
        normal.pixels[at + 0] = byte(128 - 127 * (-ds / len));
        normal.pixels[at + 1] = byte(128 + 127 * (-dt / len));
        normal.pixels[at + 2] = byte(128 + 127 * (1 / len));
        normal.pixels[at + 3] = a;
        specular.pixels[at + 0] = byte(shine * 255);
        specular.pixels[at + 1] = byte(exponent / 128 * 255);
        specular.pixels[at + 2] = 0;
        specular.pixels[at + 3] = a;
    }
    static uint8_t byte(float v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : (int)(v + 0.5f)); }
};

static void add_art(std::vector<ArchiveFile> *out, const char *base, const DecalArt &art)
{
    std::string name = std::string("decals/") + base;
    out->push_back({name + ".png", picture_png_bytes(art.colour)});
    out->push_back({name + "_tnorm.png", picture_png_bytes(art.normal)});
    out->push_back({name + "_tspec.png", picture_png_bytes(art.specular)});
}

// Height slopes of a field h(u, v) by central differences over one texel.
template <class F>
static void slopes(F h, float u, float v, float du, float dv, float *ds, float *dt)
{
    *ds = (h(u + du, v) - h(u - du, v)) * 0.5f;
    *dt = (h(u, v + dv) - h(u, v - dv)) * 0.5f;
}

// ---- the pictures ----

static DecalArt start_line_art(void)
{
    const int w = 256, h = 32;
    DecalArt art(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            // soft ends and edges, the chalk thinner where the noise is low
            float edge = mk_smoothstep(0, 0.18f, v) * mk_smoothstep(0, 0.18f, 1 - v) *
                         mk_smoothstep(0, 0.015f, u) * mk_smoothstep(0, 0.015f, 1 - u);
            float grain = mk_noise_periodic(u, v, 64, SEED_CHALK) * 0.6f +
                          mk_noise_periodic(u, v * 0.125f, 16, SEED_CHALK + 1) * 0.4f;
            float alpha = edge * (0.55f + 0.45f * mk_smoothstep(0.25f, 0.6f, grain));
            float white = 226 + 22 * grain;
            float rgb[3] = {white, white, white - 8};
            art.set(x, y, rgb, alpha, 0, 0, 0.12f, 6);
        }
    return art;
}

static float mud_height(float u, float v)
{
    return mk_noise_periodic(u, v, 8, SEED_MUD + 2) * 2.2f +
           mk_noise_periodic(u, v, 24, SEED_MUD + 3) * 0.9f;
}

static DecalArt mud_art(void)
{
    const int n = 128;
    DecalArt art(n, n);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            float du = u - 0.5f, dv = v - 0.5f;
            float r = sqrtf(du * du + dv * dv) * 2; // 1 at the inscribed circle
            float wobble = (mk_noise_periodic(u, v, 6, SEED_MUD) - 0.5f) * 0.45f;
            float m = 1 - mk_smoothstep(0.6f, 0.95f, r + wobble);
            float wet = mk_noise_periodic(u, v, 12, SEED_MUD + 1);
            float rgb[3] = {58 + 30 * wet, 40 + 20 * wet, 26 + 12 * wet};
            float ds, dt;
            slopes(mud_height, u, v, 1.0f / n, 1.0f / n, &ds, &dt);
            art.set(x, y, rgb, 0.92f * m, ds * 6, dt * 6, 0.55f + 0.35f * wet, 48);
        }
    return art;
}

// Tyre grooves along t at s = 0.3 and 0.7 with a knobbed tread every 1/16 of the length.
static float rut_depth(float u, float v)
{
    float d = 0;
    for (float centre : {0.3f, 0.7f}) {
        float off = (u - centre) / 0.13f;
        float groove = off * off < 1 ? 1 - off * off : 0;
        float knob = v * 16 - floorf(v * 16);
        float tread = knob < 0.55f ? 1.0f : 0.6f;
        d += groove * tread;
    }
    return d;
}

static DecalArt ruts_art(void)
{
    const int w = 64, h = 256;
    DecalArt art(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            float depth = rut_depth(u, v);
            float ends = mk_smoothstep(0, 0.2f, v) * mk_smoothstep(0, 0.2f, 1 - v);
            float noise = mk_noise_periodic(u, v, 16, SEED_RUTS);
            float alpha = mk_smoothstep(0.02f, 0.35f, depth) * ends * (0.75f + 0.25f * noise);
            float rgb[3] = {62 + 26 * noise, 45 + 16 * noise, 30 + 10 * noise};
            float ds, dt;
            slopes(rut_depth, u, v, 1.0f / w, 1.0f / h, &ds, &dt);
            art.set(x, y, rgb, 0.85f * alpha, ds * 1.5f, dt * 1.5f, 0.25f, 24);
        }
    return art;
}

static DecalArt straw_art(void)
{
    const int n = 128, strands = 260;
    DecalArt art(n, n);
    std::vector<float> cover((size_t)n * n, 0), tint((size_t)n * n, 0);
    for (int k = 0; k < strands; k++) {
        uint32_t hsh = mk_hash((uint32_t)k, 7, SEED_STRAW);
        float cx = 0.12f + 0.76f * (float)(hsh & 1023) / 1023.0f;
        float cy = 0.12f + 0.76f * (float)((hsh >> 10) & 1023) / 1023.0f;
        float dx = (float)((hsh >> 20) & 63) - 31.5f, dy = (float)(mk_hash(hsh, 1, 3) & 63) - 31.5f;
        float len = sqrtf(dx * dx + dy * dy);
        if (len < 1) continue;
        dx /= len, dy /= len;
        float half = 0.05f + 0.06f * (float)(mk_hash(hsh, 2, 5) & 255) / 255.0f;
        float shade = (float)(mk_hash(hsh, 3, 9) & 255) / 255.0f;
        for (int step = -40; step <= 40; step++) {
            float t = half * (float)step / 40;
            int x = (int)((cx + dx * t) * n), y = (int)((cy + dy * t) * n);
            if (x < 0 || y < 0 || x >= n || y >= n) continue;
            cover[(size_t)y * n + x] = 1;
            tint[(size_t)y * n + x] = shade;
        }
    }
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float u = (x + 0.5f) / n - 0.5f, v = (y + 0.5f) / n - 0.5f;
            float round = 1 - mk_smoothstep(0.38f, 0.5f, sqrtf(u * u + v * v));
            float s = tint[(size_t)y * n + x];
            float rgb[3] = {196 + 40 * s, 164 + 40 * s, 80 + 36 * s};
            art.set(x, y, rgb, cover[(size_t)y * n + x] * round, 0, 0, 0.2f, 12);
        }
    return art;
}

std::vector<ArchiveFile> decal_pictures_build(void)
{
    std::vector<ArchiveFile> out;
    add_art(&out, "start_line", start_line_art());
    add_art(&out, "mud", mud_art());
    add_art(&out, "ruts", ruts_art());
    add_art(&out, "straw", straw_art());
    return out;
}

// ---- the decals ----

static void add_decal(TerrainField *t, float x, float z, float angle, float size, float aspect,
                      const char *picture)
{
    TerrainDecal d = {};
    d.x = x, d.z = z, d.angle = angle, d.size = size, d.aspect = aspect;
    d.name = string_intern(picture);
    grow_array_append(&t->decals, &d);
}

// The angle whose t axis (sin a, cos a) runs along the direction (tx, tz).
static float heading(float tx, float tz)
{
    return atan2f(tx, tz);
}

void decals_lay(const Course &c, TerrainField *t)
{
    if (t->decals.element_size == 0) grow_array_init(&t->decals, (int)sizeof(TerrainDecal));
    float row = c.gate_z1 - c.gate_z0 + 8;
    // across the straight just in front of the gates: s along z
    add_decal(t, c.gate_x + 5, (c.gate_z0 + c.gate_z1) * 0.5f, -1.5707964f, row / 8, 8,
              "@decals/start_line.png");
    const float straw[4][4] = {
        {-9, -11, 0.4f, 13}, {-9, 11, 2.1f, 12}, {8, -13, 1.2f, 10}, {8, 13, 2.8f, 11}};
    for (const auto &s : straw) {
        float z = s[1] < 0 ? c.gate_z0 + s[1] : c.gate_z1 + s[1];
        add_decal(t, c.gate_x + s[0], z, s[2], s[3], 1, "@decals/straw.png");
    }
    for (const MarkPlace &m : c.marks) {
        float a = heading(m.tx, m.tz);
        if (m.kind == MARK_LANDING) {
            add_decal(t, m.x, m.z, a, m.half * 0.9f, 1.5f, "@decals/mud.png");
            add_decal(t, m.x + m.tx * 9 + m.tz * 4, m.z + m.tz * 9 - m.tx * 4, a + 0.6f,
                      m.half * 0.5f, 1.2f, "@decals/mud.png");
        } else {
            // two lines of ruts leading out of the berm, a little apart
            for (float side : {-0.3f, 0.25f}) {
                float x = m.x + m.tz * m.half * side + m.tx * 12;
                float z = m.z - m.tx * m.half * side + m.tz * 12;
                add_decal(t, x, z, a + side * 0.08f, 30, 0.25f, "@decals/ruts.png");
            }
        }
    }
}
