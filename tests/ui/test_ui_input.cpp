// test_ui_input.cpp -- widget hits, key and mouse input, and setting widgets from text
#include "foundation/ui/ui.h"
#include "tests/common/menu_keys.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>

namespace
{

// Starts each test from the same shared input state: the menu keys are bound and the pointer is at
// 0,0. The ui calls below read the pointer from globals, so a position left by one test would
// otherwise carry into the next.
class UiInput : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        vltest::bind_menu_keys();
        g_mouse_x = g_mouse_y = 0;
    }
    // Takes no part in the ui calls themselves: a test has to place the pointer before the input
    // call that should see it.
    static void mouse(int x, int y)
    {
        g_mouse_x = x;
        g_mouse_y = y;
    }
};

TEST_F(UiInput, HitsAreStrictAndHiddenRectsNeverHit)
{
    // The numbers are two corners, not a corner and a size: 29,39 hits, while x 30 and y 40
    // already lie on the far edges and miss.
    const UiRect r = {10, 20, 30, 40};
    struct {
        int x, y, hit;
    } cases[] = {{11, 21, 1}, {29, 39, 1}, {10, 30, 0}, {30, 30, 0}, {20, 20, 0},
                 {20, 40, 0}, {9, 30, 0},  {20, 41, 0}, {-1, -1, 0}};
    for (auto &c : cases) {
        mouse(c.x, c.y);
        EXPECT_EQ(ui_hit(&r), c.hit) << c.x << "," << c.y;
    }
    // With strict edges a rectangle whose left and right are both 5 can't be hit, as no x is above
    // and below 5 at once. The sweep crosses both -1 and 5, and y 10 is inside the empty one's
    // height, so its width alone decides.
    const UiRect hidden = {-1, -1, -1, -1}, empty = {5, 5, 5, 50};
    for (int x = -2; x <= 6; x++) {
        mouse(x, 10);
        EXPECT_EQ(ui_hit(&hidden), 0);
        EXPECT_EQ(ui_hit(&empty), 0);
    }
}

TEST_F(UiInput, HitIndexFindsTheFirstRectangle)
{
    // The first two overlap between 5 and 10, so 7,7 lies in both and list order decides, giving
    // index 0.
    UiRect a = {0, 0, 10, 10}, b = {5, 5, 20, 20}, c = {100, 100, 110, 110};
    // The null entry ends the list, since no count is passed. A list holding only that entry gives
    // -1, the same as a miss.
    const UiRect *list[] = {&a, &b, &c, nullptr};
    const UiRect *none[] = {nullptr};
    mouse(7, 7);
    EXPECT_EQ(ui_hit_index(list), 0);
    mouse(15, 15);
    EXPECT_EQ(ui_hit_index(list), 1);
    mouse(105, 105);
    EXPECT_EQ(ui_hit_index(list), 2);
    mouse(50, 50);
    EXPECT_EQ(ui_hit_index(list), -1);
    EXPECT_EQ(ui_hit_index(none), -1);
}

TEST_F(UiInput, ButtonAcceptsEnterSpaceAndClicksInside)
{
    UiButton b = {"Go", {10, 10, 50, 30}};
    mouse(20, 20);
    EXPECT_EQ(ui_button_pressed(&b, K_ENTER), 1);
    EXPECT_EQ(ui_button_pressed(&b, K_KPENTER), 1);
    EXPECT_EQ(ui_button_pressed(&b, ' '), 1);
    EXPECT_EQ(ui_button_pressed(&b, K_CLICK), 1);
    EXPECT_EQ(ui_button_pressed(&b, K_LEFT), 0);
    EXPECT_EQ(ui_button_pressed(&b, 'a'), 0);
    EXPECT_EQ(ui_button_pressed(&b, 0), 0); // an unbound key's code never matches
    // Only x is outside, 60 against a right edge of 50, so the horizontal test alone refuses this
    // click.
    mouse(60, 20);
    EXPECT_EQ(ui_button_pressed(&b, K_CLICK), 0);
}

TEST_F(UiInput, ChoiceStepsAndWraps)
{
    static const char *const names[] = {"Low", "Medium", "High"};
    struct {
        // Key cases use mouse x 0, outside the 10..50 row, to show that the keyboard works without
        // the pointer there. With a count of 0 the index stays 0, and an index of 7 among three
        // names is reset to 0 even by an unrelated key.
        int count, start, key, mx, expect;
    } cases[] = {
        {3, 0, K_RIGHT, 0, 1},  {3, 2, K_RIGHT, 0, 0},   {3, 0, K_LEFT, 0, 2},
        {3, 1, K_ENTER, 0, 2},  {3, 1, K_KPENTER, 0, 2}, {3, 1, ' ', 0, 2},
        {3, 1, K_CLICK, 20, 2}, {3, 1, K_CLICK, 80, 1},  {3, 1, 'x', 0, 1},
        {1, 0, K_RIGHT, 0, 0},  {1, 0, K_LEFT, 0, 0},    {1, 0, K_ENTER, 0, 0},
        {0, 0, K_LEFT, 0, 0},   {0, 0, K_RIGHT, 0, 0},   {3, 7, 'x', 0, 0},
    };
    for (auto &c : cases) {
        UiChoice ch = {"Detail", names, c.count, c.start, {10, 10, 50, 30}};
        mouse(c.mx, 20);
        ui_choice_input(&ch, c.key);
        EXPECT_EQ(ch.current, c.expect)
            << "count " << c.count << " start " << c.start << " key " << c.key;
    }
}

