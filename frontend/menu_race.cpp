// menu_race.cpp -- the pages races start from: New Race, Time Trial, Playback Race, and the
// paged list chooser that long choices open
#include "frontend/menu_pages.h"

#include <stdint.h>
#include <string.h>

#include <string>

#include "foundation/files/vfile.h"
#include "foundation/util.h"
#include "frontend/cmdline.h"
#include "frontend/config.h"
#include "frontend/frame.h"
#include "race/demo.h"
#include "race/net_client.h"
#include "race/net_state.h"
#include "race/net_udp.h"
#include "race/race.h"
#include "race/race_reset.h"

// Starts races from the menu: a new race, a time trial or a demo, with a shared 20-entry pager for
// demos and long choices. Painters lay out the rows and store their rectangles, and the key
// handlers first move g_menu_row and then act on the row it lands on, so painter, handler and
// hover list must number the rows alike. A start closes the menu, leaves any race server and then
// calls race_reset. The chooser keeps one shared record of who opened it and hands the picked
// index to a callback once the old page is open again.
#define NO_RECT                                                                                    \
    {                                                                                              \
        -1, -1, -1, -1                                                                             \
    }

static UiButton s_back = {"Back to Main Menu", NO_RECT};
static UiButton s_start = {"Start", NO_RECT};
static UiButton s_tt_back = {"Back to Main Menu", NO_RECT};
static UiButton s_tt_start = {"Start", NO_RECT};
static UiButton s_pb_back = {"Back to Main Menu", NO_RECT};
static UiButton s_pb_prev = {"Prev Page", NO_RECT}, s_pb_next = {"Next Page", NO_RECT};
static UiButton s_pb_entries[CHOOSER_ROWS];
// Zero-based page of the demo list. It outlives closing the page, so Playback Race reopens where
// it was left, while the chooser restarts at page 0.
static int s_playback_page;

static UiButton s_ch_cancel = {"Cancel", NO_RECT};
static UiButton s_ch_prev = {"Prev Page", NO_RECT}, s_ch_next = {"Next Page", NO_RECT};
static UiButton s_ch_entries[CHOOSER_ROWS];
// There is one record for all choosers, so only one can be open at a time; opening another
// replaces the choice, the callback and the page to return to.
static struct {
    const char *title;
    UiChoice *choice;
    void (*pick)(int index);
    int return_page;
    int page; // of 20 entries
} s_chooser;

// Sizes include the closing null: 7 + 40 gates + 1 = 48, 5 + 1 = 6, 3 + 20 + 1 + 1 = 25 and 2 + 20
// + 1 + 1 = 24. A new row needs its array enlarged as well.
static const UiRect *s_new_race_rows[48], *s_time_trial_rows[6], *s_playback_rows[25],
    *s_chooser_rows[24];

// ---- leaving a race server ----

void net_leave_server(void)
{
    // Offline, with the socket at -1, no packet is sent and only the client reset runs, so race
    // starts can call this unconditionally.
    if (g_net_socket != -1) {
        // Nine bytes: the type 15, then slot and session as 32-bit values, lowest byte first. Slot
        // 3 becomes 3, 0, 0, 0 in bytes 1 to 4, whatever the byte order of the machine.
        uint8_t packet[9] = {15};
        uint32_t slot = (uint32_t)g_net_slot, session = (uint32_t)g_net_session;
        for (int i = 0; i < 4; i++) {
            packet[1 + i] = (uint8_t)(slot >> (8 * i));
            packet[5 + i] = (uint8_t)(session >> (8 * i));
        }
        if (net_udp_send(g_net_socket, packet, 9, &g_net_server_addr) < 0 && g_net_error)
            msg_print("sendto error (%.100s)", g_net_error);
        else
            msg_print("Disconnecting\n");
        // The socket is closed whether or not the send worked, and no answer is awaited. The -1
        // marks it as gone before the client reset runs.
        net_udp_close(g_net_socket);
        g_net_socket = -1;
    }
    net_client_reset();
}

// ---- demos that do not play ----

