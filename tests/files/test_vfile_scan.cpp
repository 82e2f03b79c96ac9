// test_vfile_scan.cpp -- the scan engine against glibc's sscanf, and its own documented rules
#include "files_test_util.h"

#include <limits.h>
#include <string.h>

#include <cmath>
#include <random>
#include <vector>

// The reference calls take their patterns from the fixed tables below.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

// Hands out handles over texts written to a temp folder.
struct Scan : ::testing::Test {
    TempDir tmp;
    std::vector<VFile *> open_files;
    int serial = 0;
    VFile *over(const std::string &text)
    {
        std::string path = tmp / ("in" + std::to_string(serial++));
        write_file(path, text);
        VFile *f = vfile_open(path.c_str(), "rb");
        EXPECT_NE(f, nullptr);
        open_files.push_back(f);
        return f;
    }
    void TearDown() override
    {
        for (VFile *f : open_files)
            vfile_close(f);
    }
    // Each pattern with two destinations of type T: the result and both stored values as
    // sscanf gives them (unstored ones keep 111 and 222).
    template <typename T, typename C, size_t N> void expect_like_sscanf(const C (&cases)[N])
    {
        for (const C &c : cases) {
            T a = 111, b = 222, ra = 111, rb = 222;
            int expected = sscanf(c.input, c.pattern, &ra, &rb);
            int got = vfile_scanf(over(c.input), c.pattern, &a, &b);
            EXPECT_EQ(got, expected) << c.pattern << " on \"" << c.input << "\"";
            EXPECT_EQ(a, ra) << c.pattern << " on \"" << c.input << "\"";
            EXPECT_EQ(b, rb) << c.pattern << " on \"" << c.input << "\"";
        }
    }
};

struct Case {
    const char *pattern;
    const char *input;
};

// Where the two agree, glibc's sscanf is the reference: result and stored values.
TEST_F(Scan, IntegersAgreeWithSscanf)
{
    const Case cases[] = {
        {"%d", "42"},         {"%d", "  -17 "},      {"%d", "+8"},        {"%d %d", "3\n\t4"},
        {"%3d%d", "12345"},   {"%2d%2d", "-123"},    {"%o", "777"},       {"%o", "-17"},
        {"%x", "ff"},         {"%X", "DEADbeef"},    {"%x%d", "1fg"},     {"%i", "0x1F"},
        {"%i", "0X7fz"},      {"%i", "017"},         {"%i", "-42"},       {"%i", "0"},
        {"%d,%d", "5,6"},     {"%*d %d", "9 10"},    {"%d%%%d", "5%6"},   {"%d", "abc"},
        {"%d", ""},           {"%d", "   "},         {"%d %d", "1"},      {"x%d", "x12"},
        {"%d", "4294967297"}, {"%d", "-2147483648"}, {"%5d", "-1234567"}, {"%d%d", "7 y"},
    };
    expect_like_sscanf<int>(cases);
}

TEST_F(Scan, FloatsAgreeWithSscanf)
{
    const Case cases[] = {
        {"%f", "3.25"},       {"%f %f", "-0.5 1e3"}, {"%f", "1.5e-3"},    {"%f", ".5"},
        {"%f", "12."},        {"%f", "+2.75E+2"},    {"%4f%f", "1.2345"}, {"%f", "0.1"},
        {"%f", "3.14159265"}, {"%f", "-7"},          {"%f,%f", "1,2"},    {"%f", "1e40"},
        {"%f", "123456789"},  {"%f", "0.000001"},    {"%f", "x1"},        {"%f %f", "2.5"},
    };
    expect_like_sscanf<float>(cases);
    const Case doubles[] = {{"%lf", "0.1"},
                            {"%lf", "2.5e10"},
                            {"%lf", "123456.789"},
                            {"%lf", "-1e-300"},
                            {"%lf", "6.02214076e23"}};
    for (const Case &c : doubles) {
        double a = 1, ra = 1;
        EXPECT_EQ(vfile_scanf(over(c.input), c.pattern, &a), sscanf(c.input, c.pattern, &ra));
        EXPECT_EQ(a, ra) << c.input;
    }
    long double l = 0;
    EXPECT_EQ(vfile_scanf(over("1.25"), "%Lf", &l), 1);
    EXPECT_EQ(l, 1.25L);
}