TEST_F(UiInput, SliderClicksOnAndBesideTheBar)
{
    // the row spans 0..400 px, the bar 200..300 px, values 0..10 in steps of 1
    struct {
        // Ten pixels make one unit, and the result is rounded to the nearest step: 254 gives 5.4
        // and so 5, 256 gives 5.6 and so 6. Clicks slightly beside the bar take its end value: 185
        // still gives 0, but 184 changes nothing.
        int mx;
        int key;
        double expect;
    } cases[] = {
        {250, K_CLICK, 5}, {200, K_CLICK, 0},     {300, K_CLICK, 10},    {190, K_CLICK, 0},
        {185, K_CLICK, 0}, {184, K_CLICK, 3},     {310, K_CLICK, 10},    {316, K_CLICK, 3},
        {100, K_CLICK, 3}, {254, UI_KEY_DRAG, 5}, {256, UI_KEY_DRAG, 6}, {250, 'a', 3},
        {250, K_LEFT, 2},  {250, K_RIGHT, 4},
    };
    for (auto &c : cases) {
        // Built anew for each case with value 3, so an expected 3 means the input was ignored.
        UiSlider s = {"Volume", 3, 1, 0, 10, {0, 100, 400, 130}, 200, 300};
        mouse(c.mx, 115);
        ui_slider_input(&s, c.key);
        EXPECT_EQ(s.value, c.expect) << "mouse x " << c.mx << " key " << c.key;
    }
    // outside the row vertically nothing happens, even on the bar
    UiSlider s = {"Volume", 3, 1, 0, 10, {0, 100, 400, 130}, 200, 300};
    mouse(250, 140);
    ui_slider_input(&s, K_CLICK);
    EXPECT_EQ(s.value, 3);
}

TEST_F(UiInput, SliderStoresSinglePrecisionClampedFiniteValues)
{
    UiSlider s = {"Fov", 0, 0.1, 0, 1, {0, 0, 400, 30}, 200, 300};
    ui_slider_input(&s, K_RIGHT);
    // The value is held as a double but rounded through float, so it equals 0.1f widened and not
    // the double 0.1.
    EXPECT_EQ(s.value, (double)0.1f);
    EXPECT_NE(s.value, 0.1);
    // A step up would give 1.05, which is cut to the maximum of 1; below, 0.05 minus 0.1 is raised
    // to 0.
    s.value = 0.95f;
    ui_slider_input(&s, K_RIGHT);
    EXPECT_EQ(s.value, 1.0);
    s.value = 0.05f;
    ui_slider_input(&s, K_LEFT);
    EXPECT_EQ(s.value, 0.0);

    // a bar of no width (tiny window) and a zero step leave the value alone
    mouse(200, 15);
    UiSlider flat = {"Fov", 0.5, 0.1, 0, 1, {0, 0, 400, 30}, 200, 200};
    ui_slider_input(&flat, K_CLICK);
    EXPECT_EQ(flat.value, 0.5);
    UiSlider nostep = {"Fov", 0.5, 0, 0, 1, {0, 0, 400, 30}, 100, 300};
    ui_slider_input(&nostep, K_CLICK);
    EXPECT_EQ(nostep.value, 0.5);
    // 1e300 is far beyond the largest float, about 3.4e38, so plain rounding to single precision
    // would turn it into infinity. The click at the bar's right end asks for that maximum.
    UiSlider huge = {"Big", 0.5, 1e300, 0, 1e300, {0, 0, 400, 30}, 100, 300};
    mouse(300, 15);
    ui_slider_input(&huge, K_CLICK);
    EXPECT_TRUE(isfinite(huge.value));
}

