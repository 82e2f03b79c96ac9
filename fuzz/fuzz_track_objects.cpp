// fuzz_track_objects.cpp -- "timing_gates", "billboards", "statues" and "flaggers" (the first
// byte picks one): read, saved, read again and saved again, the two saves the same bytes
#include "fuzz/fuzz_common.h"

#include "world/track/track.h"

// Pairs a file name with its reader and writer, so that one routine runs the same round trip on
// the kind picked. The writer takes no path, so g_track_folder is set before the first save.
struct ObjectFile {
    const char *name;
    void (*read)(const char *path);
    int (*write)(void);
};

static const ObjectFile kFiles[] = {
    {"timing_gates", timing_gates_read, timing_gates_write},
    {"billboards", billboards_read, billboards_write},
    {"statues", statues_read, statues_write},
    {"flaggers", flaggers_read, flaggers_write},
};

static std::string save_and_get(const ObjectFile &file)
{
    fuzz_check(file.write() == 1);
    return fuzz_get(fuzz_root() + "/xdg/Velloran/t/" + file.name);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    // A first byte of 5 gives 5 % 4 = 1, billboards.
    const ObjectFile &file = kFiles[data[0] % 4];
    fuzz_root();
    fuzz_remove("xdg/Velloran/t");
    fuzz_put(std::string("xdg/Velloran/t/") + file.name, data + 1, size - 1);
    g_track_folder = "t";
    std::string path = std::string("@t/") + file.name;
    file.read(path.c_str());
    std::string first = save_and_get(file);
    // Unloads the objects so that the second read, now of the first save's output, starts afresh.
    track_free();
    file.read(path.c_str());
    std::string second = save_and_get(file);
    track_free();
    // The input itself is not compared, as the first save may differ from it.
    fuzz_check(first == second);
    g_track_folder = nullptr;
    return 0;
}
