// fuzz_common.cpp -- the fuzz targets' private home, input files and bundles
#include "fuzz/fuzz_common.h"

#include "foundation/files/files.h"
#include "platform/vokl.h"
#include "world/terrain/terrain.h"

#include <math.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

// Gives fuzz targets a throwaway folder tree, and cuts raw input bytes into datagrams or named
// files. The first call of fuzz_root makes the tree and points the environment and the log at it;
// fuzz_put and fuzz_remove call it themselves, so neither needs a set-up call. They take names
// below the root, while fuzz_get takes a full path such as fuzz_put returns. A failed set-up or
// write aborts the process through fuzz_fail.
static std::string s_root; // made on first use, removed at exit

static void remove_root(void)
{
    std::error_code ec;
    if (!s_root.empty()) std::filesystem::remove_all(s_root, ec);
}

const std::string &fuzz_root(void)
{
    if (!s_root.empty()) return s_root;
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/vl_fuzz_XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable string. s_root is set only after
    // it succeeds, so the exit handler never removes a folder that was not made here.
    if (!mkdtemp(&pattern[0])) fuzz_fail("cannot make the fuzz home");
    s_root = pattern;
    atexit(remove_root);
    std::string home = s_root + "/xdg", data = s_root + "/data";
    std::error_code ec;
    std::filesystem::create_directories(home + "/Velloran", ec);
    std::filesystem::create_directories(data, ec);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("VL_HOME", data.c_str(), 1);
    // messages about bad input are expected by the thousand: kept out of the terminal, in
    // VL_FUZZ_LOG when that names a file (for looking into one input)
    const char *log = getenv("VL_FUZZ_LOG");
    vokl_log_set_file(log && log[0] ? log : "/dev/null");
    files_shutdown();
    return s_root;
}

std::string fuzz_put(const std::string &name, const uint8_t *data, size_t size)
{
    std::string path = fuzz_root() + "/" + name;
    std::error_code ec;
    // The name may contain folders. An error here is not tested, because the fopen below then
    // fails and reports it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) fuzz_fail("cannot write an input file");
    if (size && fwrite(data, 1, size, f) != size) fuzz_fail("cannot write an input file");
    // Buffered bytes may reach the disk only at the close, so its result counts as part of the
    // write.
    if (fclose(f) != 0) fuzz_fail("cannot write an input file");
    return path;
}

std::string fuzz_put(const std::string &name, const std::string &text)
{
    return fuzz_put(name, (const uint8_t *)text.data(), text.size());
}

std::string fuzz_get(const std::string &path)
{
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    // A file that cannot be opened gives the same empty string as an empty file.
    if (!f) return out;
    char block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0)
        out.append(block, n);
    fclose(f);
    return out;
}

void fuzz_remove(const std::string &name)
{
    std::error_code ec;
    std::filesystem::remove_all(fuzz_root() + "/" + name, ec);
}

static int plain_name(const std::string &name)
{
    // One path component of 1 to 64 bytes; refusing a leading dot also rules out "." and "..".
    return !name.empty() && name.size() <= 64 && name[0] != '.' &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

void fuzz_each_datagram(const uint8_t *data, size_t size, size_t at, size_t max,
                        void (*each)(const uint8_t *bytes, size_t count))
{
    while (at + 2 <= size) {
        // Each datagram follows a two-byte length, low byte first. The length is cut to the bytes
        // left, then to max, and reading resumes after the cut count: with 10 bytes, max 4 and a
        // first length of 6, four bytes are passed on and the next length is read at offset 6. A
        // length of 0 still makes a call; a single byte left over ends the loop.
        size_t n = (size_t)data[at] | (size_t)data[at + 1] << 8;
        at += 2;
        if (n > size - at) n = size - at;
        if (n > max) n = max;
        each(data + at, n);
        at += n;
    }
}

std::vector<FuzzFile> fuzz_bundle_split(const uint8_t *data, size_t size)
{
    std::vector<FuzzFile> files;
    std::string in((const char *)data, size);
    size_t at = 0;
    FuzzFile *open = nullptr;
    while (at < in.size()) {
        size_t end = in.find('\n', at);
        size_t next = end == std::string::npos ? in.size() : end + 1;
        // at is always the start of a line, so "@@" inside a line is content. Lines before the
        // first header belong to no file and are dropped.
        if (in.compare(at, 2, "@@") == 0) {
            std::string name =
                in.substr(at + 2, (end == std::string::npos ? in.size() : end) - at - 2);
            files.push_back({name, ""});
            // push_back may move the elements, so the pointer is taken again after each one.
            open = &files.back();
        } else if (open) {
            open->bytes.append(in, at, next - at);
        }
        at = next;
    }
    std::vector<FuzzFile> kept;
    // Names are checked only after the split, so the lines under a refused name go with it instead
    // of joining the file before.
    for (FuzzFile &f : files)
        if (plain_name(f.name)) kept.push_back(f);
    return kept;
}

std::string fuzz_bundle_join(const std::vector<FuzzFile> &files)
{
    std::string out;
    for (const FuzzFile &f : files) {
        out += "@@" + f.name + "\n" + f.bytes;
        // The next header must start a line, so a file ending without a newline gains one: "xy"
        // splits back as "xy\n".
        if (!f.bytes.empty() && f.bytes.back() != '\n') out += "\n";
    }
    return out;
}

void fuzz_fail(const char *what)
{
    fprintf(stderr, "fuzz check failed: %s\n", what);
    abort();
}

int fuzz_all_finite(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!isfinite(v[i])) return 0;
    return 1;
}

TerrainField *fuzz_flat_field(void)
{
    // Every call returns this same static field, which the caller must not free. Static storage
    // starts at zero, hence the level ground. The sizes must agree: 2^3 = 8 tiles of 8 make 64 a
    // side, and 64 / 4 = 16 steps need 17 samples.
    static TerrainField field;
    static float heights[17 * 17];
    static uint8_t tiles[8 * 8];
    field.log2_tiles = 3;
    field.samples_per_side = 17;
    field.spacing = 4;
    field.tile_size = 8;
    field.world_size = 64;
    field.tile_count = 1;
    field.heights = heights;
    field.tile_map = tiles;
    return &field;
}
