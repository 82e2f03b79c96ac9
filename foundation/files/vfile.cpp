// vfile.cpp -- the VFile handle: reading, writing, gzip streams and the scan engine
//
// A handle reads one byte range of one stdio stream: a whole plain file, a member of a ".saf"
// archive (member offset + length limit), or the inflated bytes of a gzip stream found in
// either. One byte can be pushed back; every read takes it first. The position counts bytes
// delivered, the pushed-back byte included, so a push-back does not move it.
//
// The scan engine follows the scanf conventions with the game's own rules: a literal mismatch
// returns -1, integers take no base prefix except through "%i", "%f" is built from the digits
// as an integer and a power of ten. Destinations carry their type and capacity.
#include "foundation/files/vfile.h"
#include "foundation/files/files_local.h"
#include "foundation/util.h"

#include <assert.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>

enum {
    GZ_FLAG_HCRC = 2,
    GZ_FLAG_EXTRA = 4,
    GZ_FLAG_NAME = 8,
    GZ_FLAG_COMMENT = 16,
    GZ_FLAGS_KNOWN = 32,         // a flag byte at or above this has reserved bits set
    GZ_HEADER_FIXED = 10,        // magic, method, flags, time, extra flags, system
    GZ_TRAILER = 8,              // CRC-32 and length, little-endian
    SCAN_TEXT_WIDTH = 1000000,   // default width of "%s" and "%["
    SCAN_WIDTH_EXHAUSTED = -2,   // next_byte: the width allows no more bytes
    FLOAT_EXPONENT_CAP = 100000, // beyond this a power of ten is 0 or infinite anyway
};
static const long double FLOAT_MANTISSA_CAP = 1e4000L; // far below the long double limit

// ---- shared helpers ----

void vfile_reset(VFile *file, FILE *stream)
{
    memset(file, 0, sizeof *file);
    file->file = stream;
    file->length_limit = INT_MAX;
    file->pushback = -1;
}

FILE *files_fopen_regular(const char *path)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *stream = fdopen(fd, "rb");
    if (!stream) close(fd);
    return stream;
}

void files_make_dirs(const char *path)
{
    size_t length = strlen(path);
    if (length >= VFILE_PATH_MAX) return;
    char prefix[VFILE_PATH_MAX];
    for (size_t i = 1; i < length; i++) {
        if (path[i] != '/' || path[i - 1] == '/') continue;
        memcpy(prefix, path, i);
        prefix[i] = 0;
        mkdir(prefix, 0777);
    }
}

static const char *vfile_label(const VFile *file)
{
    return file->name ? file->name : "a file";
}

// ---- gzip ----

static void gz_fail(VFile *file, const char *what)
{
    if (file->gz_error) return;
    file->gz_error = 1;
    msg_print("%s in %s\n", what, vfile_label(file));
}

// The length of the RFC 1952 header at the start of bytes, or 0 when it is not a header of a
// deflate stream that lies wholly within the n bytes.
static size_t gz_header_length(const unsigned char *bytes, size_t n)
{
    if (n < GZ_HEADER_FIXED || bytes[0] != 0x1f || bytes[1] != 0x8b || bytes[2] != 8) return 0;
    int flags = bytes[3];
    if (flags >= GZ_FLAGS_KNOWN) return 0;
    size_t at = GZ_HEADER_FIXED;
    if (flags & GZ_FLAG_EXTRA) {
        if (n - at < 2) return 0;
        size_t extra = bytes[at] | (size_t)bytes[at + 1] << 8;
        at += 2;
        if (n - at < extra) return 0;
        at += extra;
    }
    for (int text_flag : {GZ_FLAG_NAME, GZ_FLAG_COMMENT}) {
        if (!(flags & text_flag)) continue;
        const void *nul = memchr(bytes + at, 0, n - at);
        if (!nul) return 0;
        at = (size_t)((const unsigned char *)nul - bytes) + 1;
    }
    if (flags & GZ_FLAG_HCRC) {
        // skipped, not checked: the trailer's CRC-32 already guards every inflated byte
        if (n - at < 2) return 0;
        at += 2;
    }
    return at;
}

