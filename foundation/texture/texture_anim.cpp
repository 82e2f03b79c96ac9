// texture_anim.cpp -- animated textures: reading ".seq" files and stepping them by the tick
//
// ".seq" ("ANIM1"): step count S, image count N, step time in ticks and a loop flag; S image
// indices; then N images, each "Q7" with its data inline or "PNG" and a data name on the rest of
// the line. Every image has the first one's size and depth. The texture shows steps[step] of
// the step the tick has reached and is rewritten level by level when that image changes.
#include "foundation/texture/texture_local.h"

#include "foundation/files/vfile.h"
#include "foundation/image/image.h"
#include "foundation/util.h"

#include <GL/gl.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

static struct {
    bool started;
    GrowArray anims;     // TextureAnim *
    unsigned long bytes; // frames the animations hold, a shared one once
} s_anim;

static TextureAnim *anim_at(int i)
{
    return *(TextureAnim **)grow_array_at(&s_anim.anims, i);
}

static unsigned long image_bytes(const TextureAnimImage &image)
{
    return (unsigned long)image_chain_bytes(image.width, image.height, image.depth);
}

// Frees the animation's own frames; `counted`: they are in s_anim.bytes.
static void anim_free(TextureAnim *anim, bool counted)
{
    for (int i = 0; i < anim->image_count; i++) {
        if (anim->images[i].shared) continue;
        if (counted) s_anim.bytes -= image_bytes(anim->images[i]);
        free(anim->images[i].pixels);
    }
    free(anim);
}

unsigned long texture_anims_bytes(void)
{
    return s_anim.bytes;
}

// Reads image i into *image; 0 after the message the failure calls for. A "PNG" image naming a
// picture an earlier image of this animation named (names[k]) shares that image's pixels.
static int read_image(VFile *file, int i, TextureAnimImage *image, const TextureAnimImage *earlier,
                      std::vector<std::string> *names)
{
    names->emplace_back();
    char token[16];
    if (vfile_scanf(file, "%15s", token) != 1) return 0; // end of file: no message
    if (strcmp(token, "Q7") == 0) {
        image->depth = 4;
        if (image_read_q("Q7", file, &image->pixels, &image->width, &image->height, 4)) return 1;
    } else if (strcmp(token, "PNG") == 0) {
        char line[1024];
        if (!vfile_gets(file, line, sizeof line)) {
            msg_print("EOF while reading .seq");
            return 0;
        }
        char *name = texture_trim(line);
        if (name[0] == '!') name++;
        for (int k = 0; k < i; k++)
            if ((*names)[k] == name) {
                *image = earlier[k];
                image->shared = 1;
                return 1;
            }
        (*names)[i] = name;
        char *info = nullptr;
        // a name from the file becomes a path only when it is a checked data name
        if (texture_name_ok(name) && image_read_png(name, &image->pixels, &image->width,
                                                    &image->height, &image->depth, &info)) {
            free(info);
            return 1;
        }
        msg_print("Can't read %.900s", name);
        return 0;
    }
    msg_print("Error reading .seq frame %d", i);
    return 0;
}

// The header and the step table; 0 with the message for counts or steps that cannot be shown.
// image_count stays 0 until images are read, so anim_free frees only what exists.
static TextureAnim *read_header(VFile *file, int *image_total)
{
    int steps = 0, images = 0, step_time = 0, loop = 0;
    if (vfile_scanf(file, "%d %d %d %d", &steps, &images, &step_time, &loop) != 4) return nullptr;
    if (steps <= 0 || images <= 0) return nullptr;
    if (steps > TEXTURE_SEQ_COUNT_MAX || images > TEXTURE_SEQ_COUNT_MAX || step_time <= 0) {
        msg_print("Error reading .seq frame %d", 0);
        return nullptr;
    }
    size_t bytes = sizeof(TextureAnim) + sizeof(TextureAnimImage) * images + sizeof(int) * steps;
    TextureAnim *anim = (TextureAnim *)xmalloc(bytes);
    memset(anim, 0, bytes);
    anim->images = (TextureAnimImage *)(anim + 1);
    anim->steps = (int *)(anim->images + images);
    anim->step_count = steps;
    anim->step_time = step_time;
    anim->loop = loop != 0;
    for (int i = 0; i < steps; i++) {
        int index = -1;
        if (vfile_scanf(file, "%d ", &index) != 1) {
            free(anim);
            return nullptr;
        }
        if (index < 0 || index >= images) {
            msg_print("Error reading .seq frame %d", i);
            free(anim);
            return nullptr;
        }
        anim->steps[i] = index;
    }
    *image_total = images;
    return anim;
}

