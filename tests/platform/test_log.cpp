// test_log.cpp -- the log file's naming, prefix, error lines and the VOKL_OPTIONS switches
#include "platform/vokl.h"
#include "tests/common/test_env.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using vltest::read_file;
using vltest::run_in_child;
using vltest::TempDir;
using vltest::write_file;

// Parses the "[h:mm:ss.cc] " prefix of a line exactly (minutes and seconds below 60);
// returns the length of the prefix, 0 when the line does not start with one.
static size_t parse_prefix(const std::string &line, long long *hundredths)
{
    // One cursor shared by both lambdas below: each advances it past what it accepts, so at the
    // end it is the length of the prefix.
    size_t at = 0;
    // Takes digits up to the given maximum and fails on fewer than the minimum. A surplus digit
    // stays unread, so the separator expected next fails on it: minutes written as "001" are
    // refused.
    auto digits = [&](size_t least, size_t most, long long *value) {
        size_t start = at;
        *value = 0;
        while (at < line.size() && at - start < most && isdigit((unsigned char)line[at]))
            *value = *value * 10 + (line[at++] - '0');
        return at - start >= least;
    };
    // The cursor moves on even when the character differs. That does no harm, because the && chain
    // below stops at the first failure and the position is then no longer used.
    auto expect = [&](char c) { return at < line.size() && line[at++] == c; };
    long long h, m, s, cs;
    // The order of the operands is the layout of the prefix. Twelve digits of hours at most keep
    // the sum in hundredths far inside a long long.
    if (!(expect('[') && digits(1, 12, &h) && expect(':') && digits(2, 2, &m) && expect(':') &&
          digits(2, 2, &s) && expect('.') && digits(2, 2, &cs) && expect(']') && expect(' ')))
        return 0;
    // Returning 0 leaves the caller's stamp unset, so it may be read only after a nonzero result.
    // "[0:01:02.50] " gives (1 * 60 + 2) * 100 + 50 = 6250 and length 13.
    if (m >= 60 || s >= 60) return 0;
    *hundredths = ((h * 60 + m) * 60 + s) * 100 + cs;
    return at;
}

// The text of each line with its prefix removed; "<bad prefix> " marks a line without one.
static std::vector<std::string> entries(const std::string &log)
{
    std::vector<std::string> out;
    std::stringstream ss(log);
    std::string line;
    // getline drops the line end, and a newline at the very end of the log adds no empty entry.
    while (std::getline(ss, line)) {
        long long stamp;
        size_t n = parse_prefix(line, &stamp);
        out.push_back(n ? line.substr(n) : "<bad prefix> " + line);
    }
    return out;
}

// The clock in the unit parse_prefix returns, so the two compare directly. The division cuts off
// rather than rounds: 12 s and 345678 us give 1234.
static long long now_hundredths(void)
{
    int s, us;
    vokl_time(&s, &us);
    return (long long)s * 100 + us / 10000;
}

// The child reads the clock on both sides of one log call, and the stamps in the file must lie
// between the two readings. This checks the prefix against the real clock without knowing the time
// in advance.
TEST(Log, PrefixIsHoursMinutesSecondsHundredthsOfTheClock)
{
    // A plain return counts as a pass in GoogleTest, so when this guard is false the test ends
    // without having checked anything.
    if (!vltest::alone_in_this_process()) return;
    TempDir dir;
    std::string path = dir.file("run.log");
    std::string out = run_in_child([&] {
        // Must come before the first entry, since that entry settles which file the run logs to.
        setenv("VOKL_LOGFILE", path.c_str(), 1);
        long long before = now_hundredths();
        // The first entry also writes the two opening lines, so their stamps fall between the
        // readings as well.
        vokl_log("lap %d of %s\n", 3, "five");
        long long after = now_hundredths();
        // A null format closes the log. It comes after the second reading, so closing does not
        // widen the checked interval.
        vokl_log(nullptr);
        // The readings return as text because variables set in the child process do not change in
        // the parent.
        return std::to_string(before) + " " + std::to_string(after);
    });
    long long before = 0, after = 0;
    ASSERT_EQ(sscanf(out.c_str(), "%lld %lld", &before, &after), 2) << out;

    std::string log = read_file(path);
    std::vector<std::string> texts;
    std::stringstream ss(log);
    std::string line;
    while (std::getline(ss, line)) {
        long long stamp = -1;
        size_t n = parse_prefix(line, &stamp);
        // Fatal, because without a parsed prefix the stamp is still -1 and the comparisons below
        // would mean nothing.
        ASSERT_GT(n, 0u) << line;
        EXPECT_GE(stamp, before) << line;
        EXPECT_LE(stamp, after) << line;
        texts.push_back(line.substr(n));
    }
    // getline accepts a last line without its newline, so the final line end needs a check of its
    // own.
    EXPECT_EQ(log.back(), '\n');
    std::vector<std::string> want = {"Logfile \"" + path + "\" opened", "VOKL 0.31",
                                     "lap 3 of five"};
    EXPECT_EQ(texts, want) << log;
}