TEST_F(Scan, TextAgreesWithSscanf)
{
    const Case cases[] = {
        {"%s", "hello world"},
        {"%s %s", " a  b "},
        {"%5s%s", "abcdefgh"},
        {"%[a-z]", "abc123"},
        {"%[^,],%s", "x y,z"},
        {"%[]a]%s", "]a]b"},
        {"%[^\n]", "one\ntwo"},
        {"%c%c", "xyz"},
        {"%3c%s", "abcdef"},
        {" %c", "  q"},
        {"%[a-]%s", "a-a-b"},
        {"%[^a-c]%s", "xyzbq"},
        {"%s", ""},
        {"%[0-9]", "x"},
        {"name=%s", "name=v1"},
    };
    for (const Case &c : cases) {
        char a[32] = {0}, b[32] = {0}, ra[32] = {0}, rb[32] = {0};
        int expected = sscanf(c.input, c.pattern, ra, rb);
        int got = vfile_scanf(over(c.input), c.pattern, a, b);
        EXPECT_EQ(got, expected) << c.pattern << " on \"" << c.input << "\"";
        EXPECT_STREQ(a, ra) << c.pattern << " on \"" << c.input << "\"";
        EXPECT_STREQ(b, rb) << c.pattern << " on \"" << c.input << "\"";
    }
}

TEST_F(Scan, MixedRecordAgreesWithSscanf)
{
    const char *input = "  bike7 12 -3.5 0x1f\n";
    char name[16], rname[16];
    int n, rn, i, ri;
    float x, rx;
    ASSERT_EQ(sscanf(input, "%15s %d %f %i", rname, &rn, &rx, &ri), 4);
    EXPECT_EQ(vfile_scanf(over(input), "%15s %d %f %i", name, &n, &x, &i), 4);
    EXPECT_STREQ(name, rname);
    EXPECT_EQ(n, rn);
    EXPECT_EQ(x, rx);
    EXPECT_EQ(i, ri);
}

// The game's own rules, where they part from the C library. next is the byte the next read
// returns afterwards.
TEST_F(Scan, DocumentedDifferences)
{
    struct Diff {
        const char *pattern;
        const char *input;
        int result;
        int a, b; // stored ints (unchanged: 111, 222)
        int next;
    } cases[] = {
        {"%d,%d", "1;2", -1, 1, 222, ';'}, // a literal mismatch after a store
        {"x%d", "y5", -1, 111, 222, 'y'},  // and before one
        {"%d,", "7", -1, 7, 222, -1},      // the input ends at a literal
        {"%x", "0x1F", 1, 0, 222, 'x'},    // "%x" takes no prefix
        {"%d", "  -12x", 1, -12, 222, 'x'},
        {"%d", "-", -1, 111, 222, -1}, // the input ends inside the conversion
        {"%d %d", "5 -", 1, 5, 222, -1},
        {"%d", "-x", 0, 111, 222, 'x'},
        {"%i", "0xg", 1, 0, 222, 'g'},
        {"%d", "99999999999999999999", 1, 1661992959, 222, -1}, // wraps modulo 2^32
        {"%d", "2147483648", 1, INT_MIN, 222, -1},
        {"%d", "-2147483649", 1, INT_MAX, 222, -1},
        {"%d%%", "5 %", -1, 5, 222, ' '}, // "%%" skips no blanks
        {"%d%u", "5 6", 1, 5, 222, ' '},  // an unknown conversion ends the scan
        {"%3c", "ab", -1, 111, 222, -1},
    };
    for (const Diff &c : cases) {
        VFile *f = over(c.input);
        int a = 111, b = 222;
        char chars[4];
        int got = strchr(c.pattern, 'c') ? vfile_scanf(f, c.pattern, chars)
                                         : vfile_scanf(f, c.pattern, &a, &b);
        EXPECT_EQ(got, c.result) << c.pattern << " on \"" << c.input << "\"";
        EXPECT_EQ(a, c.a) << c.pattern << " on \"" << c.input << "\"";
        EXPECT_EQ(b, c.b) << c.pattern;
        EXPECT_EQ(vfile_getc(f), c.next) << c.pattern << " on \"" << c.input << "\"";
    }
}

TEST_F(Scan, FloatRules)
{
    float x = 5;
    EXPECT_EQ(vfile_scanf(over("."), "%f", &x), 1); // a lone "." reads as 0
    EXPECT_EQ(x, 0.0f);
    VFile *f = over("1ex");
    EXPECT_EQ(vfile_scanf(f, "%f", &x), 1); // an exponent without digits is 0
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(vfile_getc(f), 'x');
    float v[5] = {0};
    EXPECT_EQ(vfile_scanf(over("  (1 2 3) 4 5"), " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3],
                          &v[4]),
              -1);
    EXPECT_EQ(vfile_scanf(over("[ 1 2 3 ] 4 5"), " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3],
                          &v[4]),
              5);
    EXPECT_EQ(v[4], 5.0f);
    EXPECT_EQ(vfile_scanf(over("1e99999999999"), "%f", &x), 1);
    EXPECT_TRUE(std::isinf(x));
    EXPECT_EQ(vfile_scanf(over("1e-99999999999"), "%f", &x), 1);
    EXPECT_EQ(x, 0.0f);
}

