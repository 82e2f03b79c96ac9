// frame.h -- the main loop's hooks for the game: frames, input events, controls, ticks
#pragma once

struct MainLoop;
struct VoklWindow;

// The open menu page (-1 none), its highlighted row, and the block that keeps the rest of a
// frame's keys from a page that just opened.
extern int g_menu_page;
extern int g_menu_row;
extern int g_menu_key_block;

// What the pages, bindings and console give the tick's event handling; each may be null.
struct FrontendPageHooks {
    void (*clear_channels)(void);                 // the nine control channels to 0
    void (*binding_event)(int code, int pressed); // every mapping bound to this key
    int (*capture_event)(int code);               // a binding capture takes the press: 1
    void (*handle_key)(int code);                 // the open page's key handler
    void (*draw_page)(void);                      // the open page, drawn last in the frame
    void (*hover_mouse)(void);                    // the row under a moving mouse
    // The view of the current view mode with its HUD (steps 4 to 7 of the frame).
    void (*draw_view)(MainLoop *loop);
    // Chat, Pause, Step, Rewind, Skip, Next/Previous Bike, Screenshot: 1 when one acted.
    int (*special_key)(MainLoop *loop, int code, int pressed);
};
extern FrontendPageHooks g_frontend_page_hooks;

// Fills the loop's hooks that the front end owns (queries, frame begin and end, events, the
// network and race ticks, the terrain step).
void frame_install_hooks(MainLoop *loop);

// The cursor axes "cursor-x" and "cursor-y" the frame reads the mouse from (0 without them):
// opened with the bindings, closed before the window, whose close frees their device.
void frame_open_cursor_axes(VoklWindow *window);
void frame_close_cursor_axes(void);

// Where the front end and the track editor meet (the editor library comes after the front end).
// install is handed over by the game executable, which links both; editor_install fills
// handle_key, update and render, only with "--editor" (the editor view is reachable only then).
// statues_draw goes the other way: the front end's statue pass for the editor view, filled by
// startup_present_install; null leaves the editor its wireframes.
struct FrontendEditorHooks {
    void (*install)(VoklWindow *window);
    int (*handle_key)(int code, int pressed); // 1 when the editor used the key
    void (*update)(void);                     // one editor tick
    void (*render)(void);                     // the editor view in place of the world
    void (*statues_draw)(void);               // the world's statues from the editor's camera
};
extern FrontendEditorHooks g_frontend_editor;