// One run of the log: what is in place beforehand, which call comes first, and what must be on
// disk afterwards. In env and want_log "%s" stands for run.log; "%g" in want_log stands for the
// game's own file.
struct NamingCase {
    const char *what;
    const char *env;       // VOKL_LOGFILE, null = unset ("%s" = the log path)
    const char *old_text;  // the log file's content before the run
    int first;             // 0 set_file(game name), 1 "VOKL_LOGFILE=" entry, 2 a plain entry,
                           // 3 vokl_log_close before anything
    const char *want_log;  // entries expected in the log file (without prefixes), "|" ends one
    // Also selects which of the two files is compared with want_log.
    int game_file_created; // the game's own name was opened
};

TEST(Log, TheFirstEntryOrTheVariableChoosesTheFile)
{
    if (!vltest::alone_in_this_process()) return;
    const NamingCase cases[] = {
        {"variable >> appends, game name ignored", ">>%s", "old\n", 0,
         "old|Logfile \"%s\" opened|VOKL 0.31|entry|", 0},
        {"variable > truncates", ">%s", "old\n", 0, "Logfile \"%s\" opened|VOKL 0.31|entry|", 0},
        {"variable alone truncates", "%s", "old\n", 1, "Logfile \"%s\" opened|VOKL 0.31|entry|", 0},
        {"variable wins over a plain first entry", "%s", "", 2,
         "Logfile \"%s\" opened|VOKL 0.31|first|entry|", 0},
        {"game name opens its file", nullptr, nullptr, 0, "Logfile \"%g\" opened|VOKL 0.31|entry|",
         1},
        {"naming entry opens its file and is not written", nullptr, nullptr, 1,
         "Logfile \"%g\" opened|VOKL 0.31|entry|", 1},
        {"plain first entry leaves the run without a log", nullptr, nullptr, 2, "<missing>", 0},
        {"closing before the first entry leaves the run without a log", nullptr, nullptr, 3,
         "<missing>", 0},
        {"closing before the first entry: the variable is not opened either", "%s", nullptr, 3,
         "<missing>", 0},
    };
    for (const NamingCase &c : cases) {
        // A new folder for each case, so a file made by one case can't be mistaken for the result
        // of the next.
        TempDir dir;
        std::string path = dir.file("run.log");
        // a "%" in a home path must not be taken for a format
        std::string game = dir.file("home%s%n%d/lastlog.txt");
        std::filesystem::create_directories(dir.file("home%s%n%d"));
        // Null leaves the file absent while "" creates it empty; "<missing>" can be expected only
        // where nothing creates it.
        if (c.old_text) write_file(path, c.old_text);
        // "%s" has to be replaced before "%g": the game path itself contains "%s", which must
        // survive. In the other order, the "%s" in that path would be replaced by the path of
        // run.log. Each loop searches from the start again, so it ends only because the inserted
        // text lacks the mark it replaces.
        auto expand = [&](std::string t) {
            for (size_t at; (at = t.find("%s")) != std::string::npos;)
                t.replace(at, 2, path);
            for (size_t at; (at = t.find("%g")) != std::string::npos;)
                t.replace(at, 2, game);
            return t;
        };
        // The environment is changed in the child only, so the variable set for one case does not
        // carry over to the next.
        std::string out = run_in_child([&] {
            if (c.env)
                setenv("VOKL_LOGFILE", expand(c.env).c_str(), 1);
            else
                unsetenv("VOKL_LOGFILE");
            if (c.first == 0)
                vokl_log_set_file(game.c_str());
            else if (c.first == 1)
                vokl_log("VOKL_LOGFILE=%s", game.c_str());
            else if (c.first == 2)
                vokl_log("first\n");
            else
                vokl_log_close();
            vokl_log_set_file(game.c_str()); // chosen once per run: no effect now
            vokl_log("entry\n");
            vokl_log(nullptr);
            // No want_log contains this text, so an entry written after the close fails the
            // comparison.
            vokl_log("after close\n");
            return std::string("ok");
        });
        ASSERT_EQ(out, "ok") << c.what;
        std::string logged;
        // If the game's file is not expected, run.log is read; with the variable unset nothing
        // creates it, and read_file gives "<missing>".
        std::string log = read_file(c.game_file_created ? game : path);
        if (log == "<missing>") {
            logged = log;
        } else {
            // a line kept from before the run has no prefix
            for (const std::string &e : entries(log))
                logged += (e.rfind("<bad prefix> ", 0) == 0 ? e.substr(13) : e) + "|";
        }
        EXPECT_EQ(logged, expand(c.want_log)) << c.what;
        // Checked in both directions: the game's file must also be absent when the variable won or
        // the run has no log, which the comparison of run.log alone would not show.
        EXPECT_EQ(read_file(game) != "<missing>", c.game_file_created == 1) << c.what;
    }
}

