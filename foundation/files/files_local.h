// files_local.h -- helpers shared by the file layer's own sources (nothing else includes this)
#pragma once

#include "foundation/files/vfile.h"

// Sets every field of a handle to a fresh plain handle over stream (which may be null):
// position 0, nothing pushed back, no length limit, not gzip, not writing.
void vfile_reset(VFile *file, FILE *stream);

// Opens path for binary reading only when it names a regular file; a directory, FIFO or
// device fails at once (a FIFO without a writer does not block). Null with errno set on failure.
FILE *files_fopen_regular(const char *path);

// Creates each directory along path: every prefix that ends before a "/" (runs of "/" count as
// one). Failures are ignored, and so is a path of VFILE_PATH_MAX bytes or more.
void files_make_dirs(const char *path);