// Reads the next block of compressed input, never past the end of the member.
static int gz_read_input(VFile *file, unsigned char *into, int room)
{
    int left = file->gz_available - file->gz_consumed;
    int want = left < room ? left : room;
    if (want <= 0 || !file->file) return 0;
    size_t got = fread(into, 1, (size_t)want, file->file);
    file->gz_consumed += (int)got;
    return (int)got;
}

// The stream has ended: the 8 trailer bytes must hold the CRC-32 and the length (mod 2^32) of
// what was inflated.
static void gz_check_trailer(VFile *file)
{
    unsigned char trailer[GZ_TRAILER];
    int have = file->zs.avail_in < GZ_TRAILER ? (int)file->zs.avail_in : GZ_TRAILER;
    memcpy(trailer, file->zs.next_in, (size_t)have);
    while (have < GZ_TRAILER) {
        int got = gz_read_input(file, trailer + have, GZ_TRAILER - have);
        if (got <= 0) {
            gz_fail(file, "Compressed data end early");
            return;
        }
        have += got;
    }
    unsigned long crc = 0, length = 0;
    for (int i = 3; i >= 0; i--) {
        crc = crc << 8 | trailer[i];
        length = length << 8 | trailer[4 + i];
    }
    if (crc != (file->gz_crc & 0xffffffffUL) || length != (file->gz_total & 0xffffffffUL))
        gz_fail(file, "Checksum mismatch in compressed data");
}

// Inflates into the room left in the output buffer until it is full, the stream ends or the
// data prove damaged or truncated (then gz_error is set and reading ends).
static void gz_inflate_more(VFile *file)
{
    z_stream *zs = &file->zs;
    zs->next_out = file->gz_out_end;
    zs->avail_out = (uInt)(file->gz_out + VFILE_GZ_OUT_BYTES - file->gz_out_end);
    while (zs->avail_out > 0) {
        if (zs->avail_in == 0) {
            int got = gz_read_input(file, file->gz_in, VFILE_GZ_IN_BYTES);
            if (got <= 0) {
                gz_fail(file, "Compressed data end early");
                break;
            }
            zs->next_in = file->gz_in;
            zs->avail_in = (uInt)got;
        }
        int result = inflate(zs, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            file->gz_end = 1;
            break;
        }
        // Z_BUF_ERROR only means "no progress": fine when the input ran out, a fault otherwise
        if (result == Z_OK || (result == Z_BUF_ERROR && zs->avail_in == 0)) continue;
        gz_fail(file, "Damaged compressed data");
        break;
    }
    uInt produced = (uInt)(zs->next_out - file->gz_out_end);
    file->gz_crc = crc32(file->gz_crc, file->gz_out_end, produced);
    file->gz_total += produced;
    unsigned char *block_end = zs->next_out;
    if (file->gz_end) gz_check_trailer(file);
    // A stream that failed hands out nothing of this block: after a bad trailer or damaged data
    // these bytes are not known to be the file's.
    if (!file->gz_error) file->gz_out_end = block_end;
}

int vfile_gz_begin(VFile *file)
{
    file->gz_available = file->length_limit;
    file->length_limit = INT_MAX;
    file->gz_consumed = 0;
    file->gz_end = 0;
    file->gz_error = 0;
    file->gz_read = file->gz_out_end = file->gz_out;
    file->gz_crc = crc32(0, nullptr, 0);
    file->gz_total = 0;
    int got = gz_read_input(file, file->gz_in, VFILE_GZ_IN_BYTES);
    size_t header = got > 0 ? gz_header_length(file->gz_in, (size_t)got) : 0;
    if (header == 0) return 0;
    memset(&file->zs, 0, sizeof file->zs);
    file->zs.next_in = file->gz_in + header;
    file->zs.avail_in = (uInt)(got - (int)header);
    if (inflateInit2(&file->zs, -MAX_WBITS) != Z_OK) return 0;
    file->gz_started = 1;
    file->gzip = 1;
    return 1;
}

int vfile_gz_fill(VFile *file, void *buffer, int length)
{
    unsigned char *out = (unsigned char *)buffer;
    int total = 0;
    for (;;) {
        int have = (int)(file->gz_out_end - file->gz_read);
        int take = have < length - total ? have : length - total;
        if (take > 0) memcpy(out + total, file->gz_read, (size_t)take);
        file->gz_read += take;
        total += take;
        if (total == length || file->gz_end || file->gz_error || !file->gz_started) return total;
        file->gz_read = file->gz_out_end = file->gz_out; // all delivered: start over
        gz_inflate_more(file);
    }
}