void demo_report_unplayable(const char *path)
{
    // Opening the file again tells the two failures apart: if it opens, its contents were the
    // problem. A null path counts as one that can't be opened.
    VFile *f = path ? vfile_open(path, "rb") : nullptr;
    if (f)
        msg_print("Can't read demo %.100s: not a recorded race", path);
    else
        msg_print("Can't open demo %.100s", path ? path : "");
    vfile_close(f);
}

// ---- the list chooser (page 2) ----

static void fill_entries(UiButton *entries, const char *const *names, int count, int page)
{
    // All 20 slots are rewritten, so labels of the previous page can't linger. With 45 names, page
    // 2 covers indices 40 to 59: slots 0 to 4 get names and slots 5 to 19 get null, which marks
    // them empty for drawing and navigation. The labels point at the caller's strings, which must
    // stay valid while shown.
    for (int k = 0; k < CHOOSER_ROWS; k++) {
        int i = page * CHOOSER_ROWS + k;
        entries[k].label = i < count ? names[i] : nullptr;
    }
}

static int page_count(int count)
{
    // Rounds up: 45 entries give 64 / 20 = 3 pages, 40 give 59 / 20 = 2, and 0 give 0.
    return (count + CHOOSER_ROWS - 1) / CHOOSER_ROWS;
}

static int prev_page(int page, int count)
{
    int last = page_count(count) - 1;
    // Also brings back a page that lies past the end: from page 5 with 45 entries, the smaller of
    // 4 and 2 is 2. An empty list has last = -1, which the final test turns into 0.
    int p = page - 1 < last ? page - 1 : last;
    return p < 0 ? 0 : p;
}

static int next_page(int page, int count)
{
    int pages = page_count(count);
    // Without this an empty list would give page -1, and fill_entries would index from -20.
    if (pages == 0) return 0;
    return page + 1 < pages - 1 ? page + 1 : pages - 1;
}

void chooser_open(const char *title, UiChoice *choice, void (*pick)(int index))
{
    s_chooser.title = title;
    s_chooser.choice = choice;
    s_chooser.pick = pick;
    // Must be saved before g_menu_page changes below, or Cancel and a pick would return to the
    // chooser itself.
    s_chooser.return_page = g_menu_page;
    s_chooser.page = 0;
    g_menu_row = 0;
    // Only the names pointer is kept, in the labels here and through choice for later pages, so
    // the choice must stay alive until the chooser closes.
    fill_entries(s_ch_entries, choice->names, choice->count, 0);
    g_menu_page = PAGE_CHOOSER;
}

void chooser_on_select(int index)
{
    // The chooser computes the index from page and row, which can run past the count on a
    // part-filled page, so it is checked before being stored.
    if (s_chooser.choice && index >= 0 && index < s_chooser.choice->count)
        s_chooser.choice->current = index;
}

void menu_on_bike_chosen(int index)
{
    // Picking the bike already chosen ends here too, so the skin list is not rebuilt and the rider
    // info is not marked dirty for nothing.
    if (index == g_bike_choice.current || index < 0 || index >= g_bike_choice.count) return;
    g_bike_choice.current = index;
    skin_list_build_bike();
    g_rider_info_dirty = 1;
}

// A paged list: 20 toggles 1.25 apart, the empty ones hidden, with Prev and Next around them.
static void draw_paged(UiButton *prev, UiButton *entries, UiButton *next, int first_row,
                       UiVec2 *pos, UiVec2 scale)
{
    // Rows run from first_row for Prev, through the 20 entries, to first_row + 21 for Next: 1, 2
    // to 21 and 22 in the chooser, 2, 3 to 22 and 23 on the playback page. The key handlers rely
    // on these numbers.
    ui_button(prev, g_menu_row == first_row, *pos, scale, 41.99667f, 0);
    ui_advance(pos, 0, -(0.125f + 1.25f));
    for (int k = 0; k < CHOOSER_ROWS; k++) {
        // The position advances for empty entries too, so Next stays in place on a short last
        // page.
        if (k) ui_advance(pos, 0, -1.25f);
        if (entries[k].label)
            ui_toggle(&entries[k], g_menu_row == first_row + 1 + k, *pos, scale, 41.99667f, 0, k);
        else
            ui_hide(&entries[k].rect);
    }
    ui_advance(pos, 0, -1.375f);
    ui_button(next, g_menu_row == first_row + 1 + CHOOSER_ROWS, *pos, scale, 41.99667f, 0);
}

