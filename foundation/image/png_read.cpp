// png_read.cpp -- PNG readers on the file layer, the info text and custom mip layouts
//
// libpng reports errors by longjmp to the setjmp of the function that drives it. Each read is a
// PngReadJob record that lives in the caller's frame; the driving function keeps everything it
// allocates in the job, so the error path only has to release the job, C-style, and no object
// with a destructor is ever skipped by the jump.

#include "foundation/image/image.h"
#include "foundation/image/image_local.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"

#include <png.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

enum {
    PNG_SIGNATURE_BYTES = 8,
    SIDE_FILE_CHUNK = 4096,
    PNG_CHUNK_BYTES_MAX = 8 << 20, // text, profiles and other chunks libpng holds whole
};

static const char INFO_SUFFIX[] = ".info";
static const char FLAG_MAX_ALPHA[] = "[mip_max_alpha]";
static const char FLAG_CUSTOM[] = "[mip_custom]";

struct TextBuffer {
    char *text; // NUL-terminated, null while empty
    size_t bytes;
};

// Follows the chunk layout of the bytes libpng reads (length, type, data, CRC after the
// signature), so that a chunk declaring more than PNG_CHUNK_BYTES_MAX is refused before libpng
// allocates it: its text handlers allocate the declared length whatever the chunk limit says.
struct ChunkWatch {
    uint8_t header[8];
    int have;           // header bytes seen of the chunk being entered
    uint64_t remaining; // data and CRC bytes left of the current chunk
};

struct PngReadJob {
    VFile *file;
    ChunkWatch watch;
    png_structp png;
    png_infop info;
    png_infop end_info; // the chunks after the image data
    png_bytep *rows;
    uint8_t *pixels; // RGB(A): a block sized for the chain; grey16: w x h samples
    TextBuffer text; // the text chunks, in file order
    int w, h;
    int depth; // bytes a pixel; grey16: bytes a sample in the file's rows
};

