// fuzz_png.cpp -- PNG pictures through both readers
#include "fuzz/fuzz_common.h"

#include "foundation/image/image.h"

// Runs the 8-bit reader and then the 16-bit grey reader over the same file; the pointers start
// null, so free does no harm when a reader allocated nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_put("p.png", data, size);
    uint8_t *pixels = nullptr;
    char *info = nullptr;
    int w = 0, h = 0, depth = 0;
    if (image_read_png(path.c_str(), &pixels, &w, &h, &depth, &info))
        fuzz_check(pixels && w >= 1 && h >= 1 && (depth == 3 || depth == 4));
    free(pixels);
    free(info);
    uint16_t *grey = nullptr;
    if (image_read_png_grey16(path.c_str(), &grey, &w, &h)) fuzz_check(grey && w >= 1 && h >= 1);
    free(grey);
    return 0;
}
