// texture_local.h -- what the texture files share among themselves
#pragma once

#include "foundation/texture/texture.h"

struct VFile;

// An animated texture: the images of a ".seq" file and the steps that show them.
struct TextureAnimImage {
    int width, height, depth;
    uint8_t *pixels; // block with chain, owned unless shared
    int shared;      // pixels belong to an earlier image naming the same picture
};
struct TextureAnim {
    unsigned id;
    int step_count;
    int current;   // image shown
    int step_time; // ticks a step, above 0
    int loop;
    int start_tick;
    int paused;
    int image_count;
    TextureAnimImage *images; // image_count, inside this allocation
    int *steps;               // step_count image indices 0 .. image_count - 1, inside too
};

// Reads the rest of an "ANIM1" file (the texture `name`), uploads the first step's image with
// the flags and adds the animation to the list. Images naming the same picture share one
// decode. The texture id, or 0 (everything read is freed, messages shown), also when the frames
// would pass the texture budget.
unsigned texture_anim_read(VFile *file, const char *name, int flags);
// Bytes of the frames every animation holds (a shared frame once).
unsigned long texture_anims_bytes(void);

// 1 when `bytes` more fit in the texture budget beside g_texture_memory and the animations'
// frames; else 0 after the refusal message naming the texture.
int texture_budget_allows(unsigned long bytes, const char *name);
// Frees every animation whose texture no longer belongs to a cache entry (is_cached says).
void texture_anims_purge(int (*is_cached)(unsigned id));
// Frees every animation (shut-down).
void texture_anims_free(void);

// A checked data name for a name read from a file: "@" plus a name the file layer accepts,
// after one optional "!". 1 when acceptable.
int texture_name_ok(const char *name);

// Strips leading and trailing white space in place; the text's first non-blank byte.
char *texture_trim(char *text);