[[noreturn]] void image_png_error(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void image_png_warning(png_structp, png_const_charp) {}

static void text_append(TextBuffer *buffer, const char *add, size_t n)
{
    if (n == 0) return;
    char *text = (char *)xmalloc(buffer->bytes + n + 1);
    if (buffer->bytes) memcpy(text, buffer->text, buffer->bytes);
    memcpy(text + buffer->bytes, add, n);
    text[buffer->bytes + n] = 0;
    free(buffer->text);
    buffer->text = text;
    buffer->bytes += n;
}

// 0 when the bytes enter a chunk whose declared length is too large (image data excepted: it
// is streamed, never held whole).
static int chunk_watch(ChunkWatch *w, const uint8_t *data, size_t length)
{
    while (length > 0) {
        if (w->remaining > 0) {
            size_t skip = w->remaining < length ? (size_t)w->remaining : length;
            w->remaining -= skip;
            data += skip;
            length -= skip;
            continue;
        }
        w->header[w->have++] = *data++;
        length--;
        if (w->have < 8) continue;
        w->have = 0;
        uint32_t n = (uint32_t)w->header[0] << 24 | (uint32_t)w->header[1] << 16 |
                     (uint32_t)w->header[2] << 8 | w->header[3];
        if (n > PNG_CHUNK_BYTES_MAX && memcmp(w->header + 4, "IDAT", 4) != 0) return 0;
        w->remaining = (uint64_t)n + 4;
    }
    return 1;
}

static void read_cb(png_structp png, png_bytep data, size_t length)
{
    PngReadJob *job = (PngReadJob *)png_get_io_ptr(png);
    if (vfile_read(job->file, data, length) != length) png_error(png, "file ends early");
    if (vfile_failed(job->file)) png_error(png, "damaged stream"); // the bytes are not the file's
    if (!chunk_watch(&job->watch, data, length)) png_error(png, "chunk too large");
}

// Opens the file, checks the signature and sets libpng up on it; 0 when any step fails (the
// job is then released by png_job_close as usual).
static int png_job_open(PngReadJob *job, const char *name)
{
    job->file = vfile_open(name, "rb");
    if (!job->file) return 0;
    png_byte signature[PNG_SIGNATURE_BYTES];
    if (vfile_read(job->file, signature, sizeof signature) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0)
        return 0;
    job->png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, image_png_error, image_png_warning);
    if (!job->png) return 0;
    job->info = png_create_info_struct(job->png);
    job->end_info = png_create_info_struct(job->png);
    if (!job->info || !job->end_info) return 0;
    png_set_read_fn(job->png, job, read_cb);
    png_set_sig_bytes(job->png, PNG_SIGNATURE_BYTES);
    // sizes come from the file: refuse them before libpng allocates anything for them, the
    // chunks' too (Debian's libpng sets no limit: a 50-byte file could declare a 2 GB chunk)
    png_set_user_limits(job->png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
    png_set_chunk_malloc_max(job->png, PNG_CHUNK_BYTES_MAX);
    return 1;
}

static void png_job_close(PngReadJob *job)
{
    if (job->png) png_destroy_read_struct(&job->png, &job->info, &job->end_info);
    free(job->rows);
    job->rows = nullptr;
    if (job->file) vfile_close(job->file);
    job->file = nullptr;
}

static void collect_text(PngReadJob *job, png_infop info)
{
    png_textp texts = nullptr;
    int count = png_get_text(job->png, info, &texts, nullptr);
    for (int i = 0; i < count; i++)
        if (texts[i].text) text_append(&job->text, texts[i].text, strlen(texts[i].text));
}

// Points the job's row table at consecutive rows of row_bytes in job->pixels.
static void set_rows(PngReadJob *job, size_t row_bytes)
{
    job->rows = (png_bytep *)xmalloc((size_t)job->h * sizeof *job->rows);
    for (int y = 0; y < job->h; y++)
        job->rows[y] = job->pixels + (size_t)y * row_bytes;
}

// Reads the chunks before the image data and asks for the transforms both readers share:
// palette to RGB, grey below 8 bits to 8. Runs under the caller's setjmp.
static void read_header(PngReadJob *job, png_uint_32 *w, png_uint_32 *h, int *bit_depth,
                        int *colour)
{
    png_read_info(job->png, job->info);
    png_get_IHDR(job->png, job->info, w, h, bit_depth, colour, nullptr, nullptr, nullptr);
    if (*colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(job->png);
    if (*colour == PNG_COLOR_TYPE_GRAY && *bit_depth < 8) png_set_expand_gray_1_2_4_to_8(job->png);
}

// Reads the picture as 8-bit RGB or RGBA into the base of a chain block, with the text chunks
// before and after the image data when want_text. 1 on success; 0 after a libpng error.
static int png_job_read_rgb(PngReadJob *job, int want_text)
{
    if (setjmp(png_jmpbuf(job->png))) return 0;
    png_structp png = job->png;
    png_uint_32 w, h;
    int bit_depth, colour;
    read_header(job, &w, &h, &bit_depth, &colour);
    int trns = png_get_valid(png, job->info, PNG_INFO_tRNS) != 0;
    job->depth = (colour & PNG_COLOR_MASK_ALPHA) || trns ? 4 : 3;
    if (trns) png_set_tRNS_to_alpha(png);
    if (bit_depth == 16) png_set_strip_16(png); // keeps the high byte: v >> 8
    if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, job->info);
    size_t row_bytes = (size_t)w * (size_t)job->depth;
    if (png_get_channels(png, job->info) != job->depth || png_get_bit_depth(png, job->info) != 8 ||
        png_get_rowbytes(png, job->info) != row_bytes)
        png_error(png, "unexpected pixel layout");
    if (want_text) collect_text(job, job->info);
    job->w = (int)w;
    job->h = (int)h;
    job->pixels = image_alloc_chain(job->w, job->h, job->depth);
    if (!job->pixels) png_error(png, "bad size");
    set_rows(job, row_bytes);
    png_read_image(png, job->rows);
    png_read_end(png, job->end_info);
    if (want_text) collect_text(job, job->end_info);
    return 1;
}

// Reads the picture as w x h 16-bit grey samples in host order; 8-bit files are widened by
// v * 257. 1 on success; 0 after a libpng error.
static int png_job_read_grey16(PngReadJob *job)
{
    if (setjmp(png_jmpbuf(job->png))) return 0;
    png_structp png = job->png;
    png_uint_32 w, h;
    int bit_depth, colour;
    read_header(job, &w, &h, &bit_depth, &colour);
    if (bit_depth == 16) png_set_swap(png); // little-endian sample bytes
    if (colour & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
    if (colour & PNG_COLOR_MASK_COLOR)
        png_set_rgb_to_gray_fixed(png, PNG_ERROR_ACTION_NONE, -1, -1);
    png_set_interlace_handling(png);
    png_read_update_info(png, job->info);
    size_t sample_bytes = bit_depth == 16 ? 2 : 1;
    job->depth = (int)sample_bytes;
    if (png_get_channels(png, job->info) != 1 ||
        png_get_bit_depth(png, job->info) != 8 * sample_bytes ||
        png_get_rowbytes(png, job->info) != (size_t)w * sample_bytes)
        png_error(png, "unexpected pixel layout");
    job->w = (int)w;
    job->h = (int)h;
    job->pixels = (uint8_t *)xmalloc((size_t)w * (size_t)h * 2);
    set_rows(job, (size_t)w * sample_bytes);
    png_read_image(png, job->rows);
    png_read_end(png, job->end_info);
    return 1;
}

// The samples of png_job_read_grey16 as 16-bit values: little-endian byte pairs, or bytes
// packed at the start of the block that become v * 257 (walked from the end so that no byte is
// overwritten before it is read).
static void grey16_finish(uint8_t *pixels, size_t count, int wide)
{
    uint16_t *samples = (uint16_t *)pixels;
    if (wide) {
        for (size_t i = 0; i < count; i++) {
            unsigned v = pixels[2 * i] | (unsigned)pixels[2 * i + 1] << 8;
            samples[i] = (uint16_t)v;
        }
        return;
    }
    for (size_t i = count; i-- > 0;)
        samples[i] = (uint16_t)(pixels[i] * 257u);
}

// Appends the whole side file (name + ".info") when it opens.
static void append_side_file(const char *name, TextBuffer *text)
{
    size_t n = strlen(name);
    char *path = (char *)xmalloc(n + sizeof INFO_SUFFIX);
    memcpy(path, name, n);
    memcpy(path + n, INFO_SUFFIX, sizeof INFO_SUFFIX);
    VFile *file = vfile_open(path, "rb");
    free(path);
    if (!file) return;
    char chunk[SIDE_FILE_CHUNK];
    size_t got;
    while ((got = vfile_read(file, chunk, sizeof chunk)) > 0)
        text_append(text, chunk, got);
    vfile_close(file);
}

static int half_side(int n)
{
    return n > 1 ? n >> 1 : 1;
}

// Copies the levels of a custom layout (the base on top, 2/3 of the picture's height; level 1
// under it at the left; the smaller levels stacked downwards beside level 1) into a new chain.
// Null when a level would lie outside the picture.
static uint8_t *copy_custom_levels(const uint8_t *picture, int pw, int ph, int depth)
{
    int lw = pw, lh = ph / 3 * 2;
    uint8_t *chain = image_alloc_chain(lw, lh, depth);
    if (!chain) return nullptr;
    uint8_t *dst = chain;
    int x = 0, y = 0;
    for (;;) {
        if (x + lw > pw || y + lh > ph) {
            free(chain);
            return nullptr;
        }
        for (int row = 0; row < lh; row++) {
            const uint8_t *src = picture + ((size_t)(y + row) * pw + x) * depth;
            memcpy(dst, src, (size_t)lw * depth);
            dst += (size_t)lw * depth;
        }
        if (lw == 1 && lh == 1) return chain;
        if (y + lh < ph)
            y += lh;
        else
            x += lw;
        lw = half_side(lw);
        lh = half_side(lh);
    }
}

// Fills the chain of a freshly read picture as its info text asks; may replace the block and
// the height (custom levels).
static void finish_levels(const char *name, const char *text, uint8_t **block, int w, int *h,
                          int depth)
{
    int flags = text && strstr(text, FLAG_MAX_ALPHA) ? IMAGE_MIP_MAX_ALPHA : 0;
    if (!text || !strstr(text, FLAG_CUSTOM)) {
        image_build_chain(*block, w, *h, depth, flags);
        return;
    }
    if (*h % 3 != 0) {
        msg_print("Warning: Invalid height for custom MIP map in '%.950s'", name);
        image_build_chain(*block, w, *h, depth, flags); // no levels to take: make them
        return;
    }
    uint8_t *chain = copy_custom_levels(*block, w, *h, depth);
    if (!chain) {
        msg_print("Warning: Invalid custom MIP map layout in '%.950s'", name);
        // the base rows are the block's first rows, and its chain room is larger than needed
        *h = *h / 3 * 2;
        image_build_chain(*block, w, *h, depth, flags);
        return;
    }
    free(*block);
    *block = chain;
    *h = *h / 3 * 2;
}

int image_read_png(const char *name, uint8_t **out, int *w, int *h, int *depth, char **info_text)
{
    PngReadJob job = {};
    int ok = png_job_open(&job, name) && png_job_read_rgb(&job, 1);
    png_job_close(&job);
    if (!ok) {
        free(job.pixels);
        free(job.text.text);
        return 0;
    }
    append_side_file(name, &job.text);
    int height = job.h;
    finish_levels(name, job.text.text, &job.pixels, job.w, &height, job.depth);
    *out = job.pixels;
    *w = job.w;
    *h = height;
    *depth = job.depth;
    *info_text = job.text.text;
    return 1;
}

int image_read_png_grey16(const char *name, uint16_t **out, int *w, int *h)
{
    PngReadJob job = {};
    int ok = png_job_open(&job, name) && png_job_read_grey16(&job);
    png_job_close(&job);
    if (!ok) {
        free(job.pixels);
        return 0;
    }
    grey16_finish(job.pixels, (size_t)job.w * (size_t)job.h, job.depth == 2);
    *out = (uint16_t *)job.pixels;
    *w = job.w;
    *h = job.h;
    return 1;
}

// A PNG as RGBA base level in a block with room for the chain (RGB widened, alpha 255).
static int load_png_rgba(const char *name, uint8_t **out, int *w, int *h)
{
    PngReadJob job = {};
    int ok = png_job_open(&job, name) && png_job_read_rgb(&job, 0);
    png_job_close(&job);
    if (!ok) {
        free(job.pixels);
        return 0;
    }
    if (job.depth == 3) {
        uint8_t *rgba = image_alloc_chain(job.w, job.h, 4);
        size_t count = (size_t)job.w * (size_t)job.h;
        for (size_t i = 0; i < count; i++) {
            memcpy(rgba + 4 * i, job.pixels + 3 * i, 3);
            rgba[4 * i + 3] = 255;
        }
        free(job.pixels);
        job.pixels = rgba;
    }
    *out = job.pixels;
    *w = job.w;
    *h = job.h;
    return 1;
}

int image_load_rgba(const char *name, uint8_t **out, int *w, int *h)
{
    if (load_png_rgba(name, out, w, h)) return 1;
    VFile *file = vfile_open(name, "rb");
    if (!file) return 0;
    char token[16];
    int ok = vfile_scanf(file, "%15s", token) == 1 &&
             (strcmp(token, "Q6") == 0 || strcmp(token, "Q7") == 0) &&
             image_read_q(token, file, out, w, h, 4);
    vfile_close(file);
    return ok;
}
