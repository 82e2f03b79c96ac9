// menu_keys.h -- the menu keys bound to fixed codes, for the tests that press them
#pragma once

#include "foundation/ui/ui.h"

// The codes, as the window layer gives them: 0x1000 + the scan code, 0x2000 the left mouse
// button.
enum {
    K_UP = 0x1148,
    K_DOWN = 0x1150,
    K_LEFT = 0x114b,
    K_RIGHT = 0x114d,
    K_ENTER = 0x101c,
    K_KPENTER = 0x111c,
    K_PGUP = 0x1149,
    K_PGDN = 0x1151,
    K_CLICK = 0x2000, // the left mouse button
};

namespace vltest
{

// Up, down, left, right, enter, keypad enter, page up, page down and the left mouse button
// bound to the codes above.
inline void bind_menu_keys(void)
{
    g_menu_keys[MENU_KEY_UP].code = K_UP;
    g_menu_keys[MENU_KEY_DOWN].code = K_DOWN;
    g_menu_keys[MENU_KEY_LEFT].code = K_LEFT;
    g_menu_keys[MENU_KEY_RIGHT].code = K_RIGHT;
    g_menu_keys[MENU_KEY_ENTER].code = K_ENTER;
    g_menu_keys[MENU_KEY_KEYPAD_ENTER].code = K_KPENTER;
    g_menu_keys[MENU_KEY_PAGE_UP].code = K_PGUP;
    g_menu_keys[MENU_KEY_PAGE_DOWN].code = K_PGDN;
    g_menu_keys[MENU_KEY_CURSOR_LEFT].code = K_CLICK;
}

} // namespace vltest
