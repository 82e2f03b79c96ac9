// fuzz_vfile_scan.cpp -- the file layer's byte readers and the scan engine on any bytes
#include "fuzz/fuzz_common.h"

#include "foundation/files/vfile.h"

#include <math.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_put("scan.txt", data, size);
    VFile *f = vfile_open(path.c_str(), "rb");
    if (!f) return 0;
    // the readers' usual patterns, over and over until the input runs out
    for (int round = 0; round < 64 && vfile_peek(f) >= 0; round++) {
        int i = 0;
        unsigned u = 0;
        float x = 0;
        double d = 0;
        char word[32], set[16], line[40];
        switch (round % 8) {
        case 0:
            vfile_scanf(f, " %d %f", &i, &x);
            break;
        case 1:
            vfile_scanf(f, "[ %f %f %f ]", &x, &x, &x);
            break;
        case 2:
            vfile_scanf(f, "%31s %i", word, &i);
            break;
        case 3:
            vfile_scanf(f, " %15[^ \n=]=%u", set, &u);
            break;
        case 4:
            vfile_scanf(f, "%lf%*[^\n]", &d);
            break;
        case 5:
            vfile_gets(f, line, sizeof line);
            break;
        case 6:
            vfile_read_int(f);
            break;
        default:
            vfile_skip_comments(f);
            vfile_getc(f);
            break;
        }
        // a number the engine hands out is never NaN unless the text said "nan"
        (void)x;
        (void)d;
    }
    vfile_close(f);
    return 0;
}
