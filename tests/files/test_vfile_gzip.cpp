// test_vfile_gzip.cpp -- gzip streams made by gzip(1): whole, in records, damaged, in archives
#include "files_test_util.h"

#include <zlib.h>

#include <vector>

// Fixture that gets its test streams from the real gzip program, run through the shell, so the
// reader is checked against an independent writer. Each call reuses the same two scratch files in
// the temp folder's root, outside both search folders, and returns the bytes by value, so earlier
// results stay valid. Without "-n" in the options the header also stores the input file's name.
struct GzipFiles : FileLayerEnv {
    // Compresses the bytes with gzip(1) and returns the compressed file's bytes.
    std::string gzip(const std::string &bytes, const std::string &options)
    {
        std::string in = tmp / "gz_input", out = tmp / "gz_output";
        write_file(in, bytes);
        std::string command = "gzip " + options + " -c '" + in + "' > '" + out + "'";
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return read_file(out);
    }
};

TEST_F(GzipFiles, ReadsWhatGzipWrote)
{
    // The rows vary the header (with and without a stored name) and the data: none, highly
    // repetitive, and random bytes that deflate can't shrink.
    struct Case {
        const char *what;
        std::string data;
        const char *options;
    } cases[] = {
        {"text at -1 with its name", std::string(5000, 'x') + "hello\n", "-1"},
        {"text at -9 without a name", "The quick brown fox\njumps over the lazy dog\n", "-9 -n"},
        {"empty", "", "-9"},
        {"1 MiB of zeros", std::string(1 << 20, '\0'), "-9 -n"},
        {"100 KiB of random bytes at -1", random_bytes(100 * 1024, 1), "-1"},
        {"100 KiB of random bytes at -9", random_bytes(100 * 1024, 2), "-9 -n"},
    };
    for (const Case &c : cases) {
        std::string path = tmp / "plain";
        write_file(path + ".gz", gzip(c.data, c.options));
        VFile *f = vfile_open(path.c_str(), "rb"); // found through the ".gz" fallback
        ASSERT_NE(f, nullptr) << c.what;
        EXPECT_EQ(read_all(f), c.data) << c.what;
        // vfile_getc gives -1 both at a proper end and after an error; vfile_failed tells the two
        // apart.
        EXPECT_EQ(vfile_getc(f), -1) << c.what;
        EXPECT_EQ(vfile_failed(f), 0) << c.what;
        vfile_close(f);
    }
}