// A naming entry longer than the name buffer must not open the shorter path it would be cut
// to: the deep folder below makes that cut-off path a file that could be created.
TEST(Log, NameTooLongForTheBufferLeavesTheRunWithoutALog)
{
    if (!vltest::alone_in_this_process()) return;
    TempDir dir;
    std::string deep = dir.path + "/";
    // Whole components are added until 4083 bytes or more are reached, so the next line has 0 to 9
    // letters and a slash left to add to land on exactly 4093.
    while (deep.size() < 4093 - 10)
        deep += "component/";
    deep += std::string(4093 - deep.size() - 1, 'd') + "/";
    ASSERT_EQ(deep.size(), 4093u);
    std::filesystem::create_directories(deep);
    // 4093 + 3 + 40 + 4 = 4140 bytes, which is over the limit, while the folder itself still fits.
    std::string name = deep + "log" + std::string(40, 'x') + ".txt";
    // 4093 + 2 = 4095 bytes, which with the terminating zero fills 4096. That is still a legal
    // path on Linux, so a truncated name really would create this file.
    std::string cut = deep + "lo"; // the first 4095 bytes
    std::string out = run_in_child([&] {
        unsetenv("VOKL_LOGFILE");
        vokl_log("VOKL_LOGFILE=%s", name.c_str());
        vokl_log("entry\n");
        vokl_log(nullptr);
        return std::string("ok");
    });
    EXPECT_EQ(out, "ok");
    EXPECT_FALSE(std::filesystem::exists(cut)) << "the cut-off name was opened";
}

TEST(Log, ErrorIsLoggedAndRemembered)
{
    if (!vltest::alone_in_this_process()) return;
    TempDir dir;
    std::string path = dir.file("run.log");
    std::string out = run_in_child([&] {
        setenv("VOKL_LOGFILE", path.c_str(), 1);
        // Read before any error has occurred, to pin the initial text "Unknown".
        std::string seen = vokl_last_error();
        // The "%s" has no argument on purpose: the message is plain text, to be logged and
        // remembered as it stands. Only the logged line gets "Error: " in front.
        vokl_error("disk %s full");
        seen += std::string("|") + vokl_last_error();
        return seen;
    });
    EXPECT_EQ(out, "Unknown|disk %s full");
    std::vector<std::string> want = {"Logfile \"" + path + "\" opened", "VOKL 0.31",
                                     "Error: disk %s full"};
    // The child never closes the log, so the entries have to reach the file without that call.
    EXPECT_EQ(entries(read_file(path)), want);
}

