// texture.h -- texture upload, the texture and image caches, aliases and animated textures
//
// texture_upload is the one place that creates GL textures (wrap modes, filters, border colour,
// compression, mip levels, memory accounting). texture_load turns a data name into a texture id
// and caches it by name, so every name is uploaded once; image_load does the same for RGBA blocks
// the terrain composites itself. Cache entries carry a generation: the race reset increments
// g_texture_generation before loading a track and calls texture_purge_old at its end, which
// deletes whatever was not used since. Generation 0 (start-up: fonts, HUD, title) is permanent.
//
// Names: a leading "!" keeps every mip level whatever g_model_texture_skip; "-repeat.",
// "-hrepeat." or "-vrepeat." make the texture wrap both ways, in s or in t. A file is chosen by
// its first token: "Q7"/"Q6" (the predictive format), "P3"/"P6" (PPM), "ANIM1" (a ".seq"
// animation), "LINK" (an alias naming another texture), else PNG, whose text "[compress]" asks
// for compression. Pixel blocks are image blocks (base level then the whole mip chain).
//
// Everything runs on the main thread with the GL context current.
#pragma once

#include <stdint.h>

// Upload flags.
enum {
    TEXTURE_REPEAT_S = 1,
    TEXTURE_REPEAT_T = 2,
    TEXTURE_COMPRESS = 4,
    TEXTURE_SINGLE_LEVEL = 8, // no mip levels
};

// Longest chain of LINK files followed; deeper links resolve to the white texture.
enum { TEXTURE_LINK_DEPTH_MAX = 16, TEXTURE_SEQ_COUNT_MAX = 4096 };

// Compression needs OpenGL 2 or later (g_gl_version_major, set by gl_detect_caps).
// Settings read here (from "Model Texture Detail" / "--texture-detail" and "Compress
// Textures"): top mip levels to drop, and 0 never / 1 per texture / 2 always compress.
extern int g_model_texture_skip;
extern int g_texture_compress;
// Stamp of the textures loaded now; 0 = permanent. The race reset increments it.
extern int g_texture_generation;
// Bytes of texture memory in use (reset to 0 by the race reset before a track loads).
extern unsigned long g_texture_memory;
// Bytes of texture memory a track may take (512 MB unless set): what is in use plus the frames
// the animations hold. texture_load refuses a texture that would pass it, with the message
// "Texture '%.900s' refused: past the texture memory budget of %lu MB"; it then draws with
// the default texture (id 0), as a texture that fails to load does.
extern unsigned long g_texture_budget;

// ---- upload ----

// A new texture from a block (depth 3 or 4) with its chain unless TEXTURE_SINGLE_LEVEL; adds
// its bytes to g_texture_memory. Returns the GL id. The block stays the caller's.
unsigned texture_upload(const uint8_t *pixels, int width, int height, int depth, int flags);
unsigned texture_upload_mipmapped(const uint8_t *pixels, int width, int height, int depth);
unsigned texture_upload_single(const uint8_t *pixels, int width, int height, int depth);
// Drops up to `drop` top levels while both sides exceed 128, then resamples a side that is not
// a power of two up to the next one (nearest neighbour) with a new chain. Consumes the block
// and returns the resulting one (the same block when nothing changed); sizes are updated.
uint8_t *texture_fit_pow2(uint8_t *pixels, int *width, int *height, int depth, int drop);
// The same fitting, then texture_upload. The block stays the caller's.
unsigned texture_upload_fit(const uint8_t *pixels, int width, int height, int depth, int drop,
                            int flags);

// ---- caches ----

// The texture id of a name (loading it once), 0 when it cannot be loaded.
unsigned texture_load(const char *name);
// The named picture as RGBA with chain, owned by the cache: 1, or 0 when it cannot be loaded.
int image_load(const char *name, uint8_t **pixels, int *width, int *height);
// Cache name / info text (PNG text and ".info" side text) of a texture id, or null.
const char *texture_name_by_id(unsigned id);
const char *texture_info_by_id(unsigned id);
// Cache name of an image block from image_load, or null.
const char *image_name_by_pixels(const uint8_t *pixels);
// Deletes a texture that is not in the cache (a number plate) and takes its bytes off
// g_texture_memory.
void texture_release(unsigned id, unsigned long bytes);

// ---- animations (the world frame calls texture_animate every frame with the tick) ----

void texture_animate(int tick);
// The animation of that texture restarts at tick and runs; ids without one are ignored.
void texture_anim_start(unsigned id, int tick);
// Stops the animation of that texture on the image shown.
void texture_anim_pause(unsigned id);

// Deletes every texture, image and animation not used since the generation last changed
// (race reset only, at its end).
void texture_purge_old(void);
// Deletes everything, permanent entries too (shut-down and tests).
void texture_cache_shutdown(void);
