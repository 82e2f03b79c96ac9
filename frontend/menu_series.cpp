// menu_series.cpp -- the points series pages: the series list, the standings of one series,
// and starting its next event on a grid built from the previous event's results
//
// The series records and the recording of results belong to the race; these pages read them,
// and change only the completed count ("Reset Points", saved at once) and which series is raced.
#include "frontend/menu_pages.h"

#include <GL/gl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "foundation/font/font.h"
#include "foundation/util.h"
#include "frontend/config.h"
#include "frontend/frame.h"
#include "race/race.h"
#include "race/race_reset.h"
#include "race/series.h"

#define NO_RECT                                                                                    \
    {                                                                                              \
        -1, -1, -1, -1                                                                             \
    }

static const float WIDE = 41.99667f;
static const int ROUNDS_PER_BLOCK = 8;
// The window's bottom in table units (32 page lines at 2/3 scale), less one row that may show.
static const float TABLE_BOTTOM = -32 * 1.5f - 1;
static const int EVENT_MINUTES_MAX = 1000, EVENT_LAPS_MAX = 1000;

static UiButton s_list_back = {"Back to Main Menu", NO_RECT};
static UiButton s_prev = {"Prev Page", NO_RECT}, s_next = {"Next Page", NO_RECT};
static UiButton s_entries[CHOOSER_ROWS];
static int s_list_page; // of 20 series

static UiButton s_standings_back = {"Back to Points Series List", NO_RECT};
static UiButton s_enter = {"Enter Next Event", NO_RECT};
static UiButton s_practice = {"Practice Next Event", NO_RECT};
static UiButton s_reset = {"Reset Points", NO_RECT};

static const UiRect *s_list_rows[24], *s_standings_rows[5];

// Starting slots, from the last finisher of the previous event towards its winner.
static const int GRID_SMALL[] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 0};
static const int GRID_LARGE[] = {10, 9,  11, 8,  12, 7,  13, 6,  14, 5,  15, 4,  16, 3,
                                 17, 2,  18, 1,  19, 0,  20, 21, 22, 23, 24, 25, 26, 27,
                                 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};

static Series *selected_series(void)
{
    if (g_series_selected < 0 || g_series_selected >= g_series_count) return nullptr;
    return &g_series[g_series_selected];
}

static int scoring(const SeriesEvent *e)
{
    return e->series_points[0] != 0;
}