// ---- reading ----

// Delivers up to length bytes from the data past the pushed-back byte, within the limit.
static size_t read_raw(VFile *file, unsigned char *out, size_t length)
{
    size_t room = (size_t)(file->length_limit - file->position);
    if (file->position >= file->length_limit) room = 0;
    if (length > room) length = room;
    if (length == 0) return 0;
    size_t got;
    if (file->gzip)
        got = (size_t)vfile_gz_fill(file, out, (int)length);
    else
        got = file->file ? fread(out, 1, length, file->file) : 0;
    file->position += (int)got;
    return got;
}

int vfile_getc(VFile *file)
{
    if (file->pushback >= 0) {
        int c = file->pushback;
        file->pushback = -1;
        return c;
    }
    if (file->gzip && file->gz_read < file->gz_out_end && file->position < file->length_limit) {
        file->position++;
        return *file->gz_read++;
    }
    unsigned char byte;
    return read_raw(file, &byte, 1) == 1 ? byte : -1;
}

int vfile_peek(VFile *file)
{
    int c = vfile_getc(file);
    file->pushback = c;
    return c;
}

char *vfile_gets(VFile *file, char *buffer, int size)
{
    if (size <= 0) return nullptr;
    int n = 0;
    while (n < size - 1) {
        int c = vfile_getc(file);
        if (c < 0) break;
        buffer[n++] = (char)c;
        if (c == '\n') break;
    }
    buffer[n] = 0;
    return n > 0 ? buffer : nullptr;
}

size_t vfile_read(VFile *file, void *buffer, size_t length)
{
    unsigned char *out = (unsigned char *)buffer;
    size_t done = 0;
    if (length == 0) return 0;
    if (file->pushback >= 0) {
        out[done++] = (unsigned char)file->pushback;
        file->pushback = -1;
    }
    return done + read_raw(file, out + done, length - done);
}

int vfile_seek(VFile *file, int offset)
{
    if (file->gzip || offset < 0 || offset >= file->length_limit || !file->file) return 0;
    if (fseek(file->file, (long)file->member_offset + offset, SEEK_SET) != 0) return 0;
    file->pushback = -1;
    file->position = offset;
    return 1;
}

int vfile_read_int(VFile *file)
{
    int value;
    return vfile_scanf(file, "%d", &value) == 1 ? value : INT_MIN;
}

void vfile_skip_comments(VFile *file)
{
    for (;;) {
        int consumed = 0;
        vfile_scanf(file, " #%*[^\n]%n", &consumed);
        if (consumed == 0) break;
    }
}

int vfile_failed(const VFile *file)
{
    return file->gz_error || file->write_failed;
}

// ---- writing ----

static int write_check(VFile *file, int ok)
{
    if (!ok && !file->write_failed) {
        file->write_failed = 1;
        file->save_errno = errno ? errno : EIO;
    }
    return ok;
}

static int writable(VFile *file)
{
    if (file->file && file->writing) return 1;
    errno = EBADF;
    return write_check(file, 0);
}

int vfile_putc(VFile *file, int c)
{
    if (!writable(file)) return 0;
    return write_check(file, fputc(c, file->file) != EOF);
}

int vfile_puts(VFile *file, const char *text)
{
    if (!writable(file)) return EOF;
    int result = fputs(text, file->file);
    write_check(file, result != EOF);
    return result;
}

size_t vfile_write(VFile *file, const void *buffer, size_t length)
{
    if (!writable(file)) return 0;
    size_t written = fwrite(buffer, 1, length, file->file);
    write_check(file, written == length);
    return written;
}

int vfile_printf(VFile *file, const char *format, ...)
{
    if (!writable(file)) return -1;
    va_list args;
    va_start(args, format);
    int result = vfprintf(file->file, format, args);
    va_end(args);
    write_check(file, result >= 0);
    return result;
}

VFileFloatText vfile_float_text(float v)
{
    VFileFloatText t;
    snprintf(t.text, sizeof t.text, "%f", (double)v);
    if (isfinite(v) && strtof(t.text, nullptr) != v)
        snprintf(t.text, sizeof t.text, "%.9g", (double)v);
    return t;
}

