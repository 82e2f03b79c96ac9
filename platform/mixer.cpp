// mixer.cpp -- the software mixer: resampling, level lists, volume tables, budgeted mixing
//
// A sound is 8-bit unsigned samples in a shared block. Playing, its left node sits in the left
// list of its left level and, in stereo, its right node in the right list of its right level.
// A block walks the lists from level 31 down, alternating sides, and mixes audibly only while
// the channel budget lasts; every other node just advances. Mixing is a 256-entry table lookup
// and an add per frame: table[L][m] = sign(s) floor(L (|s| - 1) / 32), s = m - 128.
// Invariants: a node's position is always below its block's length; a sound is linked exactly
// while VOKL_SOUND_PLAYING is set.
#include "platform/audio_local.h"

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

enum { SIDE_LEFT = 0, SIDE_RIGHT = 1 };

static struct {
    VoklMixNode *head[2][VOKL_MIXER_LEVELS]; // g_vokl_mixer_lists: per side and level
    VoklMixNode *tail[2][VOKL_MIXER_LEVELS]; // new nodes go last, so list order is link order
    int8_t table[VOKL_MIXER_LEVELS][256];    // level 0 stays all zero (silent)
    int ready;                               // tables made
} s_mix;

static void make_tables(void)
{
    if (s_mix.ready) return;
    for (int level = 1; level < VOKL_MIXER_LEVELS; level++)
        for (int m = 0; m < 256; m++) {
            int s = m - 128;
            int mag = s == 0 ? 0 : level * ((s < 0 ? -s : s) - 1) / 32;
            s_mix.table[level][m] = (int8_t)(s < 0 ? -mag : mag);
        }
    s_mix.ready = 1;
}

// ---- level lists ----

static void vokl_mixer_list_insert(int side, VoklMixNode *node)
{
    int level = node->level;
    node->next = nullptr;
    node->prev = s_mix.tail[side][level];
    if (node->prev)
        node->prev->next = node;
    else
        s_mix.head[side][level] = node;
    s_mix.tail[side][level] = node;
}

static void vokl_mixer_list_remove(int side, VoklMixNode *node)
{
    int level = node->level;
    if (node->prev)
        node->prev->next = node->next;
    else
        s_mix.head[side][level] = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        s_mix.tail[side][level] = node->prev;
    node->next = node->prev = nullptr;
}

static void vokl_mixer_voice_link(VoklSound *sound)
{
    vokl_mixer_list_insert(SIDE_LEFT, &sound->node[SIDE_LEFT]);
    if (sound->flags & VOKL_SOUND_STEREO)
        vokl_mixer_list_insert(SIDE_RIGHT, &sound->node[SIDE_RIGHT]);
}

static void vokl_mixer_voice_unlink(VoklSound *sound)
{
    vokl_mixer_list_remove(SIDE_LEFT, &sound->node[SIDE_LEFT]);
    if (sound->flags & VOKL_SOUND_STEREO)
        vokl_mixer_list_remove(SIDE_RIGHT, &sound->node[SIDE_RIGHT]);
}

// The two levels from volume and pan; the products are taken unsigned on the 32-bit pan.
static void set_levels(VoklSound *sound)
{
    uint32_t pan = (uint32_t)sound->pan;
    uint32_t volume = (uint32_t)sound->volume;
    sound->node[SIDE_LEFT].level = (int)(((0x7fffu - pan) * volume) >> 26);
    sound->node[SIDE_RIGHT].level = (int)((volume * (pan + 0x8000u)) >> 26);
}

static VoklSound *sound_new(VoklSampleBlock *block, int output_rate, int stereo)
{
    VoklSound *sound = (VoklSound *)calloc(1, sizeof(VoklSound));
    if (!sound) return nullptr;
    sound->node[SIDE_LEFT].owner = sound->node[SIDE_RIGHT].owner = sound;
    sound->output_rate = output_rate;
    sound->rate = output_rate;
    sound->volume = 0x7fff;
    sound->pan = stereo ? 0 : -0x8000;
    sound->flags = stereo ? VOKL_SOUND_STEREO : 0;
    sound->block = block;
    set_levels(sound);
    return sound;
}

// ---- sounds ----

VoklSound *vokl_mixer_sound_create(VoklMixOutput *out, int length, const unsigned char *data,
                                   int rate)
{
    if (length <= 0 || rate < 0 || out->rate <= 0) return nullptr;
    uint64_t n = rate ? (uint64_t)length * (uint64_t)out->rate / (uint64_t)rate : (uint64_t)length;
    if (n == 0 || n > (uint64_t)INT_MAX - sizeof(VoklSampleBlock)) return nullptr;
    make_tables();
    VoklSampleBlock *block = (VoklSampleBlock *)malloc(offsetof(VoklSampleBlock, samples) + n);
    if (!block) return nullptr;
    block->references = 1;
    block->length = (uint32_t)n;
    // nearest lower: sample k is input sample floor(k length / n), stepped by whole and remainder
    uint64_t whole = (uint64_t)length / n, part = (uint64_t)length % n, rest = 0, src = 0;
    for (uint64_t k = 0; k < n; k++) {
        block->samples[k] = data[src];
        src += whole;
        rest += part;
        if (rest >= n) {
            rest -= n;
            src++;
        }
    }
    VoklSound *sound = sound_new(block, out->rate, out->stereo);
    if (!sound) free(block);
    return sound;
}

