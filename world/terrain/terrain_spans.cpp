// terrain_spans.cpp -- the software compositor's span loops in SSE2, and the processor check
//
// Each routine gives exactly the bytes of its portable twin in terrain_soft.cpp: the same
// integer sums, only grouped for 16-bit lanes. A blend is (s * a + d * (255 - a)) / 255 with the
// division exact for every sum up to 255 * 255 ((x + 1 + (x >> 8)) >> 8); a bilinear sum is
// taken vertically first (at most 255 * 256, one 16-bit lane) and then horizontally as 16 x 16
// bit products widened to 32 bits, which is the same sum of four weighted texels. SSE2 is part
// of every x86-64 processor, so no -march is needed; other processors use the portable code.

#include "world/terrain/terrain_local.h"

#include <string.h>

#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <emmintrin.h>
#define TERRAIN_HAVE_SSE2 1
#endif

int g_have_mmx;

#if TERRAIN_HAVE_SSE2

static struct {
    std::vector<uint16_t> lanes; // per-call staging of 16-bit channel values
} s_spans;                       // scratch of the span loops (main thread only)

// Exact (x / 255) of 16-bit lanes holding at most 255 * 255.
static inline __m128i div255(__m128i x)
{
    __m128i one = _mm_set1_epi16(1);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
}

// Blends `count` RGB pixels at dst with the RGBA texels in src (count * 4 bytes).
static void blend_rgba_run(uint8_t *dst, const uint8_t *src, int count)
{
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        // Four pixels as 12 channels in lanes 0..11 (two registers), their alphas alike.
        alignas(16) uint16_t s[16], a[16];
        for (int p = 0; p < 4; p++)
            for (int c = 0; c < 3; c++) {
                s[p * 3 + c] = src[(k + p) * 4 + c];
                a[p * 3 + c] = src[(k + p) * 4 + 3];
            }
        for (int q = 12; q < 16; q++)
            s[q] = a[q] = 0;
        alignas(16) uint8_t d[16] = {0};
        memcpy(d, dst + k * 3, 12);
        __m128i dv = _mm_load_si128((const __m128i *)d);
        __m128i d0 = _mm_unpacklo_epi8(dv, zero), d1 = _mm_unpackhi_epi8(dv, zero);
        __m128i s0 = _mm_load_si128((const __m128i *)s),
                s1 = _mm_load_si128((const __m128i *)(s + 8));
        __m128i a0 = _mm_load_si128((const __m128i *)a),
                a1 = _mm_load_si128((const __m128i *)(a + 8));
        __m128i r0 = div255(
            _mm_add_epi16(_mm_mullo_epi16(s0, a0), _mm_mullo_epi16(d0, _mm_sub_epi16(full, a0))));
        __m128i r1 = div255(
            _mm_add_epi16(_mm_mullo_epi16(s1, a1), _mm_mullo_epi16(d1, _mm_sub_epi16(full, a1))));
        _mm_store_si128((__m128i *)d, _mm_packus_epi16(r0, r1));
        memcpy(dst + k * 3, d, 12);
    }
    for (; k < count; k++) {
        const uint8_t *p = src + k * 4;
        unsigned a = p[3], na = 255 - a;
        for (int c = 0; c < 3; c++)
            dst[k * 3 + c] = (uint8_t)((p[c] * a + dst[k * 3 + c] * na) / 255);
    }
}

void mmx_span_blend_nearest(uint8_t *dst, int count, const uint8_t *image, int w, int h, int s,
                            int t, int ds, int dt)
{
    alignas(16) uint8_t texels[64 * 4];
    while (count > 0) {
        int run = count < 64 ? count : 64;
        for (int k = 0; k < run; k++, s += ds, t += dt) {
            int x = terrain_clampi(s >> 16, 0, w - 1), y = terrain_clampi(t >> 16, 0, h - 1);
            memcpy(&texels[k * 4], image + ((size_t)y * w + x) * 4, 4);
        }
        blend_rgba_run(dst, texels, run);
        dst += run * 3;
        count -= run;
    }
}

void mmx_span_blend_bilinear(uint8_t *dst, int count, const uint8_t *image, int w, int h, int s,
                             int t, int ds, int dt)
{
    int smax = 256 * w - 257, tmax = 256 * h - 257;
    const __m128i zero = _mm_setzero_si128();
    alignas(16) uint8_t texels[64 * 4];
    while (count > 0) {
        int run = count < 64 ? count : 64;
        for (int k = 0; k < run; k++, s += ds, t += dt) {
            int u = terrain_clampi((s - 32768) >> 8, 0, smax < 0 ? 0 : smax);
            int v = terrain_clampi((t - 32768) >> 8, 0, tmax < 0 ? 0 : tmax);
            int x = u >> 8, y = v >> 8, fx = u & 255, fy = v & 255;
            int x1 = x + 1 < w ? x + 1 : x, y1 = y + 1 < h ? y + 1 : y;
            uint32_t q[4];
            memcpy(&q[0], image + ((size_t)y * w + x) * 4, 4);
            memcpy(&q[1], image + ((size_t)y * w + x1) * 4, 4);
            memcpy(&q[2], image + ((size_t)y1 * w + x) * 4, 4);
            memcpy(&q[3], image + ((size_t)y1 * w + x1) * 4, 4);
            // vertical first: top and bottom texels of each column, weights 256 - fy and fy
            __m128i top = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, (int)q[1], (int)q[0]), zero);
            __m128i bot = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, (int)q[3], (int)q[2]), zero);
            __m128i col = _mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16((short)(256 - fy))),
                                        _mm_mullo_epi16(bot, _mm_set1_epi16((short)fy)));
            // horizontal: column 0 (lanes 0-3) and column 1 (lanes 4-7), 32-bit products
            __m128i wx =
                _mm_set_epi16((short)fx, (short)fx, (short)fx, (short)fx, (short)(256 - fx),
                              (short)(256 - fx), (short)(256 - fx), (short)(256 - fx));
            __m128i lo = _mm_mullo_epi16(col, wx), hi = _mm_mulhi_epu16(col, wx);
            __m128i p0 = _mm_unpacklo_epi16(lo, hi), p1 = _mm_unpackhi_epi16(lo, hi);
            __m128i sum = _mm_srli_epi32(_mm_add_epi32(p0, p1), 16);
            __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sum, zero), zero);
            *(uint32_t *)&texels[k * 4] = (uint32_t)_mm_cvtsi128_si32(bytes);
        }
        blend_rgba_run(dst, texels, run);
        dst += run * 3;
        count -= run;
    }
}