int vfile_flush(VFile *file)
{
    if (!writable(file)) return EOF;
    int result = fflush(file->file);
    write_check(file, result == 0);
    return result;
}

// ---- the scan engine ----

enum ConvResult { CONV_STORED, CONV_NO_MATCH, CONV_END_OF_INPUT };

struct Scanner {
    VFile *file;
    int consumed; // bytes taken since the call began, less those pushed back
};

struct ConvSpec {
    int suppress; // "*": read, store nothing
    int width;    // 0 when none was given
    int size;     // 'h', 'l', 'L' (also "ll" and "q") or 0
    char letter;
};

static int is_space(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static int scan_get(Scanner *s)
{
    int c = vfile_getc(s->file);
    if (c >= 0) s->consumed++;
    return c;
}

static void scan_unget(Scanner *s, int c)
{
    if (c < 0) return;
    s->file->pushback = c;
    s->consumed--;
}

// Skips whitespace; returns the next byte (left pushed back) or -1 at the end.
static int skip_space(Scanner *s)
{
    int c;
    do
        c = scan_get(s);
    while (is_space(c));
    scan_unget(s, c);
    return c;
}

// The next byte within the conversion's width, or SCAN_WIDTH_EXHAUSTED without reading.
static int next_byte(Scanner *s, int *left)
{
    if (*left <= 0) return SCAN_WIDTH_EXHAUSTED;
    (*left)--;
    return scan_get(s);
}

static int digit_value(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

static ConvResult no_digits(Scanner *s, int c)
{
    scan_unget(s, c);
    return c == -1 ? CONV_END_OF_INPUT : CONV_NO_MATCH;
}

// base 0 is "%i": the prefix chooses. Digits accumulate unsigned, wrapping modulo 2^32.
static ConvResult scan_integer(Scanner *s, int base, int width, uint32_t *out)
{
    int left = width > 0 ? width : INT_MAX;
    if (skip_space(s) < 0) return CONV_END_OF_INPUT;
    int c = next_byte(s, &left);
    int negative = c == '-';
    if (c == '-' || c == '+') c = next_byte(s, &left);
    int digits = 0;
    if (base == 0) {
        base = 10;
        if (c == '0') {
            digits = 1;
            base = 8;
            c = next_byte(s, &left);
            if (c == 'x' || c == 'X') {
                base = 16;
                c = next_byte(s, &left);
            }
        }
    }
    uint32_t value = 0;
    for (int d; (d = digit_value(c)) < base; digits++) {
        value = value * (uint32_t)base + (uint32_t)d;
        c = next_byte(s, &left);
    }
    if (digits == 0) return no_digits(s, c);
    scan_unget(s, c);
    *out = negative ? 0u - value : value;
    return CONV_STORED;
}

static ConvResult scan_float(Scanner *s, int width, long double *out)
{
    int left = width > 0 ? width : INT_MAX;
    if (skip_space(s) < 0) return CONV_END_OF_INPUT;
    int c = next_byte(s, &left);
    int negative = c == '-';
    if (c == '-' || c == '+') c = next_byte(s, &left);
    long double mantissa = 0;
    long long digits = 0, fraction_digits = 0, dropped = 0;
    int dot = 0;
    for (;; c = next_byte(s, &left)) {
        if (c >= '0' && c <= '9') {
            // digits past the cap no longer change the value's leading bits; an integer one
            // still scales it, and the mantissa stays finite (no inf / inf later)
            if (mantissa < FLOAT_MANTISSA_CAP) {
                mantissa = mantissa * 10 + (c - '0');
                fraction_digits += dot;
            } else if (!dot) {
                dropped++;
            }
            digits++;
        } else if (c == '.' && !dot) {
            dot = 1;
        } else {
            break;
        }
    }
    if (digits == 0 && !dot) return no_digits(s, c);
    long long exponent = 0;
    if (c == 'e' || c == 'E') {
        c = next_byte(s, &left);
        int exponent_negative = c == '-';
        if (c == '-' || c == '+') c = next_byte(s, &left);
        for (; c >= '0' && c <= '9'; c = next_byte(s, &left))
            if (exponent < FLOAT_EXPONENT_CAP) exponent = exponent * 10 + (c - '0');
        if (exponent_negative) exponent = -exponent;
    }
    scan_unget(s, c);
    long long power = exponent - fraction_digits + dropped;
    if (power < -2 * FLOAT_EXPONENT_CAP) power = -2 * FLOAT_EXPONENT_CAP;
    if (power > 2 * FLOAT_EXPONENT_CAP) power = 2 * FLOAT_EXPONENT_CAP;
    // dividing by an exact power of ten keeps short decimals like 0.1 correctly rounded; a
    // zero stays zero whatever the power (0 x inf would be NaN), a huge power gives inf
    long double value = 0;
    if (mantissa != 0)
        value = power >= 0 ? mantissa * powl(10.0L, (long double)power)
                           : mantissa / powl(10.0L, (long double)-power);
    *out = negative ? -value : value;
    return CONV_STORED;
}

// "%s": a run of non-blank bytes. cap is the number of bytes that may be stored.
static ConvResult scan_word(Scanner *s, int width, char *buffer, size_t cap)
{
    if (skip_space(s) < 0) return CONV_END_OF_INPUT;
    size_t limit = (size_t)(width > 0 ? width : SCAN_TEXT_WIDTH);
    size_t n = 0;
    while (n < limit && n < cap) {
        int c = scan_get(s);
        if (c < 0) break;
        if (is_space(c)) {
            scan_unget(s, c);
            break;
        }
        if (buffer) buffer[n] = (char)c;
        n++;
    }
    if (buffer) buffer[n] = 0;
    return CONV_STORED;
}

// "%c": exactly count bytes, no NUL.
static ConvResult scan_bytes(Scanner *s, size_t count, char *buffer)
{
    for (size_t n = 0; n < count; n++) {
        int c = scan_get(s);
        if (c < 0) return CONV_END_OF_INPUT;
        if (buffer) buffer[n] = (char)c;
    }
    return CONV_STORED;
}

// Reads the set of "%[" from the pattern after the "["; returns the pattern past the "]".
static const char *parse_set(const char *p, bool in_set[256])
{
    int negate = *p == '^';
    if (negate) p++;
    memset(in_set, 0, 256 * sizeof in_set[0]);
    const unsigned char *u = (const unsigned char *)p;
    int previous = -1;
    for (int first = 1; *u && (first || *u != ']'); first = 0) {
        if (*u == '-' && previous >= 0 && u[1] && u[1] != ']') {
            for (int b = previous; b <= u[1]; b++)
                in_set[b] = true;
            previous = -1;
            u += 2;
            continue;
        }
        previous = *u++;
        in_set[previous] = true;
    }
    if (negate)
        for (int b = 0; b < 256; b++)
            in_set[b] = !in_set[b];
    return (const char *)(*u == ']' ? u + 1 : u);
}

static ConvResult scan_set(Scanner *s, const bool in_set[256], int width, char *buffer, size_t cap)
{
    size_t limit = (size_t)(width > 0 ? width : SCAN_TEXT_WIDTH);
    size_t n = 0;
    int c = 0;
    while (n < limit && n < cap) {
        c = scan_get(s);
        if (c < 0 || !in_set[c]) {
            scan_unget(s, c);
            break;
        }
        if (buffer) buffer[n] = (char)c;
        n++;
    }
    if (n == 0 && limit > 0 && cap > 0) return c == -1 ? CONV_END_OF_INPUT : CONV_NO_MATCH;
    if (buffer) buffer[n] = 0;
    return CONV_STORED;
}

static const char *parse_spec(const char *p, ConvSpec *spec)
{
    memset(spec, 0, sizeof *spec);
    if (*p == '*') {
        spec->suppress = 1;
        p++;
    }
    for (; *p >= '0' && *p <= '9'; p++)
        if (spec->width < SCAN_TEXT_WIDTH) spec->width = spec->width * 10 + (*p - '0');
    for (; *p == 'h' || *p == 'l' || *p == 'L' || *p == 'q'; p++)
        spec->size = (*p == 'h') ? 'h' : (*p == 'l' && spec->size != 'l') ? 'l' : 'L';
    spec->letter = *p;
    return *p ? p + 1 : p;
}

// The destination kind a conversion needs.
static ScanKind wanted_kind(const ConvSpec *spec)
{
    switch (spec->letter) {
    case 'f':
        return spec->size == 'l' ? SCAN_DOUBLE : spec->size == 'L' ? SCAN_LONG_DOUBLE : SCAN_FLOAT;
    case 's':
    case 'c':
    case '[':
        return SCAN_CHARS;
    default:
        return spec->size == 'h' ? SCAN_SHORT : SCAN_INT;
    }
}

static void store_integer(const ScanDest *dest, uint32_t value)
{
    if (dest->kind == SCAN_SHORT) {
        uint16_t v = (uint16_t)value;
        memcpy(dest->ptr, &v, sizeof v);
    } else {
        memcpy(dest->ptr, &value, sizeof value);
    }
}

static void store_float(const ScanDest *dest, long double value)
{
    if (dest->kind == SCAN_FLOAT) {
        float v = (float)value;
        memcpy(dest->ptr, &v, sizeof v);
    } else if (dest->kind == SCAN_DOUBLE) {
        double v = (double)value;
        memcpy(dest->ptr, &v, sizeof v);
    } else {
        memcpy(dest->ptr, &value, sizeof value);
    }
}

// One conversion. dest is null for "*". Returns how it went; *pattern moves past "%[" sets.
static ConvResult convert(Scanner *s, const ConvSpec *spec, const ScanDest *dest,
                          const char **pattern)
{
    char *chars = dest ? (char *)dest->ptr : nullptr;
    size_t room = dest ? dest->capacity : SIZE_MAX; // bytes the destination holds
    switch (spec->letter) {
    case 'd':
    case 'o':
    case 'x':
    case 'X':
    case 'i': {
        int base = spec->letter == 'd'   ? 10
                   : spec->letter == 'o' ? 8
                   : spec->letter == 'i' ? 0
                                         : 16;
        uint32_t value;
        ConvResult r = scan_integer(s, base, spec->width, &value);
        if (r == CONV_STORED && dest) store_integer(dest, value);
        return r;
    }
    case 'f': {
        long double value;
        ConvResult r = scan_float(s, spec->width, &value);
        if (r == CONV_STORED && dest) store_float(dest, value);
        return r;
    }
    case 's':
        return scan_word(s, spec->width, chars, dest ? room - 1 : SIZE_MAX);
    case 'c': {
        size_t count = (size_t)(spec->width > 0 ? spec->width : 1);
        assert(!dest || count <= room);
        return scan_bytes(s, count < room ? count : room, chars);
    }
    case '[': {
        bool in_set[256];
        *pattern = parse_set(*pattern, in_set);
        return scan_set(s, in_set, spec->width, chars, dest ? room - 1 : SIZE_MAX);
    }
    case 'n':
        if (dest) store_integer(dest, (uint32_t)s->consumed);
        return CONV_STORED;
    default:
        return CONV_NO_MATCH;
    }
}

static int known_letter(char letter)
{
    return letter && strchr("doxXifsc[n", letter) != nullptr;
}

int vfile_scan(VFile *file, const char *pattern, const ScanDest *dests, int count)
{
    Scanner s = {file, 0};
    int stored = 0, next_dest = 0;
    const char *p = pattern;
    while (*p) {
        if (is_space((unsigned char)*p)) {
            skip_space(&s);
            p++;
            continue;
        }
        ConvSpec spec;
        int literal = (unsigned char)*p;
        if (literal == '%') {
            p = parse_spec(p + 1, &spec);
            if (spec.letter != '%') literal = -1;
        } else {
            p++;
        }
        if (literal >= 0) {
            int c = scan_get(&s);
            if (c != literal) {
                scan_unget(&s, c);
                return -1;
            }
            continue;
        }
        if (!known_letter(spec.letter)) return stored;
        const ScanDest *dest = nullptr;
        if (!spec.suppress) {
            bool fits = next_dest < count && dests[next_dest].ptr &&
                        dests[next_dest].kind == wanted_kind(&spec) &&
                        (dests[next_dest].kind != SCAN_CHARS || dests[next_dest].capacity > 0);
            assert(fits && "scan destination does not fit its conversion");
            if (!fits) return stored;
            dest = &dests[next_dest++];
        }
        ConvResult r = convert(&s, &spec, dest, &p);
        if (r == CONV_END_OF_INPUT) return stored ? stored : -1;
        if (r == CONV_NO_MATCH) return stored;
        if (dest && spec.letter != 'n') stored++;
    }
    return stored;
}
