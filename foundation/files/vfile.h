// vfile.h -- the one file handle: plain files, archive members, gzip streams; the scan engine
#pragma once

#include <time.h>

#include <stdio.h>
#include <stddef.h>
#include <zlib.h>

#include "platform/vokl.h"

enum { VFILE_GZ_IN_BYTES = 16384, VFILE_GZ_OUT_BYTES = 1024, VFILE_PATH_MAX = 1024 };

struct VFile {
    FILE *file;
    int member_offset; // where the data begin in the container (0 for a plain file)
    int length_limit;  // bytes that may be read (member size, or INT_MAX)
    int position;      // bytes delivered so far, pushed-back byte included
    int pushback;      // -1 when none; every read takes it first
    int gzip;
    int gz_available; // compressed bytes in the container
    int gz_consumed;  // compressed bytes consumed so far
    int gz_end;       // inflate reported the end of the stream
    int gz_error;     // the stream is corrupt or truncated: reads deliver nothing more
    int gz_started;   // zs holds an inflate state that vfile_close must end
    z_stream zs;
    unsigned char gz_in[VFILE_GZ_IN_BYTES];
    unsigned char gz_out[VFILE_GZ_OUT_BYTES];
    unsigned char *gz_read; // next unread byte in gz_out
    unsigned char *gz_out_end;
    unsigned long gz_crc;   // CRC-32 of the inflated bytes, checked against the trailer
    unsigned long gz_total; // inflated bytes, checked against the trailer
    // Safe save: a write goes to a temporary file beside the target and is renamed over it
    // by a close that saw every write succeed.
    int writing;      // opened in a write mode
    int write_failed; // a write, put or printf came up short
    int save_errno;   // errno of the first failure, for the message
    char *name;       // the name it was opened by, for messages (owned)
    char *save_path;  // the target, or null when writing in place
    char *temp_path;
};

// ---- opening and closing (by name) ----

// Opens a real path or an "@" data name. Modes as fopen: one with "r" and no "+" reads, any
// other writes; a mode starting "~" first copies an existing file to the first free
// "name.~N~" (N = 1..9999; no free number or a failed copy fails the open).
//   Reading: an "@" name is tried in each search folder in order, then in the data index
//   (loose files and ".saf" members, letter case ignored), each also as name + ".gz", which is
//   inflated. A real path falls back to path + ".gz" when it does not exist; a path that ends
//   in ".gz" is read as stored. Only regular files are read (a directory, FIFO or device
//   fails at once).
//   Writing: an "@" name goes to search folder 0; the missing folders of the path are created.
//   A "w" mode is a safe save: the bytes go to a temporary file beside the target and only a
//   successful vfile_close renames it over the target; until then, and after any failure, the
//   old file stays as it was. "a" and "r+" modes write in place.
// "@" names must pass vfile_data_name_ok. Paths of VFILE_PATH_MAX bytes or more, and folder +
// data name of more than 511 characters, fail instead of being cut short. Returns null on
// failure without a message (callers report in their own words).
VFile *vfile_open(const char *name, const char *mode);

// Ends the handle and frees it. For a safe save: checks that every write, the flush, the sync
// to disk and the close succeeded, then renames the temporary file over the target; returns 1
// only when the new file is in place. Otherwise the temporary file is removed, the old file
// is left whole, "Could not save <path>: <reason>" is shown (msg_print) and 0 is returned. For
// in-place writes: 0 when a write, the flush or the close failed. Reads: 1. Null: 0.
int vfile_close(VFile *file);

// As vfile_open, into a handle the caller owns (returns 1 or 0); close it with
// vfile_close_into, which does all vfile_close does except freeing the handle.
int vfile_open_into(VFile *file, const char *name, const char *mode);
// Opens one real path (no search folders, no index); as vfile_open otherwise.
int vfile_open_path(VFile *file, const char *path, const char *mode);
int vfile_close_into(VFile *file);

// Saves that must land together (a track's files): between vfile_defer_saves and the matching
// vfile_commit_saves, a safe save that closes successfully keeps its temporary file instead of
// replacing its target. The outermost commit renames every one of them over its target when
// every save of the batch succeeded and commit is 1; otherwise it removes them all and every
// old file stays. Calls nest: an inner commit of 0 fails the whole batch. Returns 1 when the
// batch is (still) whole.
void vfile_defer_saves(void);
int vfile_commit_saves(int commit);

// Removes the temporary files that saves killed part-way left in folder and its subfolders
// (symbolic links not followed, at most 8 deep): regular files named "<file>.~tmp<pid>.<n>"
// last changed before `before` whose process <pid> is no longer running. Returns how many went.
// Start-up runs it over the home folder with the process's start time.
int vfile_remove_stale_temps(const char *folder, time_t before);

// Renames a file; each "@" name (checked with vfile_data_name_ok) becomes search folder 0 +
// the rest, at most 511 characters. Never replaces an existing file and creates no folders.
// Returns 1 on success, 0 with both files as they were.
int vfile_rename(const char *from, const char *to);

