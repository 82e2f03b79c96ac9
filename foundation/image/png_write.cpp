// png_write.cpp -- the PNG writers: 16-bit grey height maps and RGB screenshots
//
// Output goes through the file layer's safe save, so the target is replaced only by a complete
// file. Like the readers, each write is a job record in the caller's frame that the libpng
// error path releases C-style.

#include "foundation/image/image.h"
#include "foundation/image/image_local.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"

#include <errno.h>
#include <png.h>
#include <setjmp.h>
#include <stdlib.h>

struct PngWriteJob {
    VFile *file;
    png_structp png;
    png_infop info;
    uint8_t *row; // grey16: one row of big-endian samples
    const void *pixels;
    int w, h;
    int grey16; // else 8-bit RGB, rows bottom-up in memory
};

static void write_cb(png_structp png, png_bytep data, size_t length)
{
    VFile *file = (VFile *)png_get_io_ptr(png);
    if (vfile_write(file, data, length) != length) png_error(png, "short write");
}

// A failed flush is seen again by the close, which then keeps the old file.
static void flush_cb(png_structp png)
{
    vfile_flush((VFile *)png_get_io_ptr(png));
}

static void grey16_row(uint8_t *row, const uint16_t *samples, int w)
{
    for (int x = 0; x < w; x++) {
        row[2 * x] = (uint8_t)(samples[x] >> 8);
        row[2 * x + 1] = (uint8_t)samples[x];
    }
}

// Writes the whole file; 1 on success, 0 after a libpng error (a short write among them).
static int png_job_write(PngWriteJob *job)
{
    if (setjmp(png_jmpbuf(job->png))) return 0;
    png_structp png = job->png;
    png_set_write_fn(png, job->file, write_cb, flush_cb);
    png_set_IHDR(png, job->info, (png_uint_32)job->w, (png_uint_32)job->h, job->grey16 ? 16 : 8,
                 job->grey16 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, job->info);
    if (job->grey16) job->row = (uint8_t *)xmalloc((size_t)job->w * 2);
    for (int y = 0; y < job->h; y++) {
        if (job->grey16) {
            grey16_row(job->row, (const uint16_t *)job->pixels + (size_t)y * job->w, job->w);
            png_write_row(png, job->row);
        } else {
            size_t bottom_up = (size_t)(job->h - 1 - y);
            png_write_row(png, (const uint8_t *)job->pixels + bottom_up * (size_t)job->w * 3);
        }
    }
    png_write_end(png, job->info);
    return 1;
}

static int write_png(const char *name, const void *pixels, int w, int h, int grey16)
{
    if (w < 1 || h < 1 || w > IMAGE_MAX_SIDE || h > IMAGE_MAX_SIDE || !pixels) return 0;
    PngWriteJob job = {};
    job.pixels = pixels;
    job.w = w;
    job.h = h;
    job.grey16 = grey16;
    job.file = vfile_open(name, "wb");
    if (!job.file) return 0;
    job.png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, image_png_error, image_png_warning);
    if (job.png) job.info = png_create_info_struct(job.png);
    int ok = job.info && png_job_write(&job);
    if (job.png) png_destroy_write_struct(&job.png, &job.info);
    free(job.row);
    // a half-written file must never replace the old one: fail the save before closing
    if (!ok) vfile_mark_failed(job.file, EIO);
    return vfile_close(job.file) && ok;
}

int image_write_png_grey16(const char *name, const uint16_t *samples, int w, int h)
{
    return write_png(name, samples, w, h, 1);
}

int image_write_png_rgb(const char *name, const uint8_t *pixels, int w, int h)
{
    return write_png(name, pixels, w, h, 0);
}
