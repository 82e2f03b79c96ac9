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

enum { RUN = 64 }; // pixels staged at a time

static struct {
    std::vector<uint16_t> col;     // vertical lerp of the shading row pair, per channel
    std::vector<uint16_t> a, b, f; // per channel: the two columns' values and the weight fx
} s_spans;                         // scratch of the span loops (main thread only)

// Exact (x / 255) of 16-bit lanes holding at most 255 * 255.
static inline __m128i div255(__m128i x)
{
    __m128i one = _mm_set1_epi16(1);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
}

// dst = (src * a + dst * (255 - a)) / 255 over n channel bytes (RGB interleaved, `alpha`
// holding each pixel's alpha once per channel).
static void blend_channels(uint8_t *dst, const uint8_t *src, const uint8_t *alpha, int n)
{
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(dst + k)), zero);
        __m128i sv = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(src + k)), zero);
        __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(alpha + k)), zero);
        __m128i r = div255(
            _mm_add_epi16(_mm_mullo_epi16(sv, a), _mm_mullo_epi16(d, _mm_sub_epi16(full, a))));
        _mm_storel_epi64((__m128i *)(dst + k), _mm_packus_epi16(r, zero));
    }
    for (; k < n; k++)
        dst[k] = (uint8_t)((src[k] * alpha[k] + dst[k] * (255 - alpha[k])) / 255);
}

// Stores texel p (RGBA) as pixel k of the staged RGB and alpha runs.
static inline void stage(uint8_t *src, uint8_t *alpha, int k, const uint8_t *p)
{
    src[k * 3] = p[0], src[k * 3 + 1] = p[1], src[k * 3 + 2] = p[2];
    alpha[k * 3] = alpha[k * 3 + 1] = alpha[k * 3 + 2] = p[3];
}

void mmx_span_blend_nearest(uint8_t *dst, int count, const uint8_t *image, int w, int h, int s,
                            int t, int ds, int dt)
{
    alignas(16) uint8_t src[RUN * 3 + 16], alpha[RUN * 3 + 16];
    while (count > 0) {
        int run = count < RUN ? count : RUN;
        for (int k = 0; k < run; k++, s += ds, t += dt) {
            int x = terrain_clampi(s >> 16, 0, w - 1), y = terrain_clampi(t >> 16, 0, h - 1);
            stage(src, alpha, k, image + ((size_t)y * w + x) * 4);
        }
        blend_channels(dst, src, alpha, run * 3);
        dst += run * 3;
        count -= run;
    }
}

void mmx_span_blend_bilinear(uint8_t *dst, int count, const uint8_t *image, int w, int h, int s,
                             int t, int ds, int dt)
{
    int smax = 256 * w - 257, tmax = 256 * h - 257;
    const __m128i zero = _mm_setzero_si128();
    alignas(16) uint8_t src[RUN * 3 + 16], alpha[RUN * 3 + 16];
    while (count > 0) {
        int run = count < RUN ? count : RUN;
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
            uint32_t texel = (uint32_t)_mm_cvtsi128_si32(bytes);
            stage(src, alpha, k, (const uint8_t *)&texel);
        }
        blend_channels(dst, src, alpha, run * 3);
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
    std::vector<uint16_t> &col = s_spans.col;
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
    // 2. per pixel channel: the two columns' values and the horizontal weight, side by side
    int channels = count * 3;
    s_spans.a.resize((size_t)channels + 8);
    s_spans.b.resize((size_t)channels + 8);
    s_spans.f.resize((size_t)channels + 8);
    uint16_t *va = s_spans.a.data(), *vb = s_spans.b.data(), *vf = s_spans.f.data();
    for (int p = 0; p < count; p++, x += step) {
        int u = terrain_clampi(x >> 8, 0, limit);
        uint16_t fx = (uint16_t)(u & 255);
        const uint16_t *c0 = &col[(size_t)((u >> 8) - i_first) * 3];
        memcpy(va + p * 3, c0, 3 * sizeof(uint16_t));
        memcpy(vb + p * 3, c0 + 3, 3 * sizeof(uint16_t));
        vf[p * 3] = vf[p * 3 + 1] = vf[p * 3 + 2] = fx;
    }
    // 3. sum = a * (256 - fx) + b * fx as 16-bit halves (the low halves' carry added to the
    //    high ones); then (pixel * sum) >> 23 = (mulhi(pixel, lo) + pixel * hi) >> 7 exactly,
    //    as the low 16 bits of pixel * lo never reach bit 23; saturated to 255 by the pack
    const __m128i w256 = _mm_set1_epi16(256), sign = _mm_set1_epi16((short)0x8000);
    k = 0;
    for (; k + 8 <= channels; k += 8) {
        __m128i a = _mm_loadu_si128((const __m128i *)(va + k));
        __m128i b = _mm_loadu_si128((const __m128i *)(vb + k));
        __m128i f = _mm_loadu_si128((const __m128i *)(vf + k));
        __m128i g = _mm_sub_epi16(w256, f);
        __m128i alo = _mm_mullo_epi16(a, g), ahi = _mm_mulhi_epu16(a, g);
        __m128i blo = _mm_mullo_epi16(b, f), bhi = _mm_mulhi_epu16(b, f);
        __m128i lo = _mm_add_epi16(alo, blo);
        __m128i carry = _mm_cmpgt_epi16(_mm_xor_si128(alo, sign), _mm_xor_si128(lo, sign));
        __m128i hi = _mm_sub_epi16(_mm_add_epi16(ahi, bhi), carry);
        __m128i px = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(dst + k)), zero);
        __m128i top = _mm_add_epi16(_mm_mulhi_epu16(px, lo), _mm_mullo_epi16(px, hi));
        _mm_storel_epi64((__m128i *)(dst + k), _mm_packus_epi16(_mm_srli_epi16(top, 7), zero));
    }
    for (; k < channels; k++) {
        uint32_t sum = (uint32_t)va[k] * (256u - vf[k]) + (uint32_t)vb[k] * vf[k];
        uint32_t out = ((uint32_t)dst[k] * sum) >> 23;
        dst[k] = (uint8_t)(out > 255 ? 255 : out);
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
