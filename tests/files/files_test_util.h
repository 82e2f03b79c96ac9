// files_test_util.h -- temp folders, file helpers and a file-layer environment for the tests
#pragma once

#include "foundation/files/files.h"
#include "foundation/files/vfile.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>

// A folder of its own under /tmp, removed with everything in it.
struct TempDir {
    std::string path;
    TempDir()
    {
        char name[] = "/tmp/vl_files_XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~TempDir()
    {
        if (path.size() > 5) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

inline void make_dirs_for(const std::string &path)
{
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0777);
}

inline void write_file(const std::string &path, const std::string &bytes)
{
    make_dirs_for(path);
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

inline std::string read_file(const std::string &path)
{
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    char block[4096];
    for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0;)
        out.append(block, n);
    fclose(f);
    return out;
}

inline bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

inline std::string random_bytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = (char)(gen() & 0xff);
    return s;
}

// Everything a handle still delivers, read in pieces of the given size.
inline std::string read_all(VFile *f, size_t piece = 777)
{
    std::string out;
    std::string block(piece, '\0');
    for (size_t n; (n = vfile_read(f, &block[0], piece)) > 0;)
        out.append(block, 0, n);
    return out;
}

// A home folder and a game-data folder in a temp dir: XDG_DATA_HOME and VL_HOME point there,
// and the file layer forgets its folders and index before and after.
struct FileLayerEnv : ::testing::Test {
    TempDir tmp;
    std::string home, data; // folder 0 and folder 1, each ending in "/"
    void SetUp() override
    {
        ASSERT_FALSE(tmp.path.empty());
        setenv("XDG_DATA_HOME", (tmp / "xdg").c_str(), 1);
        setenv("VL_HOME", (tmp / "data").c_str(), 1);
        home = tmp / "xdg/Velloran/";
        data = tmp / "data/";
        mkdir((tmp / "xdg").c_str(), 0777);
        mkdir(home.c_str(), 0777);
        mkdir(data.c_str(), 0777);
        files_shutdown();
    }
    void TearDown() override { files_shutdown(); }
};
