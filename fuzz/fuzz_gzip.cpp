// fuzz_gzip.cpp -- gzip streams through the file layer, checked against zlib's own reading
#include "fuzz/fuzz_common.h"

#include "foundation/files/vfile.h"

#include <zlib.h>

// zlib's reading of the first gzip member: 1 with the bytes when it ends with a good trailer.
static int zlib_inflate(const uint8_t *data, size_t size, std::string *out)
{
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return 0;
    zs.next_in = (Bytef *)data;
    zs.avail_in = (uInt)size;
    unsigned char block[16384];
    int r;
    do {
        zs.next_out = block;
        zs.avail_out = sizeof block;
        r = inflate(&zs, Z_NO_FLUSH);
        out->append((const char *)block, sizeof block - zs.avail_out);
    } while (r == Z_OK && out->size() < (64u << 20));
    inflateEnd(&zs);
    return r == Z_STREAM_END;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_put("g.gz", data, size);
    path.resize(path.size() - 3); // the file layer finds "g.gz" for "g"
    VFile *f = vfile_open(path.c_str(), "rb");
    if (!f) return 0;
    std::string got;
    char block[4096];
    size_t n;
    while ((n = vfile_read(f, block, sizeof block)) > 0 && got.size() < (64u << 20))
        got.append(block, n);
    int failed = vfile_failed(f);
    vfile_close(f);
    std::string want;
    int good = size >= 2 && data[0] == 0x1f && data[1] == 0x8b && zlib_inflate(data, size, &want);
    // a stream that both read whole comes out the same bytes
    if (good && !failed && got.size() < (64u << 20)) fuzz_check(got == want);
    return 0;
}
