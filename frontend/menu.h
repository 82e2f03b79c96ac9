// menu.h -- the menu state the main loop and the tick's input share with the menu pages
#pragma once

enum {
    MENU_PAGE_NONE = -1,
    MENU_PAGE_MAIN = 0,
    MENU_PAGE_CONSOLE = 16, // the console and chat line
};

extern int g_menu_page;      // the open page, MENU_PAGE_NONE when none
extern int g_menu_row;       // the highlighted row; every page change sets 0
extern int g_menu_key_block; // the rest of the frame's keys do not reach a new page
extern int g_quit_requested; // the loop ends before its next frame

// Calls into the menus, the editor and the camera code, set at start-up by those modules;
// a null hook is skipped (a null editor_handle_key uses no key).
struct MenuHooks {
    void (*handle_key)(int code);                    // the open page's key handler
    int (*editor_handle_key)(int code, int pressed); // 1 when the editor used the key
    void (*demo_seek)(int direction);                // -1 rewind, +1 skip
    void (*screenshot_save)(void);
};
extern MenuHooks g_menu_hooks;