// Navigation that skips the empty entries of a paged list in the direction of travel.
static void navigate_paged(int key, const UiButton *entries, int first_entry_row, int last)
{
    int before = g_menu_row;
    menu_navigate(key, last);
    // The direction comes from whether the row really moved, so a key that leaves the highlight
    // alone never skips. With five chooser entries in rows 2 to 6, "down" from row 6 lands on 7
    // and runs on to Next at 22; "up" from 22 runs back to 6.
    int step = g_menu_row > before ? 1 : (g_menu_row < before ? -1 : 0);
    while (step && g_menu_row >= first_entry_row && g_menu_row < first_entry_row + CHOOSER_ROWS &&
           !entries[g_menu_row - first_entry_row].label) {
        g_menu_row += step;
        if (g_menu_row < 0 || g_menu_row > last) break;
    }
    if (g_menu_row > last) g_menu_row = last;
    if (g_menu_row < 0) g_menu_row = 0;
}

static void page_chooser(void)
{
    UiVec2 pos, scale;
    menu_standard_frame(s_chooser.title ? s_chooser.title : "", &s_ch_cancel, &pos, &scale);
    ui_advance(&pos, 0.33f, -2 * (1 + 3 * 0.125f));
    draw_paged(&s_ch_prev, s_ch_entries, &s_ch_next, 1, &pos, scale);
    ui_end();
}

static void menu_keys_chooser(int key)
{
    navigate_paged(key, s_ch_entries, 2, 22);
    int row = g_menu_row;
    UiChoice *c = s_chooser.choice;
    if (row == 0) {
        if (ui_button_pressed(&s_ch_cancel, key)) {
            g_menu_page = s_chooser.return_page;
            g_menu_row = 0;
        }
    } else if (row == 1 || row == 22) {
        if (!ui_button_pressed(row == 1 ? &s_ch_prev : &s_ch_next, key) || !c) return;
        // Prev and Next leave the highlight on themselves, so repeated presses keep paging.
        s_chooser.page =
            row == 1 ? prev_page(s_chooser.page, c->count) : next_page(s_chooser.page, c->count);
        fill_entries(s_ch_entries, c->names, c->count, s_chooser.page);
    } else if (ui_button_pressed(&s_ch_entries[row - 2], key)) {
        // The menu state is restored before the callback, which may therefore open a page of its
        // own without being overridden. The saved row still gives the index: page 2, row 5 is 2 *
        // 20 + 5 - 2 = 43.
        g_menu_row = 0;
        g_menu_page = s_chooser.return_page;
        if (s_chooser.pick) s_chooser.pick(s_chooser.page * CHOOSER_ROWS + row - 2);
    }
}

// ---- New Race (page 1) ----

static void green_start(UiButton *start, int highlighted, UiVec2 pos, UiVec2 scale)
{
    const UiColorPair &pair = highlighted ? UI_PAIR_GREEN_STRONG : UI_PAIR_GREEN;
    // Drawn as a label to get its own colours; ui_label still stores the rectangle in the button,
    // which hovering and the press test read.
    ui_label(start, pos, scale, UI_STANDARD_WIDTH, 0, pair.text, pair.box);
}

