// texture_cache.cpp -- the texture and image caches by name, LINK aliases, generations, purging
//
// Entries are found by walking the lists in order: the first exact or case-insensitive match
// wins (the latter with a warning). The stored name is the requested one after alias resolution
// and without its "!". A hit of an older generation takes the current one and counts its bytes
// again, so the race reset's texture memory is that of the textures the race really uses.
#include "foundation/texture/texture_local.h"

#include "foundation/files/vfile.h"
#include "foundation/image/image.h"
#include "foundation/util.h"

#include <GL/gl.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

static const char WHITE_TEXTURE[] = "@colors/white.png";
static const unsigned long TEXTURE_BUDGET_DEFAULT = 512UL << 20;

unsigned long g_texture_budget = TEXTURE_BUDGET_DEFAULT;

struct TextureCacheEntry {
    unsigned id;
    int generation; // 0 = permanent
    // What the upload added to g_texture_memory, kept so that a later hit can add it again.
    unsigned long bytes;
    char *info; // owned, may be null
    char *name; // stored after the record, in the same allocation
};

struct ImageCacheEntry {
    int width, height, depth; // depth is always 4
    // Base level and mip chain in one block. image_load hands this pointer out, so callers must
    // not free it or keep it past a purge that drops the entry.
    uint8_t *pixels;          // owned
    int generation;
    unsigned long bytes;
    char *name; // after the record
};

// Interned strings rather than pointers into cache entries, so a link stays usable after its
// target texture has been purged.
struct TextureLink {
    const char *name;   // interned
    const char *target; // interned
};

static struct {
    bool started;       // the lists exist
    GrowArray textures; // TextureCacheEntry *
    GrowArray images;   // ImageCacheEntry *
    GrowArray links;    // TextureLink
    // Goes up and down around the nested texture_load in link_read, so it is 0 whenever no load is
    // running.
    int link_depth;     // LINK files being followed right now
} s_cache;

// Both loaders call this before touching a list; the lookups by id or pixels test started instead
// and report a miss.
static void cache_start(void)
{
    if (s_cache.started) return;
    grow_array_init(&s_cache.textures, sizeof(TextureCacheEntry *));
    grow_array_init(&s_cache.images, sizeof(ImageCacheEntry *));
    grow_array_init(&s_cache.links, sizeof(TextureLink));
    s_cache.started = true;
}

static TextureCacheEntry *texture_entry(int i)
{
    return *(TextureCacheEntry **)grow_array_at(&s_cache.textures, i);
}

static ImageCacheEntry *image_entry(int i)
{
    return *(ImageCacheEntry **)grow_array_at(&s_cache.images, i);
}

// A zeroed record of `size` bytes with the name stored right after it (at block + size).
static char *alloc_named(size_t size, const char *name)
{
    // The terminator is counted, and one free of the block releases the record and its name
    // together.
    size_t n = strlen(name) + 1;
    char *block = (char *)xmalloc(size + n);
    memset(block, 0, size);
    memcpy(block + size, name, n);
    return block;
}

// Exact match, or a match ignoring case (warned about); 0 for a miss.
static bool name_matches(const char *stored, const char *name)
{
    // The exact test comes first so that a correct name gives no warning.
    if (strcmp(stored, name) == 0) return true;
    if (strcasecmp(stored, name) != 0) return false;
    msg_print("Warning: case mismatch on '%.900s'", name);
    return true;
}

static bool has_text(const char *name, const char *part)
{
    return strstr(name, part) != nullptr;
}

static int wrap_flags(const char *name)
{
    int flags = 0;
    // The three tests do not overlap, since "-hrepeat." does not contain "-repeat.". The dot is
    // part of the match: "grass-repeat.png" wraps both ways, "grass-repeat2.png" does not.
    if (has_text(name, "-hrepeat.")) flags |= TEXTURE_REPEAT_S;
    if (has_text(name, "-vrepeat.")) flags |= TEXTURE_REPEAT_T;
    if (has_text(name, "-repeat.")) flags |= TEXTURE_REPEAT_S | TEXTURE_REPEAT_T;
    return flags;
}

static bool is_pow2(int n)
{
    // A power of two has a single bit set, so n & (n - 1) clears it: 64 & 63 is 0, while 96 & 95
    // is 64. The first test keeps 0 out.
    return n > 0 && (n & (n - 1)) == 0;
}

static void warn_pow2(const char *name, int w, int h)
{
    if (!is_pow2(w) || !is_pow2(h)) msg_print("Warning: Non power of 2 texture '%.950s'", name);
}

// Meant for names read out of files: after an optional "!" the name must start with "@", and the
// rest must pass vfile_data_name_ok.
int texture_name_ok(const char *name)
{
    if (name[0] == '!') name++;
    return name[0] == '@' && vfile_data_name_ok(name + 1);
}

