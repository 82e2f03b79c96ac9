// test_window_events.cpp -- the event queue's order and limits, key names both ways
#include "platform/host/host.h"
#include "platform/platform_local.h"
#include "platform/vokl.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

namespace
{

// Checks two parts of the platform layer: a time-ordered event queue and the tables that turn key
// codes into names and back. Each queue test starts from its own zeroed queue, inserts stamped
// events, then pops them and compares what comes out. The name tests look codes up with a null
// window, so no device is needed, and compare names with the same folding compare throughout.
// Interned names are the one thing that outlives a test.
struct Ev {
    int code, pressed, s, us;
};

// Takes everything from the queue.
std::vector<Ev> drain(VoklEventQueue *q)
{
    std::vector<Ev> out;
    Ev e;
    // Each pop overwrites all four fields of e, so one variable serves for every event; a return
    // of 0 ends the loop.
    while (vokl_queue_pop_timed(q, &e.code, &e.pressed, &e.s, &e.us))
        out.push_back(e);
    return out;
}

} // namespace

TEST(EventQueue, OrderAndLimits)
{
    // each case: events inserted in this order -> codes taken in this order
    const struct {
        const char *what;
        std::vector<Ev> in;
        // Only codes are compared. In the last case 2 (4 s) must pass 1 (5 s), while 3, stamped 5
        // s as well, must stay behind 1, giving 2, 1, 3.
        std::vector<int> out;
    } cases[] = {
        {"later stamps go behind", {{1, 1, 10, 0}, {2, 1, 10, 5000}}, {1, 2}},
        {"a button 5 ms before a queued key comes first",
         {{0x101E, 1, 10, 10000}, {0x2000, 1, 10, 5000}},
         {0x2000, 0x101E}},
        {"equal stamps keep arrival order", {{7, 1, 3, 0}, {8, 1, 3, 0}, {9, 1, 3, 0}}, {7, 8, 9}},
        {"seconds outweigh microseconds", {{1, 1, 4, 0}, {2, 1, 3, 999000}}, {2, 1}},
        {"equal stamp after an earlier insert",
         {{1, 1, 5, 0}, {2, 1, 4, 0}, {3, 1, 5, 0}},
         {2, 1, 3}},
    };
    for (const auto &c : cases) {
        VoklEventQueue q = {};
        for (const Ev &e : c.in)
            vokl_queue_insert(&q, e.code, e.pressed, e.s, e.us);
        std::vector<int> got;
        for (const Ev &e : drain(&q))
            got.push_back(e.code);
        EXPECT_EQ(got, c.out) << c.what;
    }
}

TEST(EventQueue, The257thEventIsDroppedAcrossTheRingsEnd)
{
    // With 256 slots, 100 events put in and taken out leave the start at slot 100, so the next 256
    // fill 100 to 255 and then 0 to 99.
    VoklEventQueue q = {};
    // move the head so that the ring wraps
    for (int i = 0; i < 100; i++)
        vokl_queue_insert(&q, 1, 1, 0, 0);
    drain(&q);
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(vokl_queue_insert(&q, 0x1000 + i, 1, 1, i * 1000), 1);
    // The refused event is stamped 0 s, earlier than everything queued. Had it been stored or
    // pushed another out, it would show up at the front of the drained list below.
    EXPECT_EQ(vokl_queue_insert(&q, 0x2000, 1, 0, 0), 0);
    std::vector<Ev> got = drain(&q);
    // A fatal check, because the loop below indexes got up to 255.
    ASSERT_EQ(got.size(), 256u);
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(got[i].code, 0x1000 + i);
}

TEST(EventQueue, ReadBeforeTheHeadLeavesIt)
{
    VoklEventQueue q = {};
    vokl_queue_insert(&q, 0x1048, 1, 7, 500000);
    int code = -1, pressed = -1;
    // The limit is inclusive: a head at 7.500000 s is refused for 7.499000 and taken for 7.500000.
    // A refusal must leave both the count and the caller's variables alone, hence the -1 start
    // value.
    EXPECT_EQ(vokl_queue_pop_before(&q, &code, &pressed, 7, 499000), 0);
    EXPECT_EQ(q.count, 1);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(vokl_queue_pop_before(&q, &code, &pressed, 7, 500000), 1);
    EXPECT_EQ(code, 0x1048);
}