static int clampi(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

static int points_for(const SeriesEvent *e, int position)
{
    return position >= 0 && position < SERIES_ENTRANTS ? e->series_points[position] : 0;
}

int series_totals_cmp(const void *a, const void *b)
{
    const SeriesTotal *x = (const SeriesTotal *)a, *y = (const SeriesTotal *)b;
    if (x->total != y->total) return x->total > y->total ? -1 : 1;
    if (x->last_position != y->last_position) return x->last_position < y->last_position ? -1 : 1;
    return 0;
}

// ---- the list (page 4) ----

static void fill_list(void)
{
    for (int k = 0; k < CHOOSER_ROWS; k++) {
        int i = s_list_page * CHOOSER_ROWS + k;
        s_entries[k].label = i < g_series_count ? g_series[i].title : nullptr;
    }
}

static int list_pages(void)
{
    return (g_series_count + CHOOSER_ROWS - 1) / CHOOSER_ROWS;
}

static int on_last_list_page(void)
{
    return (g_series_count - 1) / CHOOSER_ROWS == s_list_page;
}

static void page_series_list(void)
{
    UiVec2 pos, scale;
    menu_standard_frame("Points Series", &s_list_back, &pos, &scale);
    ui_advance(&pos, 0.33f, -2 * (1 + 3 * 0.125f));
    if (s_list_page > 0 && g_series_count - CHOOSER_ROWS * s_list_page >= 0)
        ui_button(&s_prev, g_menu_row == 1, pos, scale, WIDE, 0);
    else
        ui_hide(&s_prev.rect);
    ui_advance(&pos, 0, -(0.125f + 1.25f));
    for (int k = 0; k < CHOOSER_ROWS; k++) {
        if (k) ui_advance(&pos, 0, -1.25f);
        if (s_entries[k].label)
            ui_button(&s_entries[k], g_menu_row == 2 + k, pos, scale, WIDE, 0);
        else
            ui_hide(&s_entries[k].rect);
    }
    ui_advance(&pos, 0, -1.375f);
    if (!on_last_list_page())
        ui_button(&s_next, g_menu_row == 22, pos, scale, WIDE, 0);
    else
        ui_hide(&s_next.rect);
    ui_end();
}

// Rows that are hidden: "Prev Page" on the first page, empty entries, "Next Page" on the last.
static int list_row_hidden(int row)
{
    int f = g_series_count - CHOOSER_ROWS * s_list_page;
    if (row == 1) return s_list_page == 0;
    if (row >= 2 && row <= 21) return f <= CHOOSER_ROWS && row >= f + 2;
    if (row == 22) return on_last_list_page();
    return 0;
}

static void menu_keys_series_list(int key)
{
    int d = menu_key_is(MENU_KEY_UP, key) ? -1 : 1;
    menu_navigate(key, 22);
    // Every row but 0 can be hidden; 23 moves at most cross the page once each way.
    for (int guard = 0; guard < 48 && g_menu_row > 0 && list_row_hidden(g_menu_row); guard++) {
        if (g_menu_row == 22) {
            g_menu_row = 21;
            d = -1;
        } else {
            g_menu_row += d;
        }
        if (g_menu_row > 22) g_menu_row = 22;
        if (g_menu_row < 0) g_menu_row = 0;
    }
    int row = g_menu_row;
    if (row == 0) {
        if (ui_button_pressed(&s_list_back, key)) g_menu_page = PAGE_MAIN, g_menu_row = 0;
    } else if (row == 1) {
        if (!ui_button_pressed(&s_prev, key)) return;
        int p = s_list_page - 1 < list_pages() - 1 ? s_list_page - 1 : list_pages() - 1;
        s_list_page = p < 0 ? 0 : p;
        fill_list();
    } else if (row == 22) {
        if (!ui_button_pressed(&s_next, key)) return;
        int pages = list_pages();
        s_list_page = pages == 0 ? 0 : (s_list_page + 1 < pages - 1 ? s_list_page + 1 : pages - 1);
        fill_list();
    } else if (ui_button_pressed(&s_entries[row - 2], key)) {
        int index = s_list_page * CHOOSER_ROWS + row - 2;
        if (index >= g_series_count) return;
        g_series_selected = index;
        g_menu_row = 0;
        g_menu_page = PAGE_SERIES_STANDINGS;
    }
}

// ---- the standings (page 5) ----

int series_block_totals(const Series *s, int last_round, SeriesTotal *out)
{
    int entrants = s->opponents + 1;
    for (int k = 0; k < entrants; k++)
        out[k] = {k, 0, 0};
    int round = 0, i = 0;
    for (; i < s->event_count; i++) {
        const SeriesEvent *e = &s->events[i];
        if (scoring(e)) {
            if (round + 1 > last_round) break;
            round++;
            if (i < s->completed)
                for (int k = 0; k < entrants; k++) {
                    int position = e->round_position[k];
                    out[k].total += points_for(e, position);
                    out[k].last_position = position;
                }
        }
    }
    heapsort_records(out, entrants, (int)sizeof(SeriesTotal), series_totals_cmp);
    return i;
}

void series_round_cell(const Series *s, int event, int k, char *out, size_t size)
{
    const SeriesEvent *e = &s->events[event];
    int count = 0; // the motos run just before it and counted into it
    while (event - count - 1 >= 0 && !scoring(&s->events[event - count - 1]))
        count++;
    int motos[2] = {event - count, event - count + 1}; // earliest first, when there are 1 or 2
    snprintf(out, size, "-");
    if (event < s->completed) {
        int points = points_for(e, e->round_position[k]);
        if (count == 1)
            snprintf(out, size, "%d (%d-%d)", points, s->events[motos[0]].finish[k] + 1,
                     e->finish[k] + 1);
        else if (count == 2)
            snprintf(out, size, "%d (%d-%d-%d)", points, s->events[motos[0]].finish[k] + 1,
                     s->events[motos[1]].finish[k] + 1, e->finish[k] + 1);
        else
            snprintf(out, size, "%d (%d)", points, e->round_position[k] + 1);
    } else if (count == 1 && motos[0] < s->completed) {
        snprintf(out, size, "- (%d-)", s->events[motos[0]].finish[k] + 1);
    }
}

// One table: the rounds first_round .. first_round + 7 (1-based) and the totals up to its end.
// *y is the table's top in its own units from the window's top (negative downwards); rows
// below the window's bottom are not drawn, so *y then ends below BOTTOM. Returns the index of
// the event after the last one walked.
static int draw_block(const Series *s, int first_round, SeriesTotal *totals, float *y)
{
    int walked = series_block_totals(s, first_round + ROUNDS_PER_BLOCK - 1, totals);
    int rounds[ROUNDS_PER_BLOCK], n = 0, round = 0;
    for (int i = 0; i < walked; i++)
        if (scoring(&s->events[i]) && ++round >= first_round) rounds[n++] = i;

    ui_fill_rect(0, 0, 0, 0.5f, 0, 0, 57, 1);
    text_draw_centered_shadow(1, 1, 1, 1, 0, 3, "No.");
    text_draw_centered_shadow(1, 1, 1, 1, 3, 6, "Total");
    for (int i = 0; i < n; i++) {
        char text[32];
        snprintf(text, sizeof text, "Rd %d", first_round + i);
        text_draw_centered_shadow(1, 1, 1, 1, 6 + 6.0f * i, 12 + 6.0f * i, text);
    }
    for (int r = 0; r <= s->opponents; r++) {
        glTranslatef(0, -1, 0);
        if (--*y < TABLE_BOTTOM) break;
        if (r % 2 == 1) ui_fill_rect(1, 1, 1, 0.25f, 0, 0, 57, 1);
        int k = totals[r].entrant;
        char text[64];
        if (k == s->opponents) {
            text_draw_centered_shadow(0.75f, 0.75f, 1, 1, 0, 3, g_number_field.text);
        } else {
            snprintf(text, sizeof text, "%d", s->numbers[k]);
            text_draw_centered_shadow(1, 1, 1, 1, 0, 3, text);
        }
        snprintf(text, sizeof text, "%d", totals[r].total);
        text_draw_centered_shadow(1, 1, 1, 1, 3, 6, text);
        for (int i = 0; i < n; i++) {
            series_round_cell(s, rounds[i], k, text, sizeof text);
            text_draw_centered_shadow(1, 1, 1, 1, 6 + 6.0f * i, 12 + 6.0f * i, text);
        }
    }
    return walked;
}

static void page_series_standings(void)
{
    Series *s = selected_series();
    UiVec2 pos, scale;
    menu_standard_frame(s ? s->title : "", &s_standings_back, &pos, &scale);
    const float row_step = 1 + 3 * 0.125f;
    ui_advance(&pos, 0, -row_step);
    const UiColorPair &pair = g_menu_row == 1 ? UI_PAIR_GREEN_STRONG : UI_PAIR_GREEN;
    ui_label(&s_enter, pos, scale, UI_STANDARD_WIDTH, 0, pair.text, pair.box);
    ui_advance(&pos, 0, -1.375f);
    ui_button(&s_practice, g_menu_row == 2, pos, scale, UI_STANDARD_WIDTH, 0);
    ui_advance(&pos, 0, -1.375f);
    ui_button(&s_reset, g_menu_row == 3, pos, scale, UI_STANDARD_WIDTH, 0);
    if (!s) {
        ui_end();
        return;
    }
    ui_advance(&pos, 2.333334f, -2);
    ui_fill_rect(0, 0, 0, 0.5f, 0, 0, 38, 1);
    char heading[1024];
    if (s->completed < s->event_count)
        snprintf(heading, sizeof heading, "Next Event: %.900s", s->events[s->completed].name);
    else
        snprintf(heading, sizeof heading, "%.900s Final Standings", s->title);
    text_draw_centered_shadow(1, 1, 1, 1, 0, 38, heading);

    glTranslatef(0, -1, 0);
    glScalef(2.0f / 3, 2.0f / 3, 2.0f / 3);
    SeriesTotal totals[SERIES_ENTRANTS];
    float y = (pos.y - 1) * 1.5f;
    for (int first = 1; y >= TABLE_BOTTOM; first += ROUNDS_PER_BLOCK) {
        int walked = draw_block(s, first, totals, &y);
        if (walked >= s->event_count) break;
        glTranslatef(0, -1.5f, 0); // below the last row, half a line apart
        y -= 1.5f;
    }
    ui_end();
}

static void menu_keys_series_standings(int key)
{
    menu_navigate(key, 3);
    switch (g_menu_row) {
    case 0:
        if (ui_button_pressed(&s_standings_back, key))
            g_menu_page = PAGE_SERIES_LIST, g_menu_row = 0;
        break;
    case 1:
        if (!ui_button_pressed(&s_enter, key) || g_series_selected == g_series_racing) break;
        g_menu_page = -1;
        if (series_start_event()) {
            g_series_racing = g_series_selected;
            g_series_racing_event = g_series[g_series_selected].completed;
        }
        break;
    case 2:
        if (!ui_button_pressed(&s_practice, key)) break;
        g_menu_page = -1;
        series_start_event();
        break;
    default: {
        Series *s = selected_series();
        if (!ui_button_pressed(&s_reset, key) || !s) break;
        // The standings file is the record of results: rewritten now, so that a reload does
        // not bring the old results back.
        s->completed = 0;
        series_compute_round_positions(s);
        series_write_standings(s);
        break;
    }
    }
}

// ---- starting an event ----

// The grid slot for the j-th entrant placed; past the table entrant j takes slot j, so that
// fields larger than the table still fill distinct slots.
static int grid_slot(int opponents, int j)
{
    if (opponents < 15) {
        int n = (int)(sizeof GRID_SMALL / sizeof GRID_SMALL[0]);
        return j < n ? GRID_SMALL[j] : j;
    }
    int n = (int)(sizeof GRID_LARGE / sizeof GRID_LARGE[0]);
    return j < n ? GRID_LARGE[j] : j;
}

void series_build_lineup(const Series *s, int *lineup)
{
    for (int i = 0; i < RIDER_SLOTS; i++)
        lineup[i] = 0;
    int n = s->opponents;
    if (s->completed == 0) {
        for (int i = 0; i < n; i++)
            lineup[i] = LINEUP_NUMBERED + s->numbers[i];
        lineup[n] = LINEUP_LOCAL;
        return;
    }
    const SeriesEvent *p = &s->events[s->completed - 1];
    int j = 0;
    for (int i = n; i >= 0; i--) {
        for (int k = 0; k < n; k++)
            if ((p->finish[k] < n ? p->finish[k] : n) == i)
                lineup[grid_slot(n, j++)] = LINEUP_NUMBERED + s->numbers[k];
        if ((p->finish[n] < n ? p->finish[n] : n) == i) lineup[grid_slot(n, j++)] = LINEUP_LOCAL;
    }
}

int series_start_event(void)
{
    Series *s = selected_series();
    if (!s || s->completed >= s->event_count) return 0;
    const SeriesEvent *e = &s->events[s->completed];
    series_build_lineup(s, g_lineup);
    if (e->track >= 0 && e->track < g_track_choice.count) g_track_choice.current = e->track;
    net_leave_server();
    // The file's figures are clamped so that the tick count stays well inside an int.
    int minutes = clampi(e->minutes, 0, EVENT_MINUTES_MAX);
    int laps = clampi(e->laps, 0, EVENT_LAPS_MAX);
    int64_t ticks = (int64_t)((double)minutes * 60 / g_timestep);
    race_reset(g_lineup, 0, g_record_demo_choice.current, (int)ticks, laps, s->skill);
    return 1;
}

// ---- install ----

void menu_series_pages_install(void)
{
    int n = 0;
    s_list_rows[n++] = &s_list_back.rect;
    s_list_rows[n++] = &s_prev.rect;
    for (UiButton &e : s_entries) {
        e = {nullptr, NO_RECT};
        s_list_rows[n++] = &e.rect;
    }
    s_list_rows[n++] = &s_next.rect;
    s_list_rows[n] = nullptr;
    s_list_page = 0;
    fill_list();

    const UiRect *st[] = {&s_standings_back.rect, &s_enter.rect, &s_practice.rect, &s_reset.rect,
                          nullptr};
    memcpy(s_standings_rows, st, sizeof st);

    g_menu_pages[PAGE_SERIES_LIST] = {page_series_list, menu_keys_series_list, s_list_rows};
    g_menu_pages[PAGE_SERIES_STANDINGS] = {page_series_standings, menu_keys_series_standings,
                                           s_standings_rows};
}
