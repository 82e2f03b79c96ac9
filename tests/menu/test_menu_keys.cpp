// test_menu_keys.cpp -- the pages' key handling: navigation, the quit confirmation, settings
// rows and the paged chooser

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/config.h"
#include "frontend/frame.h"
#include "frontend/menu_pages.h"
#include "frontend/startup.h"
#include "tests/common/menu_keys.h"

namespace
{

class MenuKeys : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        vltest::bind_menu_keys();
        config_set_defaults();
        menu_install();
        g_menu_page = PAGE_MAIN;
        g_menu_row = 0;
        g_menu_key_block = 0;
        g_quit_requested = 0;
    }
    void TearDown() override
    {
        g_menu_page = -1;
        g_quit_requested = 0;
    }
    void keys(const std::vector<int> &codes)
    {
        for (int c : codes)
            menu_handle_key(c);
    }
};

TEST_F(MenuKeys, NavigationClampsToThePage)
{
    struct Case {
        std::vector<int> codes;
        int row;
    } cases[] = {
        {{K_UP}, 0},
        {{K_DOWN, K_DOWN, K_UP}, 1},
        {std::vector<int>(12, K_DOWN), 8},
    };
    for (const Case &c : cases) {
        g_menu_row = 0;
        keys(c.codes);
        EXPECT_EQ(g_menu_row, c.row);
        EXPECT_EQ(g_menu_page, PAGE_MAIN);
    }
}

TEST_F(MenuKeys, QuitNeedsASecondKeyAndNoDragConfirmsIt)
{
    g_menu_row = 8;
    menu_handle_key(K_ENTER);
    EXPECT_EQ(g_menu_page, PAGE_QUIT);
    EXPECT_EQ(g_menu_key_block, 1); // the Enter that chose Quit does not confirm it
    menu_handle_key('a');
    EXPECT_EQ(g_quit_requested, 0);
    g_menu_key_block = 0;         // the next frame
    menu_handle_key(UI_KEY_DRAG); // the mouse moved with the button held: no key press
    EXPECT_EQ(g_quit_requested, 0);
    menu_handle_key('a');
    EXPECT_EQ(g_quit_requested, 1);
}

TEST_F(MenuKeys, NewRacePageRowsChangeTheirSettings)
{
    menu_handle_key(K_ENTER); // "New Race"
    ASSERT_EQ(g_menu_page, PAGE_NEW_RACE);
    EXPECT_EQ(g_menu_row, 0);
    g_laps_slider.value = 5;
    keys({K_DOWN, K_DOWN, K_DOWN, K_DOWN, K_DOWN, K_DOWN}); // row 6, "Laps"
    keys({K_RIGHT, K_RIGHT, K_RIGHT});
    EXPECT_EQ(g_laps_slider.value, 8);
    // Gate 1 (row 7): left steps its choice back, wrapping.
    g_gate_choices[0].current = 0;
    keys({K_DOWN, K_LEFT});
    EXPECT_EQ(g_gate_choices[0].current, g_gate_choices[0].count - 1);
    // Back to the main menu from row 0.
    g_menu_row = 0;
    menu_handle_key(K_ENTER);
    EXPECT_EQ(g_menu_page, PAGE_MAIN);
}

TEST_F(MenuKeys, ChooserPagesThroughLongLists)
{
    static std::vector<std::string> texts;
    static std::vector<const char *> names;
    texts.clear();
    names.clear();
    for (int i = 0; i < 45; i++)
        texts.push_back("skin " + std::to_string(i));
    for (const std::string &t : texts)
        names.push_back(t.c_str());
    static UiChoice choice;
    choice = {"Skin", names.data(), 45, 0, {-1, -1, -1, -1}};
    g_menu_page = PAGE_NEW_RACE;
    chooser_open("Choose Skin", &choice, chooser_on_select);
    ASSERT_EQ(g_menu_page, PAGE_CHOOSER);
    g_menu_row = 1; // "Prev Page" on the first page stays there
    menu_handle_key(K_ENTER);
    g_menu_row = 22; // "Next Page" twice: the last page holds 5 entries
    menu_handle_key(K_ENTER);
    menu_handle_key(K_ENTER);
    menu_handle_key(K_ENTER); // stays on the last page
    // From the fifth entry (row 6) down skips the empty rows onto "Next Page".
    g_menu_row = 6;
    menu_handle_key(K_DOWN);
    EXPECT_EQ(g_menu_row, 22);
    // Entry 3 of the third page is name 43; the chooser returns to its opener.
    g_menu_row = 5;
    menu_handle_key(K_ENTER);
    EXPECT_EQ(choice.current, 43);
    EXPECT_EQ(g_menu_page, PAGE_NEW_RACE);
    EXPECT_EQ(g_menu_row, 0);
    // "Cancel" leaves the choice alone.
    chooser_open("Choose Skin", &choice, chooser_on_select);
    g_menu_row = 0;
    menu_handle_key(K_ENTER);
    EXPECT_EQ(choice.current, 43);
    EXPECT_EQ(g_menu_page, PAGE_NEW_RACE);
}

} // namespace