// ---- LINK ----

static TextureLink *link_find(const char *name)
{
    for (int i = 0; i < s_cache.links.count; i++) {
        TextureLink *link = (TextureLink *)grow_array_at(&s_cache.links, i);
        if (strcmp(link->name, name) == 0) return link;
    }
    return nullptr;
}

// Trims in place and returns a pointer into text, so the result lives as long as the buffer and
// must not be freed itself. Text of nothing but white space gives an empty string.
char *texture_trim(char *text)
{
    // The cast is needed because isspace is undefined for negative char values, which bytes above
    // 127 can be.
    while (*text && isspace((unsigned char)*text))
        text++;
    size_t n = strlen(text);
    while (n > 0 && isspace((unsigned char)text[n - 1]))
        text[--n] = 0;
    return text;
}

// The rest of a "LINK" file names the target. The link first points at the white texture, so
// that a cycle ends there; a chain deeper than TEXTURE_LINK_DEPTH_MAX also ends there.
static unsigned link_read(VFile *file, const char *name)
{
    char buffer[1024];
    // One byte is held back for the terminator, so a longer file is cut at 1023 bytes.
    size_t n = vfile_read(file, buffer, sizeof buffer - 1);
    buffer[n] = 0;
    vfile_close(file);
    char *target = texture_trim(buffer);

    // Registered before the target is loaded. If A links to B and B back to A, the nested load of
    // A finds this entry and gets the white texture instead of reading A again.
    TextureLink link = {string_intern(name), string_intern(WHITE_TEXTURE)};
    int index = grow_array_append(&s_cache.links, &link);
    if (!texture_name_ok(target)) {
        msg_print("Warning: texture link %.900s names no data file", name);
        return 0;
    }
    // The counter is 0 for the first LINK file, so 16 nested links are followed and the next one
    // is sent to the white texture.
    if (s_cache.link_depth >= TEXTURE_LINK_DEPTH_MAX) target = (char *)WHITE_TEXTURE;
    s_cache.link_depth++;
    unsigned id = texture_load(target);
    s_cache.link_depth--;
    // The name under which the texture was finally cached is stored, not the one in the file, so a
    // chain of links collapses and later requests reach the entry in one step.
    const char *cached = id ? texture_name_by_id(id) : nullptr;
    if (cached) {
        // Looked up again by index, because nested links may have appended to the array and moved
        // its elements.
        TextureLink *stored = (TextureLink *)grow_array_at(&s_cache.links, index);
        stored->target = string_intern(cached);
    }
    return id;
}

// ---- readers by token ----

// Reads a Q or PPM body after its token; 1 with the block (chain included) and its depth.
static int read_by_token(const char *token, VFile *file, uint8_t **px, int *w, int *h, int *depth)
{
    if (strcmp(token, "Q7") == 0 || strcmp(token, "Q6") == 0) {
        *depth = token[1] == '7' ? 4 : 3;
        return image_read_q(token, file, px, w, h, *depth);
    }
    if (strcmp(token, "P3") == 0 || strcmp(token, "P6") == 0) {
        *depth = 3;
        return image_read_ppm(token, file, px, w, h);
    }
    return 0;
}

// Takes ownership of info and copies name. The list holds pointers, so records keep their address
// when it grows.
static void cache_add_texture(unsigned id, unsigned long bytes, char *info, const char *name)
{
    char *block = alloc_named(sizeof(TextureCacheEntry), name);
    TextureCacheEntry *e = (TextureCacheEntry *)block;
    e->name = block + sizeof(TextureCacheEntry);
    e->id = id;
    e->generation = g_texture_generation;
    e->bytes = bytes;
    e->info = info;
    grow_array_append(&s_cache.textures, &e);
}

int texture_budget_allows(unsigned long bytes, const char *name)
{
    unsigned long used = g_texture_memory + texture_anims_bytes();
    if (used <= g_texture_budget && bytes <= g_texture_budget - used) return 1;
    msg_print("Texture '%.900s' refused: past the texture memory budget of %lu MB", name,
              g_texture_budget >> 20);
    return 0;
}

// Bytes texture_upload_fit will upload for a w x h picture with `drop` levels to drop: the
// levels dropped while both sides exceed 128, the sides rounded up to powers of two.
static unsigned long fitted_bytes(int w, int h, int depth, int drop)
{
    for (; drop > 0 && w > 128 && h > 128; drop--) {
        w = w / 2 ? w / 2 : 1;
        h = h / 2 ? h / 2 : 1;
    }
    while (!is_pow2(w))
        w += w & -w;
    while (!is_pow2(h))
        h += h & -h;
    return (unsigned long)image_chain_bytes(w, h, depth);
}

