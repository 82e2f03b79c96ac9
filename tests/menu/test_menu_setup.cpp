// test_menu_setup.cpp -- the bike setup pages: settings rows reach a local bike only, the
// Stability table, text rows and the suspension readouts

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "bike/rider_slots.h"
#include "frontend/config.h"
#include "frontend/frame.h"
#include "frontend/menu_pages.h"
#include "race/net_state.h"
#include "race/race.h"
#include "tests/bike/bike_test_world.h"
#include "tests/common/menu_keys.h"

namespace
{

// Changes rows of the bike setup, suspension and stability pages and checks both the stored
// setting and the value the simulated bike ends up with. SetUp builds a flat world and puts one
// bike in slot 0 as the local rider in view, which is what lets a row reach it. Tests then alter
// the slot, its kind or g_net_no_arcade to see when a change stays in the settings alone. The page
// helper on() feeds real key codes, so stepping, limits and wrapping are the menu's own.
class SetupPages : public bikefx::BikeTestWorld
{
  protected:
    void SetUp() override
    {
        BikeTestWorld::SetUp();
        vltest::bind_menu_keys();
        config_set_defaults();
        config_install_race_hooks();
        menu_install();
        use_field(bikefx::flat_field());
        bike = add_bike("crf450(2011)", 0, 0);
        g_bikes[0] = bike;
        g_bike_kinds[0] = RIDER_LOCAL;
        g_view_slot = 0;
        g_net_no_arcade = 0;
        g_menu_key_block = 0;
    }
    void TearDown() override
    {
        // The slot is emptied before the base fixture takes its world down, so the global table is
        // not left pointing at a bike from it.
        g_bikes[0] = nullptr;
        g_menu_page = -1;
        g_net_no_arcade = 0;
        BikeTestWorld::TearDown();
    }
    // Opens a page on a row and sends the keys.
    void on(int page, int row, std::initializer_list<int> keys)
    {
        g_menu_page = page;
        g_menu_row = row;
        for (int k : keys)
            menu_handle_key(k);
    }
    Bike *bike = nullptr;
};

TEST_F(SetupPages, StabilityStepInterpolatesAndReachesTheBike)
{
    on(PAGE_BIKE_SETUP, 10, {K_LEFT});
    EXPECT_EQ(g_stability_slider.value, 99);
    double derived = g_stability_sliders[1]->value; // "Roll Damping" from the table at 99
    // The defaults wipe the derived value, so the direct call has to compute it again from the
    // table. Getting the same number shows that the key and the function share one path.
    config_set_defaults();
    setup_apply_stability(99);
    EXPECT_EQ(g_stability_sliders[1]->value, derived);
    g_stability_slider.value = 99;
    // The bike has the derived value, in single precision.
    EXPECT_FLOAT_EQ(bike_get_roll_damping(bike), (float)derived);
}

TEST_F(SetupPages, HandSetValueSurvivesAStabilityKeyThatChangesNothing)
{
    g_stability_sliders[1]->value = 7;  // "Roll Damping" set by hand on page 9
    // Right at the upper end leaves the slider at 100, so the table is not applied again and the
    // hand-set 7 survives. The single row on the Stability page then steps 7 to 8 and passes it to
    // the bike.
    on(PAGE_BIKE_SETUP, 10, {K_RIGHT}); // already at 100: the integer part stays
    EXPECT_EQ(g_stability_slider.value, 100);
    EXPECT_EQ(g_stability_sliders[1]->value, 7);
    on(PAGE_STABILITY, 2, {K_RIGHT});
    EXPECT_EQ(g_stability_sliders[1]->value, 8);
    EXPECT_FLOAT_EQ(bike_get_roll_damping(bike), 8);
}

TEST_F(SetupPages, StarOpensTheAdvancedPageAndLeavesTheValue)
{
    on(PAGE_BIKE_SETUP, 10, {'*'});
    EXPECT_EQ(g_menu_page, PAGE_STABILITY);
    EXPECT_EQ(g_menu_row, 0);
    EXPECT_EQ(g_stability_slider.value, 100);
}

TEST_F(SetupPages, ChoiceRowsDriveTheirSetters)
{
    // The index shown in a row is not always the value the bike gets: for row 18, indices 0, 1 and
    // 2 give 0, 3 and 2. In the second case for row 15, g_net_no_arcade holds the bike at 0
    // although the setting itself becomes 1.
    struct Case {
        int row, index;
        int no_arcade;
        int (*get)(const Bike *);
        int expect;
    } cases[] = {
        {18, 0, 0, bike_get_stop_wheelies, 0}, {18, 1, 0, bike_get_stop_wheelies, 3},
        {18, 2, 0, bike_get_stop_wheelies, 2}, {15, 1, 0, bike_get_arcade, 1},
        {15, 1, 1, bike_get_arcade, 0},        {16, 0, 0, bike_get_front_antilock, 0},
        {17, 1, 0, bike_get_rear_antilock, 1}, {19, 0, 0, bike_get_auto_shift, 0},
        {20, 1, 0, bike_get_auto_dab, 1},
    };
    // The order must follow the page, because the loop finds a row's choice at index row - 15.
    UiChoice *choices[] = {&g_arcade_choice,        &g_front_brake_choice, &g_rear_brake_choice,
                           &g_stop_wheelies_choice, &g_auto_shift_choice,  &g_auto_dab_choice};
    for (const Case &c : cases) {
        UiChoice *ch = choices[c.row - 15];
        g_net_no_arcade = c.no_arcade;
        // Starting one step before the wanted index, with wrapping, makes sure that the key really
        // changes something. With three choices, index 0 starts from (0 + 2) % 3 = 2.
        ch->current = (c.index + ch->count - 1) % ch->count; // one step right reaches index
        on(PAGE_BIKE_SETUP, c.row, {K_RIGHT});
        ASSERT_EQ(ch->current, c.index);
        EXPECT_EQ(c.get(bike), c.expect) << "row " << c.row << " index " << c.index;
    }
}

TEST_F(SetupPages, RobotOrNoRaceChangesSettingsOnly)
{
    bike_set_arcade(bike, 0);
    float damping = bike_get_roll_damping(bike);
    // The -1 case has to come last, since it empties slot 0 and nothing in the loop fills it
    // again. The bike itself still exists, so its values can be read after each round.
    for (int kind : {(int)RIDER_ROBOT, (int)RIDER_REMOTE, -1}) {
        if (kind < 0)
            g_bikes[0] = nullptr; // no race
        else
            g_bike_kinds[0] = kind;
        g_arcade_choice.current = 0;
        on(PAGE_BIKE_SETUP, 15, {K_RIGHT});
        EXPECT_EQ(g_arcade_choice.current, 1);
        on(PAGE_STABILITY, 2, {K_LEFT});
        on(PAGE_BIKE_SETUP, 10, {K_LEFT});
        EXPECT_EQ(bike_get_arcade(bike), 0);
        EXPECT_EQ(bike_get_roll_damping(bike), damping);
    }
}

TEST_F(SetupPages, NumberOverwritesAndNameInserts)
{
    ui_text_set(&g_number_field, "999");
    g_number_field.cursor = 0;
    on(PAGE_BIKE_SETUP, 5, {'1'});
    EXPECT_STREQ(g_number_field.text, "199");
    // Position 3 is past the last digit, so there is nothing to overwrite and the '4' is dropped.
    g_number_field.cursor = 3;
    on(PAGE_BIKE_SETUP, 5, {'4'});
    EXPECT_STREQ(g_number_field.text, "199");
    ui_text_set(&g_name_field, "Ned");
    g_name_field.cursor = 0;
    on(PAGE_BIKE_SETUP, 4, {'X'});
    EXPECT_STREQ(g_name_field.text, "XNed");
}

TEST_F(SetupPages, SuspensionRowsAndBackButtons)
{
    // Row 0 is the back button, so row 16 is slider 15.
    on(PAGE_SUSPENSION, 16, {K_RIGHT}); // "Rider Mass Distribution"
    EXPECT_NEAR(g_suspension_sliders[15]->value, 0.34, 1e-6);
    on(PAGE_SUSPENSION, 0, {K_ENTER});
    EXPECT_EQ(g_menu_page, PAGE_BIKE_SETUP);
    on(PAGE_STABILITY, 0, {K_ENTER});
    EXPECT_EQ(g_menu_page, PAGE_BIKE_SETUP);
    on(PAGE_BIKE_SETUP, 1, {K_ENTER});
    EXPECT_EQ(g_menu_page, PAGE_SUSPENSION);
}

} // namespace