void mmx_span_modulate_bilinear(uint8_t *dst, int count, const uint8_t *shading, int samples, int x,
                                int z, int step)
{
    if (count <= 0) return;
    int limit = 256 * samples - 257;
    int v = terrain_clampi(z >> 8, 0, limit);
    int j = v >> 8, fz = v & 255;
    int i_first = terrain_clampi(x >> 8, 0, limit) >> 8;
    long long x_last = (long long)x + (long long)(count - 1) * step;
    int i_last =
        terrain_clampi((int)(x_last > (1LL << 30) ? (1LL << 30) : x_last) >> 8, 0, limit) >> 8;
    if (i_last < i_first) i_last = i_first; // a negative step
    int span = i_last - i_first + 2;        // samples i_first .. i_last + 1
    // 1. vertical lerp of the samples the row needs: row0 * (256 - fz) + row1 * fz per channel
    std::vector<uint16_t> &col = s_spans.lanes;
    col.resize((size_t)span * 3 + 16);
    const uint8_t *row0 = shading + ((size_t)j * samples + i_first) * 3;
    const uint8_t *row1 = row0 + (size_t)samples * 3;
    const __m128i zero = _mm_setzero_si128();
    const __m128i w0 = _mm_set1_epi16((short)(256 - fz)), w1 = _mm_set1_epi16((short)fz);
    int n = span * 3, k = 0;
    for (; k + 8 <= n; k += 8) {
        __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(row0 + k)), zero);
        __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(row1 + k)), zero);
        _mm_storeu_si128((__m128i *)&col[k],
                         _mm_add_epi16(_mm_mullo_epi16(a, w0), _mm_mullo_epi16(b, w1)));
    }
    for (; k < n; k++)
        col[k] = (uint16_t)(row0[k] * (256 - fz) + row1[k] * fz);
    // 2. per pixel: horizontal lerp to a 32-bit sum, times the pixel, >> 23, saturated
    for (int p = 0; p < count; p++, x += step, dst += 3) {
        int u = terrain_clampi(x >> 8, 0, limit);
        int i = (u >> 8) - i_first, fx = u & 255;
        const uint16_t *c0 = &col[(size_t)i * 3];
        __m128i pair = _mm_set_epi16(0, 0, (short)c0[5], (short)c0[4], (short)c0[3], (short)c0[2],
                                     (short)c0[1], (short)c0[0]);
        __m128i wx = _mm_set_epi16(0, 0, (short)fx, (short)fx, (short)fx, (short)(256 - fx),
                                   (short)(256 - fx), (short)(256 - fx));
        __m128i lo = _mm_mullo_epi16(pair, wx), hi = _mm_mulhi_epu16(pair, wx);
        __m128i prod_a = _mm_unpacklo_epi16(lo, hi); // channels 0-2 of sample i (+ lane 3)
        __m128i prod_b = _mm_unpackhi_epi16(lo, hi); // lanes 4-5: channels 1-2 of sample i + 1
        alignas(16) uint32_t pa[4], pb[4];
        _mm_store_si128((__m128i *)pa, prod_a);
        _mm_store_si128((__m128i *)pb, prod_b);
        uint32_t sum[3] = {pa[0] + pa[3], pa[1] + pb[0], pa[2] + pb[1]};
        for (int q = 0; q < 3; q++) {
            // pixel * sum in 32 unsigned bits: sum < 2^24, pixel < 2^8
            uint32_t out = ((uint32_t)dst[q] * sum[q]) >> 23;
            dst[q] = (uint8_t)(out > 255 ? 255 : out);
        }
    }
}

void cpu_detect_mmx(void)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The spans use SSE2 integer instructions: CPUID leaf 1, EDX bit 26.
    g_have_mmx = __get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 26)) ? 1 : 0;
}

#else

void mmx_span_blend_nearest(uint8_t *dst, int count, const uint8_t *image, int w, int h, int s,
                            int t, int ds, int dt)
{
    span_blend_nearest(dst, count, image, w, h, s, t, ds, dt);
}

void mmx_span_blend_bilinear(uint8_t *dst, int count, const uint8_t *image, int w, int h, int s,
                             int t, int ds, int dt)
{
    span_blend_bilinear(dst, count, image, w, h, s, t, ds, dt);
}

void mmx_span_modulate_bilinear(uint8_t *dst, int count, const uint8_t *shading, int samples, int x,
                                int z, int step)
{
    span_modulate_bilinear(dst, count, shading, samples, x, z, step);
}

void cpu_detect_mmx(void)
{
    g_have_mmx = 0;
}

#endif
