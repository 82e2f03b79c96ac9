// test_ripemd160.cpp -- RIPEMD-160 against the published vectors and openssl
#include "foundation/ripemd160.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

// Checks the RIPEMD-160 code against published digests, against its own one-call result when the
// input arrives in pieces, and against the openssl command. Each digest computed here takes the
// same path: init, any number of updates, then final, after which ctx.digest holds 20 bytes that
// to_hex turns into text for comparison. Random data comes from generators with fixed seeds, so a
// failure repeats on the next run. Only the openssl test needs outside help: a writable /tmp and a
// command that offers the digest.
static std::string to_hex(const uint8_t digest[20])
{
    // 40 digits and the terminator. Each snprintf writes two digits and a zero that the next one
    // overwrites; the last, at i = 19, fills 38 and 39 and leaves its zero at 40.
    char text[41];
    for (int i = 0; i < 20; i++)
        snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

static std::string digest_of(const std::string &data)
{
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    // The size goes along with the data, so zero bytes inside random input are hashed like any
    // others.
    ripemd160_update(&ctx, data.data(), data.size());
    ripemd160_final(&ctx);
    return to_hex(ctx.digest);
}

struct Vector {
    std::string input;
    // Lower case, as to_hex writes it: the tests compare the text exactly.
    const char *digest;
};

// The test vectors published with the algorithm.
static std::vector<Vector> published_vectors()
{
    // 80 bytes, one full 64-byte block and 16 more.
    std::string eight;
    for (int i = 0; i < 8; i++)
        eight += "1234567890";
    return {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {eight, "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
        {std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
    };
}

TEST(Ripemd160, PublishedVectorsInOneCall)
{
    for (const Vector &v : published_vectors())
        EXPECT_EQ(digest_of(v.input), v.digest) << "input of " << v.input.size() << " bytes";
}

// Pieces of every awkward size: 1 byte, ones that end on a block boundary, ones that straddle.
TEST(Ripemd160, PublishedVectorsInPieces)
{
    // 55 bytes is the longest tail that leaves room in a 64-byte block for the padding byte and
    // the 8-byte length; from 56 on, the padding needs another block.
    const size_t piece_sizes[] = {1, 3, 55, 56, 63, 64, 65, 127, 128, 1000};
    for (const Vector &v : published_vectors()) {
        for (size_t piece : piece_sizes) {
            Ripemd160Ctx ctx;
            ripemd160_init(&ctx);
            // The empty vector makes no update call at all, so final must work straight after
            // init. The last piece is cut to what remains: 80 bytes in pieces of 63 go in as 63
            // and 17.
            for (size_t at = 0; at < v.input.size(); at += piece)
                ripemd160_update(&ctx, v.input.data() + at, std::min(piece, v.input.size() - at));
            ripemd160_final(&ctx);
            EXPECT_EQ(to_hex(ctx.digest), v.digest)
                << v.input.size() << " bytes in pieces of " << piece;
        }
    }
}

TEST(Ripemd160, RandomPiecesOfRandomData)
{
    std::mt19937 gen(7);
    std::string data(200000, '\0');
    for (char &c : data)
        c = (char)(gen() & 0xff);
    // The reference is the same code in one call, so this test shows only that splitting changes
    // nothing.
    std::string whole = digest_of(data);
    for (int trial = 0; trial < 5; trial++) {
        Ripemd160Ctx ctx;
        ripemd160_init(&ctx);
        size_t at = 0;
        while (at < data.size()) {
            // A piece may be 0 bytes, which must leave the digest unchanged, or up to 299, which
            // spans several blocks.
            size_t piece = std::min<size_t>(gen() % 300, data.size() - at);
            ripemd160_update(&ctx, data.data() + at, piece);
            at += piece;
        }
        ripemd160_final(&ctx);
        EXPECT_EQ(to_hex(ctx.digest), whole);
    }
}

// Runs openssl over the files and returns its digests in order, or an empty list when the
// openssl here cannot compute RIPEMD-160.
static std::vector<std::string> openssl_digests(const std::vector<std::string> &paths)
{
    // Where RIPEMD-160 sits in the legacy provider, the plain form fails and the second loads it.
    // Naming a provider stops the default one from loading by itself, so it is named too.
    const char *forms[] = {"openssl dgst -ripemd160",
                           "openssl dgst -ripemd160 -provider legacy -provider default"};
    for (const char *form : forms) {
        std::string command = form;
        for (const std::string &p : paths)
            command += " '" + p + "'";
        command += " 2>/dev/null";
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe) continue;
        std::vector<std::string> out;
        char line[512];
        while (fgets(line, sizeof line, pipe)) {
            // The digest follows the first "= " on the line, so the paths must not contain that
            // text.
            const char *eq = strstr(line, "= ");
            if (eq && strlen(eq + 2) >= 40) out.push_back(std::string(eq + 2, 40));
        }
        // A partial list would pair digests with the wrong inputs, so a failed exit or a wrong
        // count moves on to the next form.
        if (pclose(pipe) == 0 && out.size() == paths.size()) return out;
    }
    return {};
}

// Every length from 0 to 200 bytes crosses the 55/56 padding edge and the block edges
// several times; openssl is the reference.
TEST(Ripemd160, MatchesOpensslOnGeneratedData)
{
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char dir[] = "/tmp/vl_rmd_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::mt19937 gen(12345);
    std::vector<std::string> paths, inputs;
    for (int length = 0; length <= 200; length++) {
        std::string data(length, '\0');
        for (char &c : data)
            c = (char)(gen() & 0xff);
        std::string path = std::string(dir) + "/d" + std::to_string(length);
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
        paths.push_back(path);
        inputs.push_back(data);
    }
    std::vector<std::string> expected = openssl_digests(paths);
    // The files go before the assertion below, which leaves the test at once when it fails.
    for (const std::string &p : paths)
        unlink(p.c_str());
    rmdir(dir);
    // the padding edges are checked only against openssl: without it the test fails
    ASSERT_FALSE(expected.empty()) << "openssl is missing or offers no RIPEMD-160 digest "
                                      "(install openssl)";
    for (size_t i = 0; i < inputs.size(); i++)
        EXPECT_EQ(digest_of(inputs[i]), expected[i]) << "length " << i;
}

TEST(Ripemd160, FinalDoesNotResetAndInitStartsOver)
{
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, "abc", 3);
    ripemd160_final(&ctx);
    // The context still holds the state left by "abc"; any of it surviving init would change the
    // digest of "a".
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, "a", 1);
    ripemd160_final(&ctx);
    EXPECT_EQ(to_hex(ctx.digest), "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe");
}

TEST(Ripemd160, EqualsHex)
{
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, "abc", 3);
    ripemd160_final(&ctx); // 8eb208f7e05d987a9b044a8e98c6b087f15a0bfc
    struct {
        const char *text;
        // Compared exactly, so a match must return 1 and not just some nonzero value.
        int equal;
    } cases[] = {
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", 1},
        {"8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", 1},
        {"8eB208f7E05d987a9b044a8e98c6b087f15A0bFc", 1},
        {"9eb208f7e05d987a9b044a8e98c6b087f15a0bfc", 0},  // first byte differs
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", 0},  // last byte differs
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bf", 0},   // 39 digits
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfc0", 0}, // 41 digits
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bf ", 0},  // blank for a digit
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0b c", 0},
        {"0x8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", 0},
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfg", 0},
        {"", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(ripemd160_equals_hex(c.text, ctx.digest), c.equal) << c.text;
    // Kept out of the table because the loop streams c.text into its message, which a null pointer
    // does not allow.
    EXPECT_EQ(ripemd160_equals_hex(nullptr, ctx.digest), 0);
}
