// menu_pages.h -- the menu pages: the page table, drawing, key dispatch, hover and the pages
//
// One page at most is open (g_menu_page, frontend/frame.h). Each page has a painter, a key
// handler and the list of its rows' rectangles for hovering; the rectangles are those the
// widgets stored when they were last drawn. Pages that are not built yet draw nothing and
// take no keys.
#pragma once

#include <stddef.h>

#include "foundation/ui/ui.h"

enum {
    MENU_PAGES = 19, // page numbers 0..18
    PAGE_MAIN = 0,
    PAGE_NEW_RACE = 1,
    PAGE_CHOOSER = 2,
    PAGE_PLAYBACK = 3,
    PAGE_SERIES_LIST = 4,
    PAGE_SERIES_STANDINGS = 5,
    PAGE_TIME_TRIAL = 6,
    PAGE_BIKE_SETUP = 7,
    PAGE_SUSPENSION = 8,
    PAGE_STABILITY = 9,
    PAGE_CONTROLS = 10,
    PAGE_GRAPHICS_SOUND = 11,
    PAGE_ADVANCED_GRAPHICS = 12,
    PAGE_MULTIPLAYER = 13,
    PAGE_CONSOLE = 16,
    PAGE_QUIT = 18,
    CHOOSER_ROWS = 20, // entries a chooser or playback page shows at once
};

// One page of the table: painter, key handler, hover rows (null-terminated), null when the
// page is not there.
struct MenuPage {
    void (*paint)(void);
    void (*keys)(int key);
    const UiRect *const *rows;
};
extern MenuPage g_menu_pages[MENU_PAGES];

// Draws the open page (nothing for -1 or a page that is not there).
void menu_draw_page(void);
// One key press for the open page; nothing while g_menu_key_block is set.
void menu_handle_key(int key);
// The row under the mouse becomes the highlighted one when the mouse moved.
void menu_hover_mouse(void);
// The translucent backdrop and the version stamp every page draws first.
void menu_backdrop(void);
// One blended quad in (r, g, b, a) over the whole view, under a page's widgets.
void menu_shade_view(float r, float g, float b, float a);

// The standard frame: backdrop, a 32-line screen, the title, the back button as row 0. The
// layout position comes back in *pos / *scale; close with ui_end.
void menu_standard_frame(const char *title, UiButton *back, UiVec2 *pos, UiVec2 *scale);
// Row navigation: "down" adds one, "up" takes one, clamped to 0..last.
void menu_navigate(int key, int last);
// 1 when key is the named menu key.
int menu_key_is(int index, int key);

// Leaving a race server: the disconnect packet when connected, then the client reset.
void net_leave_server(void);

// Says in the message ring and the log why the demo at path (a data name or a path) does not
// play: it cannot be opened, or it opens but is no recorded race.
void demo_report_unplayable(const char *path);

// The list chooser over a choice's names: opens page 2, picks back into `pick`.
void chooser_open(const char *title, UiChoice *choice, void (*pick)(int index));
void chooser_on_select(int index);
void menu_on_bike_chosen(int index);

// Points series: the standings order (total descending, then the last event position
// ascending) of the records the standings page sorts.
int series_totals_cmp(const void *a, const void *b);
struct Series;
// An entrant's place in one standings table.
struct SeriesTotal {
    int entrant;       // 0 .. N - 1 the opponents, N the player
    int total;         // series points
    int last_position; // event position in the last scoring event counted, 0 before any
};
// The N + 1 totals over the rounds 1 .. last_round, sorted; returns the index of the event
// after the last one walked (the event count when every event was).
int series_block_totals(const Series *series, int last_round, SeriesTotal *out);
// One entrant's cell for the scoring event at index event: "-", "%d (%d)", "%d (%d-%d)",
// "%d (%d-%d-%d)" or "- (%d-)".
void series_round_cell(const Series *series, int event, int entrant, char *out, size_t size);
// The grid of the selected series' next event into lineup (RIDER_SLOTS requests): the first
// event in opponent order with the player last, later ones from the last finisher of the
// previous event to its winner.
void series_build_lineup(const Series *series, int *lineup);
// Starts the selected series' next event: 1 when one was started, 0 when none is left.
int series_start_event(void);

// Controls: the text a binding row shows ("<<PRESS A KEY>>" while captured, its key, its axis
// with "(Negative)" / "(Positive)", or "None"), and the start of a capture for a binding.
struct InputBinding;
void menu_binding_text(const InputBinding *binding, char *out, size_t size);
void menu_binding_row(InputBinding *binding, int highlighted, UiVec2 pos, UiVec2 scale, float width,
                      float align, float label_fraction);
void controls_start_capture(InputBinding *binding);

// Multiplayer: the server history entry shown (-1 = not browsing), and the history keys
// ("page up" older, "page down" newer) of the "Server" row.
extern int g_server_history_cursor;
void menu_server_history_browse(int key);

// Demo list (start-up's scan).
extern const char **g_demo_files;
extern const char **g_demo_names;
extern int g_demo_count;

// Fills the page table with the pages built here and the main loop's menu hooks.
void menu_install(void);
