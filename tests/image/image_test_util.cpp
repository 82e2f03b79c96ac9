// image_test_util.cpp -- the image tests' temp folder, tool runners and PNG chunk helpers

#include "image_test.h"
#include "tests/common/test_env.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <random>

namespace
{

// Made before main, so that the file layer never sees the real home folder.
struct TestFolder {
    // As a member it is made before the constructor body uses its path, and it lasts until static
    // objects are destroyed at exit.
    vltest::TempDir dir{"vl_image_test"};
    TestFolder()
    {
        // No test is running yet that could fail, so the process stops here before the variables
        // can point at a folder that does not exist.
        if (dir.path.empty()) abort();
        std::string home = dir / "home";
        mkdir(home.c_str(), 0700);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("VL_HOME", home.c_str(), 1);
        setenv("VOKL_LOGFILE", (dir / "log.txt").c_str(), 1);
    }
};

// The language sets no order between globals of different source files, so no other global may
// call test_dir() or rely on these variables while it is being initialised.
TestFolder g_folder;

uint32_t be32(const uint8_t *p)
{
    // The first byte is widened before the shift, because 128 or more shifted by 24 would not fit
    // an int. Bytes 0, 0, 1, 44 give 300.
    return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

void put_be32(Bytes *out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out->push_back((uint8_t)(v >> s));
}

// Offset of the first chunk of this type, or 0.
size_t find_chunk(const Bytes &png, const char *type)
{
    // Chunks start after the 8-byte signature, so 0 is free to mean "none". The 12 bytes are
    // length, type and CRC. An IHDR at 8 with 13 data bytes puts the next chunk at 8 + 12 + 13 =
    // 33.
    for (size_t at = 8; at + 12 <= png.size();) {
        uint32_t length = be32(&png[at]);
        // A hit promises only the length and type fields. Whoever reads the data must check that
        // it fits, as png_header does.
        if (memcmp(&png[at + 4], type, 4) == 0) return at;
        at += 12 + (size_t)length;
    }
    return 0;
}

} // namespace

const std::string &test_dir()
{
    return g_folder.dir.path;
}

std::string test_subdir(const char *name)
{
    std::string dir = g_folder.dir / name;
    std::error_code ec;
    // Clears what an earlier call with the same name left. The error_code form does not throw.
    std::filesystem::remove_all(dir, ec);
    mkdir(dir.c_str(), 0700);
    return dir;
}

int run(const std::string &command)
{
    int status = system(command.c_str());
    // A shell ended by a signal has no exit status and gives -1, which no real status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool run_output(const std::string &command, Bytes *out)
{
    out->clear();
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    uint8_t chunk[4096];
    size_t n;
    // Read to the end before pclose, since a command with more output than the pipe holds would
    // otherwise not finish normally. Output read before a failure stays in out.
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        out->insert(out->end(), chunk, chunk + n);
    int status = pclose(pipe);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool have_imagemagick()
{
    // -1 means not asked yet. The answer is then kept as 0 or 1, so the command runs once per
    // process.
    static int known = -1;
    if (known < 0) {
        Bytes out;
        // The printed text decides and not the exit status, so another program called convert does
        // not count.
        run_output("convert -version 2>/dev/null", &out);
        std::string text(out.begin(), out.end());
        known = text.find("ImageMagick") != std::string::npos;
    }
    return known == 1;
}

bool have_netpbm()
{
    static int known = -1;
    if (known < 0)
        known = run("command -v pamdepth >/dev/null && command -v pnmtoplainpnm >/dev/null && "
                    "command -v ppmtopgm >/dev/null && command -v pnmtopng >/dev/null") == 0;
    return known == 1;
}

bool have_pngcheck()
{
    static int known = -1;
    if (known < 0) known = run("command -v pngcheck >/dev/null") == 0;
    return known == 1;
}

Bytes read_file(const std::string &path)
{
    Bytes data;
    FILE *f = fopen(path.c_str(), "rb");
    // A file that cannot be opened looks the same as an empty one, so callers that care must check
    // the size.
    if (!f) return data;
    uint8_t chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    fclose(f);
    return data;
}

void write_file(const std::string &path, const Bytes &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    // A failed ASSERT returns only from this function. The calling test runs on unless it checks
    // HasFatalFailure().
    ASSERT_NE(f, nullptr) << path;
    // The data pointer of an empty vector may be null, so nothing is written, but the file is
    // still created or emptied.
    if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

void write_file(const std::string &path, const std::string &text)
{
    write_file(path, Bytes(text.begin(), text.end()));
}

bool file_exists(const std::string &path)
{
    struct stat st;
    // True for folders as well. A symbolic link counts only when its target exists.
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string &path)
{
    std::vector<std::string> names;
    DIR *dir = opendir(path.c_str());
    if (!dir) return names;
    while (struct dirent *e = readdir(dir))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(dir);
    // readdir gives names in no set order, so sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

Bytes noise(size_t n, uint32_t seed)
{
    // The standard fixes this generator's sequence, so a seed gives the same bytes on every
    // platform.
    std::mt19937 gen(seed);
    Bytes data(n);
    for (auto &b : data)
        b = (uint8_t)(gen() >> 24);
    return data;
}

bool png_header(const Bytes &png, PngHeader *out)
{
    size_t at = find_chunk(png, "IHDR");
    // The 8 bytes are length and type, the 13 are IHDR's data. This makes the read of p[12] below
    // stay inside a file that was cut short.
    if (!at || at + 8 + 13 > png.size()) return false;
    const uint8_t *p = &png[at + 8];
    out->w = be32(p);
    out->h = be32(p + 4);
    out->bit_depth = p[8];
    out->colour_type = p[9];
    out->interlace = p[12];
    return true;
}

bool png_has_chunk(const Bytes &png, const char *type)
{
    return find_chunk(png, type) != 0;
}

Bytes png_insert_chunk(const Bytes &png, const char *type, const std::string &data,
                       bool before_idat)
{
    size_t at = find_chunk(png, before_idat ? "IDAT" : "IEND");
    // Without the chunk to insert before, the result is empty and not an unchanged copy.
    if (!at) return Bytes();
    Bytes chunk;
    put_be32(&chunk, (uint32_t)data.size());
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers type and data but not the length, hence the 4 skipped bytes. The length field
    // in turn counts the data alone.
    uLong crc = crc32(0, chunk.data() + 4, (uInt)(chunk.size() - 4));
    put_be32(&chunk, (uint32_t)crc);
    Bytes out(png.begin(), png.begin() + (long)at);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + (long)at, png.end());
    return out;
}

std::vector<int> plain_pnm_samples(const Bytes &text, int *w, int *h, int *maxval)
{
    std::string s(text.begin(), text.end());
    std::vector<long> numbers;
    size_t i = 2; // past the magic
    bool bitmap = s.size() > 1 && s[1] == '1';
    while (i < s.size()) {
        char c = s[i];
        if (c == '#') {
            // Comments are skipped to the line's end, so digits inside them are not taken for
            // sizes or samples.
            while (i < s.size() && s[i] != '\n')
                i++;
        } else if (c >= '0' && c <= '9') {
            long v = 0;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9')
                v = v * 10 + (s[i++] - '0');
            numbers.push_back(v);
        } else {
            i++;
        }
    }
    // A plain bitmap has no maxval, so two numbers precede its samples instead of three. "P2 2 1
    // 255 7 9" gives w 2, h 1, maxval 255 and samples 7 and 9.
    size_t header = bitmap ? 2 : 3;
    // With an incomplete header w, h and maxval keep the caller's values.
    if (numbers.size() < header) return {};
    *w = (int)numbers[0];
    *h = (int)numbers[1];
    *maxval = bitmap ? 1 : (int)numbers[2];
    return std::vector<int>(numbers.begin() + (long)header, numbers.end());
}