TEST(EventQueue, AReleaseHasThePressCode)
{
    // 0x7FFF0000 + 12 has the largest device id in its upper bits and button 12 in the lower 16.
    // Press and release differ only in the pressed flag, so the code must come through with no bit
    // changed.
    const int codes[] = {0x1148, 0x2002, 0x7FFF0000 + 12, VOKL_CLOSE};
    for (int code : codes) {
        VoklEventQueue q = {};
        vokl_queue_insert(&q, code, 1, 1, 0);
        vokl_queue_insert(&q, code, 0, 1, 1000);
        std::vector<Ev> got = drain(&q);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].code, code);
        EXPECT_EQ(got[0].pressed, 1);
        EXPECT_EQ(got[1].code, code);
        EXPECT_EQ(got[1].pressed, 0);
    }
}

TEST(KeyNames, EveryNamedCodeRoundTripsAndNoTwoNamesMatch)
{
    std::vector<std::pair<int, std::string>> named;
    // Every code in this range has some name: those without a real one give their scan code in
    // hex, such as "0x54". These must convert back too, but are left out of the uniqueness check.
    for (int code = VOKL_KEY_BASE; code < VOKL_KEY_BASE + 0x200; code++) {
        const char *name = vokl_key_name(nullptr, code);
        ASSERT_NE(name, nullptr) << std::hex << code;
        int back = 0;
        ASSERT_EQ(vokl_key_code_from_name(&back, name), 1) << name;
        EXPECT_EQ(back, code) << name;
        if (std::string(name).rfind("0x", 0) != 0) named.push_back({code, name});
    }
    for (int code : {VOKL_CLOSE, VOKL_MOUSE_LEFT, VOKL_MOUSE_MIDDLE, VOKL_MOUSE_RIGHT}) {
        int back = 0;
        ASSERT_EQ(vokl_key_code_from_name(&back, vokl_key_name(nullptr, code)), 1);
        EXPECT_EQ(back, code);
        named.push_back({code, vokl_key_name(nullptr, code)});
    }
    EXPECT_GE(named.size(), 110u); // the built-in names and the extra keys
    // Pairs are compared with the folding compare rather than strcmp, since two names differing
    // only in case, space or underscore would make a lookup by name ambiguous.
    for (size_t i = 0; i < named.size(); i++)
        for (size_t j = i + 1; j < named.size(); j++)
            EXPECT_NE(vokl_name_compare(named[i].second.c_str(), named[j].second.c_str()), 0)
                << named[i].second << " / " << named[j].second;
}

TEST(KeyNames, LookupsByName)
{
    const struct {
        const char *name;
        // 0 can stand for unknown because no case expects a real code of 0. Hex names are offsets
        // from the key base: "0x1ff" gives 0x11FF, the last one, and "0x200" is already out of
        // range.
        int code; // 0 = unknown
    } cases[] = {
        {"Right_Ctrl", 0x111D},
        {"RIGHT CTRL", 0x111D},
        {"right\tctrl", 0x111D},
        {"0x1d", 0x101D},
        {"0x1D", 0x101D},
        {"0x1ff", 0x11FF},
        {"0x200", 0},
        {"0x-1", 0},
        {"0x", 0},
        {"0x1d ", 0},
        {"0x00000001d", 0},
        {"Esc", 0x1001},
        {" ", 0x1039},
        {"Space", 0x1039},
        {"Close", VOKL_CLOSE},
        {"mouse left", VOKL_MOUSE_LEFT},
        {"M", 0x1032},
        {"N", 0x1031},
        {"Keypad Enter", 0x111C},
        {"Right Alt", 0x1138},
        {"nothing", 0},
        {"", 0},
    };
    for (const auto &c : cases) {
        // The start value -7 shows that a failed lookup writes nothing to the caller's variable.
        int code = -7;
        EXPECT_EQ(vokl_key_code_from_name(&code, c.name), c.code != 0) << c.name;
        if (c.code)
            EXPECT_EQ(code, c.code) << c.name;
        else
            EXPECT_EQ(code, -7) << c.name;
    }
}

