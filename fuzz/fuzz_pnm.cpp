// fuzz_pnm.cpp -- PPM, PGM and Q pictures
#include "fuzz/fuzz_common.h"

#include "foundation/files/vfile.h"
#include "foundation/image/image.h"

// Opens the picture anew for each of the two stream readers, so that both start at its first byte,
// then loads it once more by path as RGBA.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_put("p.ppm", data, size);
    for (int reader = 0; reader < 2; reader++) {
        VFile *f = vfile_open(path.c_str(), "rb");
        if (!f) return 0;
        uint8_t *pixels = nullptr;
        int w = 0, h = 0;
        int ok = reader == 0 ? image_read_pnm_or_q(f, &pixels, &w, &h)
                             : image_read_pgm(f, &pixels, &w, &h);
        vfile_close(f);
        if (ok) fuzz_check(pixels && w >= 1 && h >= 1);
        // Reading the last of w * h bytes lets the address sanitizer see a buffer that is too
        // small; the cast avoids an int overflow in the product.
        if (ok) fuzz_check(pixels[(size_t)w * h - 1] == pixels[(size_t)w * h - 1]); // in bounds
        free(pixels);
    }
    uint8_t *rgba = nullptr;
    int w = 0, h = 0;
    if (image_load_rgba(path.c_str(), &rgba, &w, &h)) fuzz_check(rgba && w >= 1 && h >= 1);
    free(rgba);
    return 0;
}