TEST_F(UiInput, TextInputEditsWithinTheBuffer)
{
    struct {
        const char *start;
        // An insert of 1 shifts the rest of the text right, and 0 replaces the character under the
        // cursor.
        int cursor, insert, key;
        const char *expect;
        int expect_cursor;
    } cases[] = {
        {"abcde", 5, 1, 'x', "abcde", 5}, // full: typing does nothing
        {"abcde", 5, 0, 'x', "abcde", 5},
        {"abc", 0, 1, UI_KEY_BACKSPACE, "abc", 0},
        {"abc", 2, 1, UI_KEY_BACKSPACE, "ac", 1},
        {"abc", 3, 1, UI_KEY_DELETE, "abc", 3}, // Delete at the end
        {"abc", 1, 1, UI_KEY_DELETE, "ac", 1},
        {"abc", 1, 1, 'X', "aXbc", 2},    // insert
        {"abcde", 1, 1, 'X', "aXbcd", 2}, // insert into a full text drops the last
        {"abc", 1, 0, 'X', "aXc", 2},     // overwrite
        {"abc", 3, 0, 'X', "abcX", 4},    // overwrite at the end appends
        {"abc", 3, 1, 'X', "abcX", 4},
        {"abc", 1, 1, 9, "abc", 1}, // not printable
        {"abc", 1, 1, 0x1E, "abc", 1},
        {"abc", 1, 1, 200, "abc", 1},
        {"abc", 1, 1, 0x1030, "abc", 1}, // a key code
        {"abc", 1, 1, K_LEFT, "abc", 0},
        {"abc", 0, 1, K_LEFT, "abc", 0},
        {"abc", 3, 1, K_RIGHT, "abc", 3},
        {"abc", 9, 1, 'X', "abcX", 4}, // a stale cursor past the text is clamped
        {"", 0, 1, ' ', " ", 1},
    };
    for (auto &c : cases) {
        char buf[6];
        // The filler exposes a missing terminator: appending X to "abc" overwrites the zero at
        // index 3, so index 4 would still hold '#' unless the edit ends the text again.
        memset(buf, '#', sizeof buf);
        strcpy(buf, c.start);
        buf[5] = 0; // the record's invariant: terminated at the maximum
        UiTextField f = {"Name", 5, buf, c.cursor, c.insert, {0, 0, 0, 0}};
        ui_text_input(&f, c.key);
        EXPECT_STREQ(buf, c.expect) << c.start << " cursor " << c.cursor << " key " << c.key;
        EXPECT_EQ(f.cursor, c.expect_cursor) << c.start << " key " << c.key;
        EXPECT_EQ(buf[5], 0);
    }
}

TEST_F(UiInput, ChoiceSetIsCaseSensitive)
{
    static const char *const names[] = {"Off", "On", "Auto"};
    UiChoice c = {"Mode", names, 3, 0, {}};
    EXPECT_EQ(ui_choice_set(&c, "Auto"), 1);
    EXPECT_EQ(c.current, 2);
    EXPECT_EQ(ui_choice_set(&c, "auto"), 0);
    EXPECT_EQ(c.current, 2);
    // The trailing space shows that the whole name must match, and a refused name leaves the
    // current choice as it was.
    EXPECT_EQ(ui_choice_set(&c, "On "), 0);
    EXPECT_EQ(c.current, 2);
    // The count limits the search, so "Off" isn't found although the array still holds it.
    UiChoice empty = {"Mode", names, 0, 0, {}};
    EXPECT_EQ(ui_choice_set(&empty, "Off"), 0);
    EXPECT_EQ(empty.current, 0);
}

TEST_F(UiInput, SliderSetClampsAtSinglePrecision)
{
    struct {
        const char *text;
        int ok;
        // 42 is the starting value, so it marks text that was refused. "nan" is accepted but ends
        // at the minimum, "1e400" overflows and ends at the maximum, and 7.5 is not snapped to the
        // step of 1.
        double expect;
    } cases[] = {
        {"0.3", 1, (double)0.3f},
        {"-5", 1, 0.25},
        {"500", 1, (double)99.9f},
        {"nan", 1, 0.25},
        {"abc", 0, 42},
        {"", 0, 42},
        {"  7.5xyz", 1, 7.5},
        {"1e400", 1, (double)99.9f},
    };
    for (auto &c : cases) {
        UiSlider s = {"Level", 42, 1, 0.25, 99.9, {}, 0, 0};
        EXPECT_EQ(ui_slider_set(&s, c.text), c.ok) << c.text;
        EXPECT_EQ(s.value, c.expect) << c.text;
    }
}

TEST_F(UiInput, TextSetPadsTerminatesAndClampsTheCursor)
{
    // Eight characters plus the terminator.
    char buf[9];
    memset(buf, '#', sizeof buf);
    UiTextField f = {"Name", 8, buf, 7, 1, {}};
    EXPECT_EQ(ui_text_set(&f, "ab"), 1);
    EXPECT_STREQ(buf, "ab");
    for (int i = 2; i <= 8; i++)
        EXPECT_EQ(buf[i], 0) << i;
    // The cursor stood at 7, beyond the new two-character text, and is pulled back to its end.
    EXPECT_EQ(f.cursor, 2);
    ui_text_input(&f, 'c'); // lands at the end of the text, not after the terminator
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(ui_text_set(&f, "0123456789"), 1);
    EXPECT_STREQ(buf, "01234567");
    // Typing 'c' moved the cursor to 3, which is still inside the eight characters kept, so
    // setting the text leaves it there.
    EXPECT_EQ(f.cursor, 3);
}

} // namespace
