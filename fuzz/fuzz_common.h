// fuzz_common.h -- what every fuzz target shares: a private home, input files, bundles, checks
//
// A target is one file fuzz/fuzz_<reader>.cpp defining LLVMFuzzerTestOneInput, listed in
// fuzz/CMakeLists.txt with vl_fuzz(<reader> <libraries>). Its seeds are the files the seed
// writer (fuzz/fuzz_seeds.cpp) puts in seeds/<reader>/ of the build. A target writes the input
// where its reader expects a file (fuzz_put), runs the reader, and checks what the sanitizers
// cannot see (fuzz_check: finite numbers, a save that reloads to the same bytes, ...).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

// Once per process: a throw-away home and data folder (XDG_DATA_HOME, VL_HOME) so readers and
// writers of "@" names stay inside it; the log goes to VL_FUZZ_LOG (default /dev/null).
// Returns the home's root folder (ends without "/").
const std::string &fuzz_root(void);

// Writes size bytes to root/name (folders made as needed); aborts when the file cannot be
// written, as that is the harness's fault, not the reader's.
std::string fuzz_put(const std::string &name, const uint8_t *data, size_t size);
std::string fuzz_put(const std::string &name, const std::string &text);
// The bytes of a file, empty when it does not exist.
std::string fuzz_get(const std::string &path);
// Removes root/name and everything under it.
void fuzz_remove(const std::string &name);

// A bundle holds several files in one input: each starts at a line "@@NAME" (NAME a plain
// file name) and runs to the next such line or the end. Bytes before the first marker are
// dropped; a name that is empty, longer than 64 bytes, holds "/" or starts with "." is dropped
// with its bytes.
struct FuzzFile {
    std::string name, bytes;
};
std::vector<FuzzFile> fuzz_bundle_split(const uint8_t *data, size_t size);
std::string fuzz_bundle_join(const std::vector<FuzzFile> &files);

// Datagrams in an input: from byte `at` on, records of a 2-byte little-endian length and that
// many bytes, the length cut to what is left and to max. Calls each(bytes, count) for every
// record in order, empty ones too (count 0); the next record starts after the cut bytes.
void fuzz_each_datagram(const uint8_t *data, size_t size, size_t at, size_t max,
                        void (*each)(const uint8_t *bytes, size_t count));

// An oracle failed: prints what and aborts, so libFuzzer keeps the input as a crash.
[[noreturn]] void fuzz_fail(const char *what);
#define fuzz_check(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) fuzz_fail(#cond);                                                             \
    } while (0)

int fuzz_all_finite(const float *v, int n);

// A flat 64 ft square field at height 0 (8 x 8 tiles, 4 ft between samples, one tile type),
// living for the run: for targets that need ground under a bike but read no terrain files.
struct TerrainField;
TerrainField *fuzz_flat_field(void);