unsigned texture_anim_read(VFile *file, const char *name, int flags)
{
    if (!s_anim.started) {
        grow_array_init(&s_anim.anims, sizeof(TextureAnim *));
        s_anim.started = true;
    }
    int images = 0;
    TextureAnim *anim = read_header(file, &images);
    if (!anim) return 0;
    std::vector<std::string> names;
    unsigned long held = 0; // bytes of this animation's own frames so far
    for (int i = 0; i < images; i++) {
        if (!read_image(file, i, &anim->images[i], anim->images, &names)) {
            anim_free(anim, false);
            return 0;
        }
        anim->image_count = i + 1;
        const TextureAnimImage &first = anim->images[0], &image = anim->images[i];
        if (image.width != first.width || image.height != first.height) {
            msg_print("Width/height mismatch reading .seq");
            anim_free(anim, false);
            return 0;
        }
        if (image.depth != first.depth) {
            msg_print("Depth mismatch reading .seq");
            anim_free(anim, false);
            return 0;
        }
        if (!image.shared) held += image_bytes(image);
        // the frames are held for the whole race, and the shown one is uploaded as well
        if (!texture_budget_allows(held + (i == 0 ? image_bytes(image) : 0), name)) {
            anim_free(anim, false);
            return 0;
        }
    }
    anim->current = anim->steps[0];
    const TextureAnimImage &shown = anim->images[anim->current];
    anim->id = texture_upload(shown.pixels, shown.width, shown.height, shown.depth, flags);
    s_anim.bytes += held;
    grow_array_append(&s_anim.anims, &anim);
    return anim->id;
}

// Rewrites every level of the bound texture from the image's chain.
static void upload_levels(const TextureAnimImage &image)
{
    GLenum format = image.depth == 3 ? GL_RGB : GL_RGBA;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const uint8_t *level = image.pixels;
    int w = image.width, h = image.height;
    for (int k = 0;; k++) {
        glTexSubImage2D(GL_TEXTURE_2D, k, 0, 0, w, h, format, GL_UNSIGNED_BYTE, level);
        if (w == 1 && h == 1) break;
        level += (size_t)w * h * image.depth;
        w = w / 2 ? w / 2 : 1;
        h = h / 2 ? h / 2 : 1;
    }
}

void texture_animate(int tick)
{
    if (!s_anim.started) return;
    for (int i = 0; i < s_anim.anims.count; i++) {
        TextureAnim *anim = anim_at(i);
        if (anim->paused) continue;
        int step = tick > anim->start_tick ? (tick - anim->start_tick) / anim->step_time : 0;
        step = anim->loop ? step % anim->step_count
                          : (step < anim->step_count ? step : anim->step_count - 1);
        int image = anim->steps[step];
        if (image == anim->current) continue;
        glBindTexture(GL_TEXTURE_2D, anim->id);
        upload_levels(anim->images[image]);
        glBindTexture(GL_TEXTURE_2D, 0);
        anim->current = image;
    }
}

static TextureAnim *anim_by_id(unsigned id)
{
    if (!s_anim.started) return nullptr;
    for (int i = 0; i < s_anim.anims.count; i++)
        if (anim_at(i)->id == id) return anim_at(i);
    return nullptr;
}

void texture_anim_start(unsigned id, int tick)
{
    TextureAnim *anim = anim_by_id(id);
    if (!anim) return;
    anim->start_tick = tick;
    anim->paused = 0;
}

void texture_anim_pause(unsigned id)
{
    TextureAnim *anim = anim_by_id(id);
    if (anim) anim->paused = 1;
}

void texture_anims_purge(int (*is_cached)(unsigned id))
{
    if (!s_anim.started) return;
    for (int i = s_anim.anims.count - 1; i >= 0; i--) {
        TextureAnim *anim = anim_at(i);
        if (is_cached(anim->id)) continue;
        if (g_verbosity >= 1) msg_print("deleting anim %d for tid %d", i, (int)anim->id);
        anim_free(anim, true);
        TextureAnim **data = (TextureAnim **)s_anim.anims.data;
        memmove(data + i, data + i + 1, sizeof *data * (size_t)(s_anim.anims.count - i - 1));
        s_anim.anims.count--;
    }
}

void texture_anims_free(void)
{
    if (!s_anim.started) return;
    for (int i = 0; i < s_anim.anims.count; i++)
        anim_free(anim_at(i), true);
    grow_array_free(&s_anim.anims);
    s_anim.started = false;
}