VoklSound *vokl_mixer_sound_clone(VoklSound *sound)
{
    VoklSound *copy = sound_new(sound->block, sound->output_rate, sound->flags & VOKL_SOUND_STEREO);
    if (!copy) return nullptr;
    sound->block->references++;
    copy->rate = sound->rate;
    copy->volume = sound->volume;
    copy->pan = sound->pan;
    copy->flags |= sound->flags & VOKL_SOUND_LOOP;
    set_levels(copy);
    return copy;
}

void vokl_mixer_sound_free(VoklSound *sound)
{
    if (!sound) return;
    // the lists must never hold a freed node: the next block would walk it
    if (sound->flags & VOKL_SOUND_PLAYING) vokl_mixer_voice_unlink(sound);
    if (--sound->block->references == 0) free(sound->block);
    free(sound);
}

int vokl_mixer_play(VoklSound *sound)
{
    sound->flags &= ~VOKL_SOUND_ENDED;
    sound->flags |= VOKL_SOUND_RESTART;
    if (!(sound->flags & VOKL_SOUND_PLAYING)) {
        sound->flags |= VOKL_SOUND_PLAYING;
        vokl_mixer_voice_link(sound);
    }
    return 1;
}

int vokl_mixer_stop(VoklSound *sound)
{
    sound->flags |= VOKL_SOUND_ENDED;
    return 1;
}

void vokl_mixer_set_rate(VoklSound *sound, int rate)
{
    sound->rate = rate < 0 ? 0 : rate;
}

void vokl_mixer_set_volume(VoklSound *sound, int volume)
{
    int playing = sound->flags & VOKL_SOUND_PLAYING;
    if (playing) vokl_mixer_voice_unlink(sound);
    sound->volume = volume < 0 ? 0 : volume > 0x7fff ? 0x7fff : volume;
    set_levels(sound);
    if (playing) vokl_mixer_voice_link(sound);
}

void vokl_mixer_set_pan(VoklSound *sound, int pan)
{
    int playing = sound->flags & VOKL_SOUND_PLAYING;
    if (playing) vokl_mixer_voice_unlink(sound);
    if (pan < -0x8000 || !(sound->flags & VOKL_SOUND_STEREO)) pan = -0x8000;
    if (pan > 0x7fff) pan = 0x7fff;
    sound->pan = pan;
    set_levels(sound);
    if (playing) vokl_mixer_voice_link(sound);
}

void vokl_mixer_set_loop(VoklSound *sound, int loop)
{
    if (loop)
        sound->flags |= VOKL_SOUND_LOOP;
    else
        sound->flags &= ~VOKL_SOUND_LOOP;
}

int vokl_mixer_position(VoklSound *sound)
{
    if ((sound->flags & (VOKL_SOUND_PLAYING | VOKL_SOUND_RESTART)) != VOKL_SOUND_PLAYING) return 0;
    return (int)sound->node[SIDE_LEFT].position;
}

int vokl_mixer_write(VoklSound *sound, int length, const unsigned char *bytes, int position)
{
    if (length <= 0) return 1;
    uint32_t size = sound->block->length;
    int64_t start = position;
    uint32_t n = (uint32_t)length;
    if (n > size) { // only the tail fits; it lands where it would have landed
        start += n - size;
        bytes += n - size;
        n = size;
    }
    uint32_t at = (uint32_t)(((start % (int64_t)size) + (int64_t)size) % (int64_t)size);
    uint32_t first = size - at < n ? size - at : n;
    memcpy(sound->block->samples + at, bytes, first);
    memcpy(sound->block->samples, bytes + first, n - first);
    return 1;
}

// ---- mixing ----

// Moves a node on by one frame's step. Returns 1 when it ran off the end of the samples: then
// a looping voice has wrapped (by modulo: a step may be longer than the samples) and a
// one-shot is back at the start and marked ended.
static int advance(VoklMixNode *node, uint32_t whole, uint32_t fraction_step, uint32_t length,
                   int *flags)
{
    uint32_t f = node->fraction + fraction_step;
    uint64_t p = (uint64_t)node->position + whole + (f < fraction_step);
    node->fraction = f;
    if (p < length) {
        node->position = (uint32_t)p;
        return 0;
    }
    if (*flags & VOKL_SOUND_LOOP) {
        node->position = (uint32_t)(p % length);
    } else {
        node->position = 0;
        *flags |= VOKL_SOUND_ENDED;
    }
    return 1;
}