static void page_new_race(void)
{
    UiVec2 pos, scale;
    menu_standard_frame("New Race", &s_back, &pos, &scale);
    const float row_step = 1 + 3 * 0.125f;
    ui_advance(&pos, 0, -row_step);
    green_start(&s_start, g_menu_row == 1, pos, scale);
    ui_advance(&pos, 15.5f, row_step + 1.375f); // the second column starts level with row 0
    UiChoice *choices[3] = {&g_track_choice, &g_record_demo_choice, &g_skill_choice};
    for (int i = 0; i < 3; i++) {
        ui_advance(&pos, 0, -1.375f);
        ui_choice(choices[i], g_menu_row == 2 + i, pos, scale, 27.166668f, 0, 0.375f);
    }
    ui_advance(&pos, 0, -1.375f);
    ui_slider(&g_minutes_slider, g_menu_row == 5, pos, scale, 27.166668f, 0, 0.375f);
    ui_advance(&pos, 0, -1.375f);
    ui_slider(&g_laps_slider, g_menu_row == 6, pos, scale, 27.166668f, 0, 0.375f);
    ui_end();
    // The gates use a second screen of 42 lines, giving smaller rows than the 32-line standard
    // frame, so the first screen is closed before this one begins.
    ui_begin_screen(42, 4.6666665f, -13.5f, &pos, &scale);
    for (int g = 0; g < GATE_SLOTS; g++) {
        // Gate 20 starts the right-hand column: 28 units across and 20 * 1.375 = 27.5 back up,
        // level with gate 0 after the next step down.
        if (g == 20) ui_advance(&pos, 28, 27.5f);
        ui_advance(&pos, 0, -1.375f);
        ui_choice(&g_gate_choices[g], g_menu_row == 7 + g, pos, scale, 18.666666f, 0, 0.33f);
    }
    ui_end();
}

static int opens_chooser(int key)
{
    return menu_key_is(MENU_KEY_ENTER, key) || menu_key_is(MENU_KEY_KEYPAD_ENTER, key) ||
           key == UI_KEY_SPACE || menu_key_is(MENU_KEY_CURSOR_LEFT, key);
}

// The "Track" row of New Race and Time Trial: a press opens the chooser, other keys step it.
static void track_row(int key)
{
    if (opens_chooser(key))
        chooser_open("Choose Track", &g_track_choice, chooser_on_select);
    else
        ui_choice_input(&g_track_choice, key);
}

// A page's back row: pressed, the main menu opens.
static void back_row(const UiButton *back, int key)
{
    if (!ui_button_pressed(back, key)) return;
    g_menu_page = PAGE_MAIN;
    g_menu_row = 0;
}

static void start_new_race(void)
{
    g_menu_page = -1;
    // The lineup has 160 slots but the page sets only the gates; the rest are zeroed so that no
    // entrant of an earlier race remains.
    for (int i = 0; i < 160; i++)
        g_lineup[i] = i < GATE_SLOTS ? g_gate_choices[i].current : 0;
    net_leave_server();
    // Minutes become ticks: at 1/128 s a tick, 5 minutes are 60 * 5 * 128 = 38400.
    int time_limit = (int)(60 * g_minutes_slider.value / g_timestep);
    race_reset(g_lineup, 0, g_record_demo_choice.current, time_limit, (int)g_laps_slider.value,
               g_skill_choice.current);
    // Runs after race_reset was given the unrotated lineup, so the rotation is meant for the next
    // start. Since each start rebuilds g_lineup from the gate choices, it must be written back to
    // them to last. A rotation of 1 moves gate 0's entry to gate 1.
    if (g_rotate_lineup) {
        int rotated[160];
        for (int i = 0; i < 160; i++)
            rotated[(unsigned)(i + g_rotate_lineup) % 160u] = g_lineup[i];
        memcpy(g_lineup, rotated, sizeof rotated);
        for (int g = 0; g < GATE_SLOTS; g++)
            g_gate_choices[g].current = g_lineup[g];
    }
}

static void menu_keys_new_race(int key)
{
    // 46 is the last gate row, 7 + 39. The clamp to 0..46 keeps row - 7 within the gate choices in
    // the default case.
    menu_navigate(key, 46);
    int row = g_menu_row;
    switch (row) {
    case 0:
        back_row(&s_back, key);
        break;
    case 1:
        if (ui_button_pressed(&s_start, key)) start_new_race();
        break;
    case 2:
        track_row(key);
        break;
    case 3:
        ui_choice_input(&g_record_demo_choice, key);
        break;
    case 4:
        ui_choice_input(&g_skill_choice, key);
        break;
    case 5:
        ui_slider_input(&g_minutes_slider, key);
        break;
    case 6:
        ui_slider_input(&g_laps_slider, key);
        break;
    default:
        ui_choice_input(&g_gate_choices[row - 7], key);
        break;
    }
}