// Whatever the text, "%f" gives a number: zero for a zero mantissa, +-inf for an overflow,
// never NaN (the track readers refuse infinities but would keep a NaN).
TEST_F(Scan, FloatsAreNeverNaN)
{
    const std::string ones(5000, '1'), zeros(5000, '0');
    struct {
        std::string input;
        double want; // inf for +inf
    } cases[] = {
        {"0e5000", 0},
        {"-0e99999", 0},
        {"0.0e400", 0},
        {"1e5000", INFINITY},
        {"-1e5000", -INFINITY},
        {ones, INFINITY},
        {"1" + zeros + "e-5000", 1},
        {"1" + zeros + "e-4990", 1e10},
        {"-" + ones + "e-99999", -0.0},
        {"0." + zeros + "1e5001", 1},
        {"4.5", 4.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input.substr(0, 40));
        float x = 123;
        double d = 123;
        ASSERT_EQ(vfile_scanf(over(c.input), "%f", &x), 1);
        ASSERT_EQ(vfile_scanf(over(c.input), "%lf", &d), 1);
        EXPECT_FALSE(std::isnan(x) || std::isnan(d));
        EXPECT_EQ(x, (float)c.want);
        EXPECT_DOUBLE_EQ(d, c.want);
    }
}

TEST_F(Scan, CountsAndShorts)
{
    int n = -1;
    VFile *f = over("abc def\nrest");
    EXPECT_EQ(vfile_scanf(f, "%*[^\n]%n", &n), 0); // neither "*" nor "%n" is counted
    EXPECT_EQ(n, 7);
    EXPECT_EQ(vfile_getc(f), '\n');
    short s = 0, m = 0;
    EXPECT_EQ(vfile_scanf(over("70000 xy"), "%hd %*s%hn", &s, &m), 1);
    EXPECT_EQ(s, (short)4464);
    EXPECT_EQ(m, 8);
    int skipped_then = 0;
    f = over("  # a comment\n#another\n  42");
    vfile_skip_comments(f);
    EXPECT_EQ(vfile_scanf(f, "%d", &skipped_then), 1);
    EXPECT_EQ(skipped_then, 42);
    EXPECT_EQ(vfile_read_int(over("x")), INT_MIN);
    EXPECT_EQ(vfile_read_int(over(" -5")), -5);
}

// A destination never receives more than it holds; what did not fit stays for the next read.
TEST_F(Scan, DestinationsKeepTheirBounds)
{
    char small[4] = {'#', '#', '#', '#'};
    char rest[32];
    VFile *f = over("abcdefgh");
    EXPECT_EQ(vfile_scanf(f, "%s%s", small, rest), 2);
    EXPECT_STREQ(small, "abc");
    EXPECT_STREQ(rest, "defgh");
    f = over("zzzzzz9");
    EXPECT_EQ(vfile_scanf(f, "%[z]%s", small, rest), 2);
    EXPECT_STREQ(small, "zzz");
    EXPECT_STREQ(rest, "zzz9");
    // the default width of "%s" is 1000000 bytes
    std::string word(1000005, 'w');
    std::vector<char> heap(1100000, '#');
    f = over(word + " tail");
    EXPECT_EQ(vfile_scanf(f, "%s", scan_chars(heap.data(), heap.size())), 1);
    EXPECT_EQ(strlen(heap.data()), 1000000u);
    EXPECT_EQ(vfile_scanf(f, "%s", rest), 1);
    EXPECT_STREQ(rest, "wwwww");
}

// The writers' float text reads back through the scan engine as the very same float, over
// every exponent (random bit patterns from std::mt19937), and keeps the "%f" text wherever
// that already does.
TEST_F(Scan, FloatTextReadsBackAsTheSameFloat)
{
    std::mt19937 rng(20270105);
    std::string text;
    std::vector<float> values = {0.0f,  -0.0f,         1e-7f,          4e-7f,    0.1234567f,
                                 7.25f, 3.4028235e38f, 1.1754944e-38f, 1.4e-45f, -98765.43f};
    while (values.size() < 20000) {
        uint32_t bits = rng();
        float v;
        memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
    }
    for (float v : values) {
        VFileFloatText t = vfile_float_text(v);
        char plain[64];
        snprintf(plain, sizeof plain, "%f", (double)v);
        if (strtof(plain, nullptr) == v) EXPECT_STREQ(t.text, plain);
        text += std::string(t.text) + "\n";
    }
    VFile *f = over(text);
    for (float v : values) {
        float back = NAN;
        ASSERT_EQ(vfile_scanf(f, "%f ", &back), 1) << v;
        EXPECT_EQ(memcmp(&back, &v, sizeof v), 0) << vfile_float_text(v).text << " read " << back;
    }
}