static void vokl_mixer_mix_voice(const VoklMixOutput *out, VoklMixNode *node, int32_t *acc,
                                 int audible)
{
    VoklSound *sound = node->owner;
    const unsigned char *samples = sound->block->samples;
    uint32_t length = sound->block->length;
    int frames = out->block_frames, i = 0;
    int a = audible && !(sound->flags & VOKL_SOUND_ENDED) ? node->level : 0;
    int b = node->last_level;
    uint32_t orate = (uint32_t)out->rate, rate = (uint32_t)sound->rate;
    uint32_t whole = rate / orate;
    uint32_t fraction_step = (uint32_t)((uint64_t)(rate % orate) * (0x80000000u / orate) * 2u);
    int loop = sound->flags & VOKL_SOUND_LOOP;

    // 1. the old level runs on to the next zero crossing, so the change does not click
    if (b != 0 && (a != b || (sound->flags & VOKL_SOUND_RESTART))) {
        const int8_t *t = s_mix.table[b];
        int side = samples[node->position] & 0x80;
        while (i < frames && (samples[node->position] & 0x80) == side) {
            acc[i++] += t[samples[node->position]];
            if (advance(node, whole, fraction_step, length, &sound->flags)) break;
        }
    }
    // 2. the new level, and a pending restart
    node->last_level = a;
    if (sound->flags & VOKL_SOUND_RESTART) {
        node->position = 0;
        node->fraction = 0;
    }
    // 3. the rest of the block at the new level
    if ((sound->flags & VOKL_SOUND_ENDED) || i >= frames) return;
    if (a != 0) {
        const int8_t *t = s_mix.table[a];
        if (whole == 1 && fraction_step == 0) {
            while (i < frames) {
                acc[i++] += t[samples[node->position]];
                if (++node->position == length) {
                    node->position = 0;
                    if (!loop) {
                        sound->flags |= VOKL_SOUND_ENDED;
                        return;
                    }
                }
            }
            return;
        }
        while (i < frames) {
            acc[i++] += t[samples[node->position]];
            if (advance(node, whole, fraction_step, length, &sound->flags) && !loop) return;
        }
        return;
    }
    // 4. silent: only the position moves
    uint64_t p = node->position + (uint64_t)(frames - i) * rate / orate;
    node->fraction = 0;
    if (p < length) {
        node->position = (uint32_t)p;
    } else if (loop) {
        node->position = (uint32_t)(p % length);
    } else {
        node->position = 0;
        sound->flags |= VOKL_SOUND_ENDED;
    }
}

static void convert(VoklMixOutput *out)
{
    int frames = out->block_frames, step = out->stereo ? 2 : 1;
    for (int side = 0; side < step; side++) {
        const int32_t *acc = side == SIDE_LEFT ? out->left : out->right;
        if (out->sixteen_bit) {
            int16_t *o = (int16_t *)(void *)out->output + side;
            for (int i = 0; i < frames; i++) {
                int32_t v = acc[i] < -127 ? -127 : acc[i] > 127 ? 127 : acc[i];
                o[i * step] = (int16_t)(v * 256);
            }
        } else {
            unsigned char *o = out->output + side;
            for (int i = 0; i < frames; i++) {
                int32_t v = acc[i] < -128 ? -128 : acc[i] > 127 ? 127 : acc[i];
                o[i * step] = (unsigned char)(v + 128);
            }
        }
    }
}

void vokl_mixer_mix(VoklMixOutput *out)
{
    // 1. silence
    memset(out->left, 0, (size_t)out->block_frames * sizeof(int32_t));
    if (out->stereo) memset(out->right, 0, (size_t)out->block_frames * sizeof(int32_t));
    // 2. loudest first, sides alternating, while the budget lasts
    int budget = out->channels;
    for (int level = VOKL_MIXER_LEVELS - 1; level >= 0; level--) {
        VoklMixNode *l = s_mix.head[SIDE_LEFT][level];
        VoklMixNode *r = out->stereo ? s_mix.head[SIDE_RIGHT][level] : nullptr;
        while (l || r) {
            if (l) {
                int audible = level >= 1 && budget > 0;
                budget -= audible;
                vokl_mixer_mix_voice(out, l, out->left, audible);
                l = l->next;
            }
            if (r) {
                int audible = level >= 1 && budget > 0;
                budget -= audible;
                vokl_mixer_mix_voice(out, r, out->right, audible);
                r = r->next;
            }
        }
    }
    // 3. the right side follows the left; ended voices leave the lists
    for (int level = 0; level < VOKL_MIXER_LEVELS; level++) {
        for (VoklMixNode *l = s_mix.head[SIDE_LEFT][level], *next; l; l = next) {
            next = l->next;
            VoklSound *sound = l->owner;
            sound->flags &= ~VOKL_SOUND_RESTART;
            sound->node[SIDE_RIGHT].position = l->position;
            sound->node[SIDE_RIGHT].fraction = l->fraction;
            if (sound->flags & VOKL_SOUND_ENDED) {
                sound->flags &= ~(VOKL_SOUND_ENDED | VOKL_SOUND_PLAYING);
                vokl_mixer_voice_unlink(sound);
            }
        }
    }
    // 4. the output bytes
    convert(out);
}
