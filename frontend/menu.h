// menu.h -- the menu state the main loop and the tick's input share with the menu pages
#pragma once

#include "frontend/frame.h"
#include "frontend/startup.h"

enum {
    MENU_PAGE_NONE = -1,
    MENU_PAGE_MAIN = 0,
    MENU_PAGE_CONSOLE = 16, // the console and chat line
};

// g_menu_page, g_menu_row and g_menu_key_block live with the frame (frontend/frame.h),
// g_quit_requested with start-up (frontend/startup.h).

// Calls into the menus, the editor and the camera code, set at start-up by those modules;
// a null hook is skipped (a null editor_handle_key uses no key).
struct MenuHooks {
    void (*handle_key)(int code);                    // the open page's key handler
    int (*editor_handle_key)(int code, int pressed); // 1 when the editor used the key
    void (*demo_seek)(int direction);                // -1 rewind, +1 skip
    void (*screenshot_save)(void);
};
extern MenuHooks g_menu_hooks;
