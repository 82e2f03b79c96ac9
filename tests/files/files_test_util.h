// files_test_util.h -- file helpers, archives and a file-layer environment for the file tests
#pragma once

#include "foundation/files/files.h"
#include "foundation/files/vfile.h"
#include "tests/common/test_env.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

using vltest::read_file;
using vltest::write_file;

// A temp folder of the file tests' own, removed with everything in it.
struct TempDir : vltest::TempDir {
    TempDir() : vltest::TempDir("vl_files") {}
};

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

// A ".saf" archive of the members (name, bytes) in order: size lines, "-", then the data.
inline std::string archive(const std::vector<std::pair<std::string, std::string>> &members)
{
    std::string header, body;
    for (auto &m : members) {
        header += std::to_string(m.second.size()) + " " + m.first + "\n";
        body += m.second;
    }
    return header + "-\n" + body;
}

// A home folder and a game-data folder in a temp dir (XDG_DATA_HOME and VL_HOME point there
// until the test ends), and the file layer forgets its folders and index before and after.
struct FileLayerEnv : ::testing::Test {
    vltest::TestHome env{"vl_files"};
    const vltest::TempDir &tmp = env.root;
    std::string home = env.home, data = env.data; // folder 0 and folder 1, each ending in "/"
    void SetUp() override
    {
        ASSERT_FALSE(tmp.path.empty());
        files_shutdown();
    }
    void TearDown() override { files_shutdown(); }
};