// 1 when name (without the leading "@") may become a path: not empty, not absolute, no ".."
// component, no backslash, no ":", no control character. vfile_open and vfile_rename apply it
// to every "@" name; callers also use it on names from a file, a demo, a peer or the console
// before building paths of their own.
int vfile_data_name_ok(const char *name);

// ---- reading ----

int vfile_getc(VFile *file);                           // byte 0..255, or -1 at the end
int vfile_peek(VFile *file);                           // as getc, the byte stays pushed back
char *vfile_gets(VFile *file, char *buffer, int size); // null when nothing was read
size_t vfile_read(VFile *file, void *buffer, size_t length);
int vfile_seek(VFile *file, int offset); // 0 for gzip or offset past the limit
int vfile_read_int(VFile *file);         // "%d", or INT_MIN when none
void vfile_skip_comments(VFile *file);   // whitespace and "#" lines
// 1 when a gzip stream proved damaged or truncated (reading ended early, a message was shown)
// or a write came up short (vfile_close will refuse to save).
int vfile_failed(const VFile *file);
// Marks a file being written as failed (a writer's own error, e.g. an encoder giving up), so
// that vfile_close keeps the old file, reporting the reason given (an errno value).
void vfile_mark_failed(VFile *file, int error);

// ---- writing (plain files only) ----
// Results as fputc (here 1 or 0), fputs, fwrite, vfprintf and fflush. A failure is remembered
// (vfile_failed) so that vfile_close refuses to put the file in place.

int vfile_putc(VFile *file, int c); // 1 on success
int vfile_puts(VFile *file, const char *text);
size_t vfile_write(VFile *file, const void *buffer, size_t length);
int vfile_printf(VFile *file, const char *format, ...) VOKL_PRINTF(2, 3);
int vfile_flush(VFile *file);

// A float as text files write it: "%f" when those six decimals read back as the same float,
// else the nine significant digits of "%.9g" that always do (1e-07 stays 1e-07, not 0.000000).
// Meant for "%s" in one printf: vfile_printf(f, "%s", vfile_float_text(v).text).
struct VFileFloatText {
    char text[64];
};
VFileFloatText vfile_float_text(float v);

// ---- gzip ----

// With the stream at the start of a gzip file or member (length_limit = its compressed
// size): reads the header, which must lie in the first 16 KiB, and starts raw inflate.
// 0 for a bad header (the caller closes the handle).
int vfile_gz_begin(VFile *file);
// Up to length inflated bytes into buffer; fewer at the end of the stream. A truncated or
// damaged stream, or a trailer whose CRC-32 or length disagrees, ends the delivery, sets
// gz_error and shows a message. Does not move the position (the callers do).
int vfile_gz_fill(VFile *file, void *buffer, int length);

// ---- the scan engine ----
//
// Patterns follow scanf with the game's own differences (a literal mismatch returns -1, "%x"
// takes no "0x", "%f" is built from an integer and a power of ten). Destinations are typed and
// know their capacity: a "%s", "%[" or "%c" never writes past its buffer, and a conversion whose
// destination has the wrong type ends the scan (an assert in debug builds).

enum ScanKind { SCAN_INT, SCAN_SHORT, SCAN_FLOAT, SCAN_DOUBLE, SCAN_LONG_DOUBLE, SCAN_CHARS };

struct ScanDest {
    ScanKind kind;
    void *ptr;
    size_t capacity; // bytes, for SCAN_CHARS (including the NUL where one is stored)
};

inline ScanDest scan_dest(int *p)
{
    return {SCAN_INT, p, sizeof *p};
}
inline ScanDest scan_dest(unsigned *p)
{
    return {SCAN_INT, p, sizeof *p};
}
inline ScanDest scan_dest(short *p)
{
    return {SCAN_SHORT, p, sizeof *p};
}
inline ScanDest scan_dest(unsigned short *p)
{
    return {SCAN_SHORT, p, sizeof *p};
}
inline ScanDest scan_dest(float *p)
{
    return {SCAN_FLOAT, p, sizeof *p};
}
inline ScanDest scan_dest(double *p)
{
    return {SCAN_DOUBLE, p, sizeof *p};
}
inline ScanDest scan_dest(long double *p)
{
    return {SCAN_LONG_DOUBLE, p, sizeof *p};
}
template <size_t N> inline ScanDest scan_dest(char (&buffer)[N])
{
    return {SCAN_CHARS, buffer, N};
}
inline ScanDest scan_dest(ScanDest d)
{
    return d;
}
// A character buffer that is not an array (heap memory): name its capacity.
inline ScanDest scan_chars(char *buffer, size_t capacity)
{
    return {SCAN_CHARS, buffer, capacity};
}

// The engine itself: the result is the number of stored conversions, or -1 (see above).
int vfile_scan(VFile *file, const char *pattern, const ScanDest *dests, int count);

// vfile_scanf(f, "%d %f %s", &n, &x, name): each argument becomes a typed destination.
template <typename... T> inline int vfile_scanf(VFile *file, const char *pattern, T &&...dests)
{
    ScanDest d[] = {scan_dest(static_cast<T &&>(dests))..., ScanDest{SCAN_INT, nullptr, 0}};
    return vfile_scan(file, pattern, d, (int)sizeof...(T));
}