// Uploads a decoded picture unless it passes the budget (then 0 after the message).
static unsigned upload_within_budget(const uint8_t *px, int w, int h, int depth, int drop,
                                     int flags, const char *name)
{
    if (!texture_budget_allows(fitted_bytes(w, h, depth, drop), name)) return 0;
    unsigned id = texture_upload_fit(px, w, h, depth, drop, flags);
    warn_pow2(name, w, h);
    return id;
}

// ---- public ----

unsigned texture_load(const char *name)
{
    if (!name || !name[0]) return 0;
    cache_start();
    int drop = g_model_texture_skip;
    if (name[0] == '!') {
        name++;
        drop = 0; // interface textures keep full detail
    }
    TextureLink *link = link_find(name);
    if (link && link->target) name = link->target;

    for (int i = 0; i < s_cache.textures.count; i++) {
        TextureCacheEntry *e = texture_entry(i);
        if (!name_matches(e->name, name)) continue;
        if (e->generation != 0 && e->generation != g_texture_generation) {
            e->generation = g_texture_generation;
            g_texture_memory += e->bytes;
        }
        return e->id;
    }

    VFile *file = vfile_open(name, "rb");
    if (!file) {
        if (g_verbosity >= 1) msg_print("Can't open texture \"%.900s\"", name);
        return 0;
    }
    char token[16];
    if (vfile_scanf(file, "%15s", token) != 1) {
        vfile_close(file);
        return 0;
    }
    if (strcmp(token, "LINK") == 0) return link_read(file, name);

    unsigned long memory_before = g_texture_memory;
    int flags = wrap_flags(name);
    unsigned id = 0;
    char *info = nullptr;
    uint8_t *px = nullptr;
    int w = 0, h = 0, depth = 0;
    bool decoded = false; // a picture was read: no PNG fall-back for it
    if (strcmp(token, "ANIM1") == 0) {
        id = texture_anim_read(file, name, flags);
        vfile_close(file);
    } else {
        decoded = read_by_token(token, file, &px, &w, &h, &depth);
        vfile_close(file);
        if (decoded) {
            id = upload_within_budget(px, w, h, depth, drop, flags, name);
            free(px);
        }
    }
    if (!id && !decoded && image_read_png(name, &px, &w, &h, &depth, &info)) {
        if (info && strstr(info, "[compress]")) flags |= TEXTURE_COMPRESS;
        if (g_texture_compress == 0) flags &= ~TEXTURE_COMPRESS;
        if (g_texture_compress == 2) flags |= TEXTURE_COMPRESS;
        id = upload_within_budget(px, w, h, depth, drop, flags, name);
        free(px);
    }
    if (!id) {
        free(info);
        return 0;
    }
    cache_add_texture(id, g_texture_memory - memory_before, info, name);
    return id;
}

// A copy of an RGB chain widened to RGBA (alpha 255); the input is freed.
static uint8_t *widen_rgba(uint8_t *rgb, int w, int h)
{
    uint8_t *rgba = (uint8_t *)xmalloc(image_chain_bytes(w, h, 4));
    size_t pixels = 0;
    // Counts the pixels of all levels, halving each side but never below 1: a 4 x 2 picture has 8
    // + 2 + 1 = 11.
    for (int lw = w, lh = h;; lw = lw / 2 ? lw / 2 : 1, lh = lh / 2 ? lh / 2 : 1) {
        pixels += (size_t)lw * lh;
        if (lw == 1 && lh == 1) break;
    }
    // Both chains hold their levels in the same order without gaps, so one run over all pixels
    // converts every level.
    for (size_t i = 0; i < pixels; i++) {
        memcpy(rgba + i * 4, rgb + i * 3, 3);
        rgba[i * 4 + 3] = 255;
    }
    free(rgb);
    return rgba;
}

