// fuzz_archive.cpp -- a ".saf" archive in the data folder: the index, then every member read
#include "fuzz/fuzz_common.h"

#include "foundation/files/files.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"

// Writes the input as an archive, rebuilds the data index and reads up to 256 indexed members to
// their ends, checking each entry's offset, size and name. A member that will not open is skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_root();
    fuzz_put("data/fuzz.saf", data, size);
    // Drops the previous input's index so that the rebuild reads the file just written.
    files_shutdown();
    files_build_index();
    for (int i = 0; i < g_data_index.count && i < 256; i++) {
        const DataIndexEntry *e = (const DataIndexEntry *)grow_array_at(&g_data_index, i);
        fuzz_check(e->offset >= 0 && e->size >= 0);
        fuzz_check(vfile_data_name_ok(e->name));
        std::string name = std::string("@") + e->name;
        VFile *f = vfile_open(name.c_str(), "rb");
        if (!f) continue;
        char block[4096];
        size_t total = 0, n;
        while ((n = vfile_read(f, block, sizeof block)) > 0)
            total += n;
        vfile_close(f);
    }
    files_shutdown();
    return 0;
}