// 39-byte records straddle the 1 KiB output buffer again and again; each comes back whole.
TEST_F(GzipFiles, RecordsAcrossOutputFillsComeBackWhole)
{
    // 1024 is no multiple of 39: 26 records take 1014 bytes, so the next one has 10 bytes before
    // the first buffer boundary and 29 after it.
    const size_t record = 39, count = 3000;
    std::string data = random_bytes(record * count, 3);
    write_file(tmp / "records.gz", gzip(data, "-6 -n"));
    VFile *f = vfile_open((tmp / "records.gz").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // read as stored: a path that ends in ".gz" is not inflated
    EXPECT_EQ(vfile_getc(f), 0x1f);
    vfile_close(f);
    f = vfile_open((tmp / "records").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buffer[record];
    for (size_t i = 0; i < count; i++) {
        ASSERT_EQ(vfile_read(f, buffer, record), record) << "record " << i;
        ASSERT_EQ(std::string(buffer, record), data.substr(i * record, record)) << i;
    }
    // All 117000 bytes are used up, so a further read gives 0 and not a partial record.
    EXPECT_EQ(vfile_read(f, buffer, record), 0u);
    vfile_close(f);
}

TEST_F(GzipFiles, ByteByByteWithPushBack)
{
    std::string data = "line one\nline two\n" + random_bytes(3000, 4);
    write_file(tmp / "t.gz", gzip(data, "-9"));
    VFile *f = vfile_open((tmp / "t").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char line[64];
    ASSERT_NE(vfile_gets(f, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "line one\n");
    // Peeking doesn't consume the byte, so the next vfile_getc returns the same 'l'.
    EXPECT_EQ(vfile_peek(f), 'l');
    EXPECT_EQ(vfile_getc(f), 'l');
    // Starts with the 'l' already taken above, so that it lines up with the data after the 9 bytes
    // of "line one\n".
    std::string rest = "l";
    // c is an int so that a data byte of 0xff stays distinct from the -1 at the end.
    for (int c; (c = vfile_getc(f)) >= 0;)
        rest += (char)c;
    EXPECT_EQ(rest, data.substr(9));
    EXPECT_EQ(vfile_seek(f, 0), 0); // no seeking in a gzip stream
    vfile_close(f);
}

// Each damaged stream must end the reading with an error, and quickly.
TEST_F(GzipFiles, TruncatedOrDamagedStreamsEndWithAnError)
{
    // The random half hardly shrinks while the run of 'a' almost vanishes, so the stream is a
    // little over 60000 bytes long, and n / 3 and n / 2 fall within the random part.
    std::string data = random_bytes(60000, 5) + std::string(60000, 'a');
    std::string good = gzip(data, "-9 -n");
    size_t n = good.size();
    struct Case {
        const char *what;
        std::string bytes;
    };
    // The last 8 bytes of a gzip stream are the CRC-32 and the data length. Cutting 3 leaves 5 of
    // them; cutting all 8 leaves complete data with nothing to confirm it, which must still count
    // as an error.
    std::vector<Case> cases = {
        {"cut after the header", good.substr(0, 12)},
        {"cut in the middle", good.substr(0, n / 2)},
        {"cut inside the trailer", good.substr(0, n - 3)},
        {"cut before the trailer", good.substr(0, n - 8)},
    };
    // A flip in the random part may still decode, so that only the CRC reveals it. At n - 1 it
    // hits the top byte of the length, turning 120000 into 268555456.
    for (size_t at : {n / 3, n / 2, n - 20, n - 8, n - 1}) { // data, data, data, CRC, length
        std::string bad = good;
        bad[at] = (char)(bad[at] ^ 0x10);
        cases.push_back({"flipped byte", bad});
    }
    for (const Case &c : cases) {
        write_file(tmp / "bad.gz", c.bytes);
        VFile *f = vfile_open((tmp / "bad").c_str(), "rb");
        ASSERT_NE(f, nullptr) << c.what;
        std::string got = read_all(f, 4096);
        EXPECT_EQ(vfile_failed(f), 1) << c.what << " at " << c.bytes.size();
        // Bytes may be delivered before the error is noticed, even all of them when only the
        // trailer is wrong, but never more than the original.
        EXPECT_LE(got.size(), data.size()) << c.what;
        EXPECT_EQ(vfile_getc(f), -1) << c.what; // stays ended
        vfile_close(f);
    }
}

// Builds a gzip header by hand around gzip(1)'s deflate data and trailer.
static std::string with_header(const std::string &plain_gz, int flags, const std::string &extra,
                               const std::string &name, const std::string &comment,
                               bool good_hcrc = true)
{
    // Expects a stream with the bare 10-byte header, as "-n" gives. Byte 3 holds the flags, and
    // the optional fields must follow in the order the format fixes: extra, name, comment, header
    // CRC.
    std::string h = plain_gz.substr(0, 10);
    h[3] = (char)flags;
    if (flags & 4) {
        // The extra field's length is two bytes, low byte first.
        h += (char)(extra.size() & 0xff);
        h += (char)(extra.size() >> 8);
        h += extra;
    }
    if (flags & 8) h += name + '\0';
    if (flags & 16) h += comment + '\0';
    if (flags & 2) {
        // The header CRC is the low 16 bits of the CRC-32 over all header bytes before it, so it
        // has to be added last. The XOR with 1 spoils its lowest bit.
        uLong crc = crc32(0, (const Bytef *)h.data(), (uInt)h.size()) ^ (good_hcrc ? 0 : 1);
        h += (char)(crc & 0xff);
        h += (char)((crc >> 8) & 0xff);
    }
    // The trailer covers only the uncompressed data, so it stays valid under the new header.
    return h + plain_gz.substr(10);
}

TEST_F(GzipFiles, OptionalHeaderFields)
{
    std::string data = "hand-built header\n";
    std::string plain = gzip(data, "-9 -n");
    // with_header and the substr calls below rely on there being no optional fields, which puts
    // the deflate data at byte 10.
    ASSERT_EQ(plain[3], 0);
    // The overlong FEXTRA row claims 0x7fff = 32767 bytes with only 3 present. Its literal is
    // split because "\x7fabc" would be read as one hex escape.
    struct Case {
        const char *what;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"FEXTRA", with_header(plain, 4, std::string("AB\x03\x00xyz", 7), "", ""), true},
        {"FNAME", with_header(plain, 8, "", "a.txt", ""), true},
        {"FCOMMENT", with_header(plain, 16, "", "", "a comment"), true},
        {"FHCRC", with_header(plain, 2, "", "", ""), true},
        {"all four", with_header(plain, 2 | 4 | 8 | 16, "E", "n", "c"), true},
        // the header's CRC-16 is only skipped; the trailer's CRC-32 guards the data
        {"FHCRC wrong", with_header(plain, 2, "", "", "", false), true},
        {"FHCRC cut off", plain.substr(0, 3) + '\x02' + plain.substr(4, 6) + "\x01", false},
        {"reserved flag", with_header(plain, 32, "", "", ""), false},
        {"bad magic", "\x1f\x8c" + plain.substr(2), false},
        {"not deflate", plain.substr(0, 2) + '\x07' + plain.substr(3), false},
        {"FNAME without its NUL", plain.substr(0, 3) + '\x08' + plain.substr(4, 6) + "abc", false},
        {"FEXTRA longer than the file",
         plain.substr(0, 3) + '\x04' + plain.substr(4, 6) +
             "\xff\x7f"
             "abc",
         false},
        {"zero bytes", "", false},
    };
    for (const Case &c : cases) {
        write_file(tmp / "h.gz", c.bytes);
        VFile *f = vfile_open((tmp / "h").c_str(), "rb");
        // A bad header is refused at the open, whereas damage further on only shows while reading.
        EXPECT_EQ(f != nullptr, c.opens) << c.what;
        if (!f) continue;
        EXPECT_EQ(read_all(f), data) << c.what;
        EXPECT_EQ(vfile_failed(f), 0) << c.what;
        vfile_close(f);
    }
}

TEST_F(GzipFiles, MemberOfAnArchive)
{
    std::string data = random_bytes(50000, 6) + std::string(50000, 'z');
    std::string gz = gzip(data, "-9");
    std::string after = random_bytes(40000, 7);
    write_file(home + "pack.saf",
               archive({{"first.txt", "first"}, {"inner/m.bin.gz", gz}, {"after.bin", after}}));
    // The ".gz" fallback applies to archive members too: the member's stored name is
    // "inner/m.bin.gz".
    VFile *f = vfile_open("@inner/m.bin", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), data);
    EXPECT_EQ(vfile_failed(f), 0);
    vfile_close(f);
    // The plain member behind the compressed one must still be found at its own offset and come
    // back unchanged.
    f = vfile_open("@after.bin", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), after);
    vfile_close(f);
}

// A member cut short must not borrow the next member's bytes to finish its stream.
TEST_F(GzipFiles, TruncatedMemberStopsAtItsEnd)
{
    std::string data = random_bytes(90000, 8);
    std::string gz = gzip(data, "-1 -n");
    size_t cut = gz.size() - 10000; // less than one input block
    // the rest of the stream lies right after the cut, as the next member
    write_file(home + "cut.saf",
               archive({{"short.gz", gz.substr(0, cut)}, {"rest.bin", gz.substr(cut)}}));
    VFile *f = vfile_open("@short", "rb");
    ASSERT_NE(f, nullptr);
    std::string got = read_all(f, 1000);
    // If input were read past the member's end, the stream would find its true continuation there
    // and finish without an error.
    EXPECT_EQ(vfile_failed(f), 1);
    EXPECT_LT(got.size(), data.size());
    // What was delivered before the cut must still be a correct beginning of the data.
    EXPECT_EQ(got, data.substr(0, got.size()));
    vfile_close(f);
}