// Outside text in an entry's conversions keeps to its line: control bytes become "\xNN",
// while the format's own line ends stay; numbers and widths format as printf does.
TEST(Log, ConversionsHaveTheirControlBytesEscaped)
{
    if (!vltest::alone_in_this_process()) return;
    TempDir dir;
    std::string path = dir.file("run.log");
    run_in_child([&] {
        setenv("VOKL_LOGFILE", path.c_str(), 1);
        // The argument imitates a line end followed by a valid prefix. Unescaped, it would read
        // back as a separate entry. Bytes from 0x80 up, here the UTF-8 pair c3 a9, pass through
        // unchanged, but 0x7f is escaped.
        vokl_log("chat: %s\n", "hi\n[0:00:01.00] forged\a\x1b[31m\r\x7f caf\xc3\xa9");
        // The "*" takes 4 as its width and 9 as its value, giving "   9"; the tab passed to %c is
        // escaped just as it would be inside a string.
        vokl_log("%-5s|%5.2f|%x|%lu|%*d|%.3s|%c|%zu%%\n", "ab", 3.14159, 255u, 7ul, 4, 9, "abcdef",
                 '\t', (size_t)12);
        // This newline belongs to the format, so it really splits the entry. The second half has
        // no prefix, hence the "<bad prefix> " in the expected list.
        vokl_log("two\nlines %s\n", "ok");
        vokl_error("bad\npacket");
        vokl_log("%s", "whole line\n"); // as msg_print passes its line
        // Just the last newline of the text ends the line; the one before it is escaped, leaving
        // "ends\x0a".
        vokl_log("%s", "ends\n\n");
        return std::string();
    });
    std::vector<std::string> want = {
        "Logfile \"" + path + "\" opened",
        "VOKL 0.31",
        "chat: hi\\x0a[0:00:01.00] forged\\x07\\x1b[31m\\x0d\\x7f caf\xc3\xa9",
        "ab   | 3.14|ff|7|   9|abc|\\x09|12%",
        "two",
        "<bad prefix> lines ok",
        "Error: bad\\x0apacket",
        "whole line",
        "ends\\x0a",
    };
    EXPECT_EQ(entries(read_file(path)), want);
}

// A run writes at most its size limit, then one line saying the log stopped; entries after it
// are dropped (10,000 chats do not make a 10 MB log).
TEST(Log, SizeLimitOfTheRunThenOneStopLine)
{
    if (!vltest::alone_in_this_process()) return;
    struct Case {
        long limit;
        int entries;
    } cases[] = {{4096, 10000}, {1 << 16, 100}, {0, 10000}};
    for (const Case &c : cases) {
        TempDir dir;
        std::string path = dir.file("run.log");
        run_in_child([&] {
            setenv("VOKL_LOGFILE", path.c_str(), 1);
            // Set before the first entry, so the opening lines are written under the limit too.
            vokl_log_set_size_limit(c.limit);
            for (int i = 0; i < c.entries; i++)
                vokl_log("chat %d: %s\n", i, std::string(900, 'x').c_str());
            return std::string();
        });
        std::string log = read_file(path);
        // A limit of 0 selects the default of 8 MiB, 8388608 bytes.
        long limit = c.limit > 0 ? c.limit : 8L << 20;
        std::vector<std::string> lines = entries(log);
        long needed = 0;
        for (const std::string &line : lines)
            needed += (long)line.size();
        // An estimate of 920 bytes a line: 900 x's plus the "chat" text, prefix and line end.
        // 10000 entries make 9200000 bytes, above the default limit, and 100 make 92000, above
        // 65536.
        bool stops = (long)c.entries * 920 > limit;
        // The size read includes the stop line, so the log has to keep room for that line within
        // the limit.
        EXPECT_LE((long)log.size(), limit) << c.limit;
        EXPECT_EQ(lines.back() == "Log size limit of " + std::to_string(limit) +
                                      " bytes reached; nothing more is logged",
                  stops)
            << c.limit;
        if (!stops) EXPECT_EQ(lines.size(), (size_t)c.entries + 2) << c.limit;
        EXPECT_GT(needed, 0);
    }
}

// One lookup: the default handed to the call and the value it must return.
struct OptionQuery {
    char kind; // 'b' vokl_option_bool, 'i' vokl_option_int
    const char *name;
    int default_value;
    int want;
};

struct OptionCase {
    const char *options; // VOKL_OPTIONS, null = unset
    std::vector<OptionQuery> queries;
    std::vector<std::string> want_log; // lines after the opening lines and "start"
};