int image_load(const char *name, uint8_t **pixels, int *width, int *height)
{
    if (!name || !name[0]) return 0;
    cache_start();
    int drop = g_model_texture_skip;
    if (name[0] == '!') {
        name++;
        drop = 0;
    }
    for (int i = 0; i < s_cache.images.count; i++) {
        ImageCacheEntry *e = image_entry(i);
        if (!name_matches(e->name, name)) continue;
        // Only the stamp is renewed, to keep the block through the next purge; these pixels are
        // not GL textures and do not count in g_texture_memory.
        if (e->generation != 0 && e->generation != g_texture_generation)
            e->generation = g_texture_generation;
        *pixels = e->pixels;
        *width = e->width;
        *height = e->height;
        return 1;
    }

    VFile *file = vfile_open(name, "rb");
    if (!file) {
        if (g_verbosity >= 1) msg_print("Can't open texture \"%.900s\"", name);
        return 0;
    }
    char token[16] = "";
    // Without a readable token the empty string matches no format, and the PNG reader gets its
    // try.
    if (vfile_scanf(file, "%15s", token) != 1) token[0] = 0;
    uint8_t *px = nullptr;
    int w = 0, h = 0, depth = 0, ok = 0;
    if (strcmp(token, "Q7") == 0 || strcmp(token, "Q6") == 0 || strcmp(token, "P3") == 0 ||
        strcmp(token, "P6") == 0) {
        ok = read_by_token(token, file, &px, &w, &h, &depth);
        vfile_close(file);
    } else {
        vfile_close(file);
        char *info = nullptr;
        ok = image_read_png(name, &px, &w, &h, &depth, &info);
        free(info);
    }
    if (!ok) return 0;
    // Fitting comes first because it may replace the block and change w and h, and the widening
    // needs the final size to walk the chain.
    px = texture_fit_pow2(px, &w, &h, depth, drop);
    if (depth == 3) px = widen_rgba(px, w, h);

    char *block = alloc_named(sizeof(ImageCacheEntry), name);
    ImageCacheEntry *e = (ImageCacheEntry *)block;
    e->name = block + sizeof(ImageCacheEntry);
    e->width = w;
    e->height = h;
    e->depth = 4;
    e->pixels = px;
    e->generation = g_texture_generation;
    e->bytes = (unsigned long)w * h * 4;
    grow_array_append(&s_cache.images, &e);
    *pixels = px;
    *width = w;
    *height = h;
    return 1;
}

// The returned text belongs to the entry and is gone once that entry is purged.
const char *texture_name_by_id(unsigned id)
{
    if (!s_cache.started) return nullptr;
    for (int i = 0; i < s_cache.textures.count; i++)
        if (texture_entry(i)->id == id) return texture_entry(i)->name;
    return nullptr;
}

const char *texture_info_by_id(unsigned id)
{
    if (!s_cache.started) return nullptr;
    for (int i = 0; i < s_cache.textures.count; i++)
        if (texture_entry(i)->id == id) return texture_entry(i)->info;
    return nullptr;
}

const char *image_name_by_pixels(const uint8_t *pixels)
{
    if (!s_cache.started) return nullptr;
    for (int i = 0; i < s_cache.images.count; i++)
        if (image_entry(i)->pixels == pixels) return image_entry(i)->name;
    return nullptr;
}

static int texture_is_cached(unsigned id)
{
    return texture_name_by_id(id) != nullptr;
}

// Removes element i of an array of pointers, keeping the order.
static void remove_at(GrowArray *array, int i)
{
    char *data = (char *)array->data;
    size_t size = (size_t)array->element_size;
    // With 5 elements and i = 2 the last two move down one place; for the last element the length
    // is 0.
    memmove(data + i * size, data + (i + 1) * size, (size_t)(array->count - i - 1) * size);
    array->count--;
}

// Entries loaded at generation 3 are old once the current one is 4, unless a hit has restamped
// them.
static bool is_old(int generation)
{
    return generation != 0 && generation != g_texture_generation;
}

void texture_purge_old(void)
{
    if (!s_cache.started) return;
    // Going backwards, a removal shifts only entries that have already been checked, so none is
    // skipped.
    for (int i = s_cache.textures.count - 1; i >= 0; i--) {
        TextureCacheEntry *e = texture_entry(i);
        if (!is_old(e->generation)) continue;
        if (g_verbosity >= 1) msg_print("deleting tid %d (%.900s)", (int)e->id, e->name);
        GLuint id = e->id;
        glDeleteTextures(1, &id);
        free(e->info);
        free(e);
        remove_at(&s_cache.textures, i);
    }
    for (int i = s_cache.images.count - 1; i >= 0; i--) {
        ImageCacheEntry *e = image_entry(i);
        if (!is_old(e->generation)) continue;
        if (g_verbosity >= 1) msg_print("deleting image %.900s", e->name);
        free(e->pixels);
        free(e);
        remove_at(&s_cache.images, i);
    }
    // Must follow the texture loop: an animation is dropped when its id is no longer in the list,
    // so the old entries have to be gone by now.
    texture_anims_purge(texture_is_cached);
}

void texture_cache_shutdown(void)
{
    if (!s_cache.started) return;
    for (int i = 0; i < s_cache.textures.count; i++) {
        TextureCacheEntry *e = texture_entry(i);
        GLuint id = e->id;
        glDeleteTextures(1, &id);
        free(e->info);
        free(e);
    }
    for (int i = 0; i < s_cache.images.count; i++) {
        free(image_entry(i)->pixels);
        free(image_entry(i));
    }
    texture_anims_free();
    grow_array_free(&s_cache.textures);
    grow_array_free(&s_cache.images);
    grow_array_free(&s_cache.links);
    // A later load then builds the lists afresh, and until that happens the lookups do not touch
    // the freed arrays.
    s_cache.started = false;
    s_cache.link_depth = 0;
}