// ---- Time Trial (page 6) ----

static void page_time_trial(void)
{
    UiVec2 pos, scale;
    menu_standard_frame("Time Trial", &s_tt_back, &pos, &scale);
    const float row_step = 1 + 3 * 0.125f;
    ui_advance(&pos, 0, -row_step);
    green_start(&s_tt_start, g_menu_row == 1, pos, scale);
    ui_advance(&pos, 0.33f, -row_step);
    ui_choice(&g_track_choice, g_menu_row == 2, pos, scale, 41.99667f, 0, 0.4f);
    ui_advance(&pos, 0, -row_step);
    ui_slider(&g_ghost_fade_slider, g_menu_row == 3, pos, scale, 41.99667f, 0, 0.4f);
    ui_advance(&pos, 0, -row_step);
    ui_choice(&g_time_trial_abort_choice, g_menu_row == 4, pos, scale, 41.99667f, 0, 0.4f);
    ui_end();
}

static void menu_keys_time_trial(int key)
{
    menu_navigate(key, 4);
    switch (g_menu_row) {
    case 0:
        back_row(&s_tt_back, key);
        break;
    case 1:
        if (!ui_button_pressed(&s_tt_start, key)) break;
        g_menu_page = -1;
        net_leave_server();
        // No lineup, no demo playback, no recording, a time limit of 0 and 1000 laps; of the
        // menu's settings only the skill is passed as an argument.
        race_reset(nullptr, 0, 0, 0, 1000, g_skill_choice.current);
        break;
    case 2:
        track_row(key);
        break;
    case 3:
        ui_slider_input(&g_ghost_fade_slider, key);
        break;
    default:
        ui_choice_input(&g_time_trial_abort_choice, key);
        break;
    }
}

// ---- Playback Race (page 3) ----

static void page_playback(void)
{
    UiVec2 pos, scale;
    menu_standard_frame("Playback Race", &s_pb_back, &pos, &scale);
    ui_advance(&pos, 21.993334f, 0);
    ui_choice(&g_playback_mode_choice, g_menu_row == 1, pos, scale, 20.333334f, 0, 0.5f);
    // Undoes the shift to the mode choice, which shares the back button's line, and leaves the
    // list 0.33 in from the left, as in the chooser.
    ui_advance(&pos, -21.993334f + 0.33f, -2 * (1 + 3 * 0.125f));
    draw_paged(&s_pb_prev, s_pb_entries, &s_pb_next, 2, &pos, scale);
    ui_end();
}

static void play_demo(int index)
{
    // Plain playback keeps this all-zero lineup and never records; only "Race Against" adds an
    // entrant and reads the recording choice.
    for (int &kind : g_lineup)
        kind = 0;
    std::string path = std::string(g_demo_files[index]);
    int record = 0;
    if (g_playback_mode_choice.current == 1) { // "Race Against"
        int slot = 0;
        // The player takes the first gate set to 1 on the New Race page: with gates 5 and 9 set,
        // slot 5. If there is none, slot 0 is used.
        for (int g = 0; g < GATE_SLOTS; g++)
            if (g_gate_choices[g].current == 1) {
                slot = g;
                break;
            }
        g_lineup[slot] = 1;
        record = g_record_demo_choice.current;
        // racing the recording target: told so whatever "Record Demo" says, never recorded
        if (path == "@demos/default.vldemo") {
            msg_print("Can't record and play from same file - recording disabled");
            record = 0;
        }
    }
    // demo_play_start takes no path, so the global must be set before the trial start below and
    // stay set until race_reset has returned.
    g_demo_play_path = string_intern(path.c_str());
    // the race reset falls back to the menu's track when the demo does not play: say why
    if (demo_play_start())
        demo_play_close();
    else
        demo_report_unplayable(g_demo_play_path);
    g_menu_page = -1;
    net_leave_server();
    race_reset(g_lineup, 1, record, 0, 10, g_skill_choice.current);
    // Cleared so that the path applies to this start alone and does not carry over to a later
    // race.
    g_demo_play_path = nullptr;
}