TEST(KeyNames, CharactersAndUnknownCodesHaveNoName)
{
    EXPECT_EQ(vokl_key_name(nullptr, 'a'), nullptr);
    EXPECT_EQ(vokl_key_name(nullptr, 0x3000), nullptr);
    // a code without any name comes back as its scan code in hex, interned
    const char *hex = vokl_key_name(nullptr, 0x1054);
    ASSERT_NE(hex, nullptr);
    EXPECT_STREQ(hex, "0x54");
    // Compares pointers, not text: the hex name must be the very copy the intern table holds.
    EXPECT_EQ(hex, vokl_name_intern("0x54"));
}

// SDL's own name for each key we map, against our name for its code. The few keys whose names
// differ only in wording are listed here once.
TEST(KeyNames, TheScancodeTableAgreesWithSdlsKeyNames)
{
    const struct {
        const char *sdl, *ours;
    } wording[] = {
        {"Escape", "Esc"},
        {"Return", "Enter"},
        {"CapsLock", "Caps Lock"},
        {"PageUp", "Page Up"},
        {"PageDown", "Page Down"},
        {"Numlock", "Num Lock"},
        {"ScrollLock", "Scroll Lock"},
        {"PrintScreen", "Print Screen"},
        {"Left GUI", "Left Windows"},
        {"Right GUI", "Right Windows"},
        {"Menu", "Application"},
        {"#", "\\"},
        {"Keypad =", "Keypad ="},
    };
    int checked = 0;
    for (int sc = 0; sc < SDL_NUM_SCANCODES; sc++) {
        // 0 means the scancode is not mapped. Other results are offsets that need VOKL_KEY_BASE
        // added to become a code.
        int set1 = host_key_from_scancode(sc);
        if (!set1) continue;
        std::string sdl = SDL_GetScancodeName((SDL_Scancode)sc);
        if (sc == SDL_SCANCODE_NONUSBACKSLASH) continue; // SDL has no name for it
        std::string expect = sdl;
        for (const auto &w : wording)
            if (sdl == w.sdl) expect = w.ours;
        const char *ours = vokl_key_name(nullptr, VOKL_KEY_BASE + set1);
        ASSERT_NE(ours, nullptr);
        EXPECT_EQ(vokl_name_compare(ours, expect.c_str()), 0)
            << "SDL " << sdl << " -> 0x" << std::hex << set1 << " named " << ours;
        checked++;
    }
    // Without this floor, a mapping that returned 0 for everything would skip every key and pass.
    EXPECT_GE(checked, 110);
    // every built-in name is a key SDL can report
    for (const VoklKeyName &k : g_vokl_key_table) {
        // The reverse direction: a name whose scan code no SDL scancode maps to could never be
        // pressed.
        bool found = false;
        for (int sc = 0; sc < SDL_NUM_SCANCODES && !found; sc++)
            found = host_key_from_scancode(sc) == k.scan;
        EXPECT_TRUE(found) << k.name;
    }
}

TEST(Names, InterningStoresOneCopyInOrder)
{
    const char *a = vokl_name_intern("zeta-test");
    const char *b = vokl_name_intern("alpha-test");
    std::string again = "zeta-test";
    // again holds the same text at another address, so equal pointers prove that interning goes by
    // content. It also shows that adding "alpha-test" in between did not move the first copy.
    EXPECT_EQ(vokl_name_intern(again.c_str()), a);
    EXPECT_NE(a, b);
    EXPECT_STREQ(b, "alpha-test");
}

TEST(Names, CompareFoldsCaseSpaceAndUnderscore)
{
    EXPECT_EQ(vokl_name_compare("Right Ctrl", "right_ctrl"), 0);
    EXPECT_EQ(vokl_name_compare("Right Ctrl", "RIGHT\nCTRL"), 0);
    EXPECT_NE(vokl_name_compare("Right", "Right Ctrl"), 0);
    EXPECT_LT(vokl_name_compare("a", "b"), 0);
    // A name that is a prefix of another sorts before it.
    EXPECT_GT(vokl_name_compare("Right Ctrl", "Right"), 0);
}