TEST(Options, ReadBackAsGivenWithTheirDefaults)
{
    if (!vltest::alone_in_this_process()) return;
    // A value the lookup can't use gives the default and one log line; an absent option gives the
    // default silently. A name counts only directly after "[", so neither "sound-rate:44100" nor
    // "[xsound-rate:1]" sets sound-rate. Integers read leading digits ("8x" is 8) and clamp at
    // INT_MAX. "dinput:0" is valid as an integer but not as a switch.
    const OptionCase cases[] = {
        {"[sound-channels:8][dinput:0]",
         {{'i', "sound-channels", 16, 8}, {'i', "dinput", 1, 0}, {'b', "dinput", 1, 1}},
         {"unrecognized setting for dinput"}},
        {"[threaded:yes][sound-rate:44100][dinput:off]",
         {{'b', "threaded", 0, 1},
          {'i', "sound-rate", 22050, 44100},
          {'b', "dinput", 1, 0},
          {'b', "dsnd", 1, 1},
          {'i', "sound-mixahead", 125, 125}},
         {}},
        {"[waveout:no][fullscreen:on][dinputsticksonly:yes]",
         {{'b', "waveout", 1, 0}, {'b', "fullscreen", 0, 1}, {'b', "dinputsticksonly", 0, 1}},
         {}},
        {"[dinput:maybe]", {{'b', "dinput", 1, 1}}, {"unrecognized setting for dinput"}},
        {"[dinput:yes", {{'b', "dinput", 0, 0}}, {"unrecognized setting for dinput"}},
        {"[sound-channels:8x]", {{'i', "sound-channels", 16, 8}}, {}},
        {"[sound-channels:-3][sound-rate:+11025]",
         {{'i', "sound-channels", 16, -3}, {'i', "sound-rate", 22050, 11025}},
         {}},
        {"[sound-rate:][sound-channels:x8]",
         {{'i', "sound-rate", 22050, 22050}, {'i', "sound-channels", 16, 16}},
         {"unrecognized setting for sound-rate", "unrecognized setting for sound-channels"}},
        {"[sound-rate:99999999999999999999]", {{'i', "sound-rate", 22050, INT_MAX}}, {}},
        {"sound-rate:44100 [xsound-rate:1]", {{'i', "sound-rate", 22050, 22050}}, {}},
        {nullptr, {{'b', "threaded", 0, 0}, {'i', "sound-channels", 16, 16}}, {}},
    };
    for (const OptionCase &c : cases) {
        TempDir dir;
        std::string path = dir.file("run.log");
        std::string out = run_in_child([&] {
            setenv("VOKL_LOGFILE", path.c_str(), 1);
            if (c.options)
                setenv("VOKL_OPTIONS", c.options, 1);
            else
                unsetenv("VOKL_OPTIONS");
            // Opens the log before the first lookup, so exactly three known lines precede whatever
            // the lookups report.
            vokl_log("start\n");
            std::string got;
            for (const OptionQuery &q : c.queries) {
                int v = q.kind == 'b' ? vokl_option_bool(q.name, q.default_value)
                                      : vokl_option_int(q.name, q.default_value);
                got += std::to_string(v) + " ";
            }
            return got;
        });
        std::string want;
        for (const OptionQuery &q : c.queries)
            want += std::to_string(q.want) + " ";
        const char *shown = c.options ? c.options : "(unset)";
        EXPECT_EQ(out, want) << shown;
        std::vector<std::string> log = entries(read_file(path));
        // Guards the begin() + 3 below, which would run past the end of a shorter list.
        ASSERT_GE(log.size(), 3u) << shown;
        // Compares the whole remainder, so an unexpected complaint fails as well as a missing one.
        EXPECT_EQ(std::vector<std::string>(log.begin() + 3, log.end()), c.want_log) << shown;
    }
}

// The variable changes between two lookups in one process, and the second must still give 44100.
// This is also why the cases above each need a child of their own.
TEST(Options, AreReadOnceForTheRun)
{
    if (!vltest::alone_in_this_process()) return;
    std::string out = run_in_child([] {
        setenv("VOKL_OPTIONS", "[sound-rate:44100]", 1);
        int first = vokl_option_int("sound-rate", 22050);
        setenv("VOKL_OPTIONS", "[sound-rate:11025]", 1);
        int second = vokl_option_int("sound-rate", 22050);
        return std::to_string(first) + " " + std::to_string(second);
    });
    EXPECT_EQ(out, "44100 44100");
}