static void menu_keys_playback(int key)
{
    navigate_paged(key, s_pb_entries, 3, 23);
    int row = g_menu_row;
    if (row == 0) {
        back_row(&s_pb_back, key);
    } else if (row == 1) {
        ui_choice_input(&g_playback_mode_choice, key);
    } else if (row == 2 || row == 23) {
        if (!ui_button_pressed(row == 2 ? &s_pb_prev : &s_pb_next, key)) return;
        s_playback_page = row == 2 ? prev_page(s_playback_page, g_demo_count)
                                   : next_page(s_playback_page, g_demo_count);
        fill_entries(s_pb_entries, g_demo_names, g_demo_count, s_playback_page);
    } else if (ui_button_pressed(&s_pb_entries[row - 3], key)) {
        int index = s_playback_page * CHOOSER_ROWS + row - 3;
        // A part-filled page has rows past the last demo, so the index is checked before play_demo
        // reads g_demo_files with it.
        if (index < g_demo_count) play_demo(index);
    }
}

// ---- install ----

void menu_race_pages_install(void)
{
    // Hovering stores the position in this list as g_menu_row, so the order must match the row
    // numbers in page_new_race and menu_keys_new_race.
    int n = 0;
    s_new_race_rows[n++] = &s_back.rect;
    s_new_race_rows[n++] = &s_start.rect;
    s_new_race_rows[n++] = &g_track_choice.rect;
    s_new_race_rows[n++] = &g_record_demo_choice.rect;
    s_new_race_rows[n++] = &g_skill_choice.rect;
    s_new_race_rows[n++] = &g_minutes_slider.rect;
    s_new_race_rows[n++] = &g_laps_slider.rect;
    for (int g = 0; g < GATE_SLOTS; g++)
        s_new_race_rows[n++] = &g_gate_choices[g].rect;
    s_new_race_rows[n] = nullptr;

    const UiRect *tt[] = {&s_tt_back.rect,
                          &s_tt_start.rect,
                          &g_track_choice.rect,
                          &g_ghost_fade_slider.rect,
                          &g_time_trial_abort_choice.rect,
                          nullptr};
    memcpy(s_time_trial_rows, tt, sizeof tt);

    n = 0;
    s_playback_rows[n++] = &s_pb_back.rect;
    s_playback_rows[n++] = &g_playback_mode_choice.rect;
    s_playback_rows[n++] = &s_pb_prev.rect;
    for (UiButton &e : s_pb_entries)
        s_playback_rows[n++] = &e.rect;
    s_playback_rows[n++] = &s_pb_next.rect;
    s_playback_rows[n] = nullptr;

    n = 0;
    s_chooser_rows[n++] = &s_ch_cancel.rect;
    s_chooser_rows[n++] = &s_ch_prev.rect;
    for (UiButton &e : s_ch_entries)
        s_chooser_rows[n++] = &e.rect;
    s_chooser_rows[n++] = &s_ch_next.rect;
    s_chooser_rows[n] = nullptr;

    // Clears every entry's label and rectangle; this has to come before the fill below, which
    // would otherwise lose its labels.
    for (UiButton *list : {s_pb_entries, s_ch_entries})
        for (int k = 0; k < CHOOSER_ROWS; k++)
            list[k] = {nullptr, NO_RECT};
    // The first demo page is filled here and not on opening, so the demo scan must have set
    // g_demo_names and g_demo_count before the install.
    fill_entries(s_pb_entries, g_demo_names, g_demo_count, 0);

    g_menu_pages[PAGE_NEW_RACE] = {page_new_race, menu_keys_new_race, s_new_race_rows};
    g_menu_pages[PAGE_TIME_TRIAL] = {page_time_trial, menu_keys_time_trial, s_time_trial_rows};
    g_menu_pages[PAGE_PLAYBACK] = {page_playback, menu_keys_playback, s_playback_rows};
    g_menu_pages[PAGE_CHOOSER] = {page_chooser, menu_keys_chooser, s_chooser_rows};
}
