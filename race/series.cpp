// series.cpp -- points series: ".series" files, their "_standings", results and rounds
#include "race/series.h"

#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bike/bike.h"
#include "foundation/files/files.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"
#include "race/race.h"
#include "race/standings.h"

// Loads series definitions with their saved results, ranks the rounds and stores each newly raced
// event. series_load_all parses a definition first, because its opponent and event counts decide
// how the standings lines are read. Events complete strictly in order, so the completed count is
// also the index of the next event and of its line in the standings file. After a race,
// series_record_result turns the race order into finishing positions, raises that count,
// recomputes the rounds and rewrites the file.
enum { TEXT_MAX = 1024, STANDINGS_LINE = 8192 };

Series *g_series;
int g_series_count;
int g_series_selected;
int g_series_racing = -1;
int g_series_racing_event = -1;
const char *g_series_button_labels[SERIES_BUTTONS];

// ---- reading ----

// A text between double quotation marks, or else one word. 1 when one was read.
static int read_text(VFile *f, char (&out)[TEXT_MAX])
{
    int c;
    while ((c = vfile_peek(f)) != -1 && isspace(c))
        vfile_getc(f);
    if (c != '"') return vfile_scanf(f, "%1023s", out) == 1;
    vfile_getc(f);
    int n = 0;
    while ((c = vfile_getc(f)) != -1 && c != '"') {
        // One place is kept for the terminator. A longer quoted text fails instead of being cut.
        if (n == TEXT_MAX - 1) return 0;
        out[n++] = (char)c;
    }
    out[n] = 0;
    // Fails when the file ends before the closing mark; an empty pair of marks is a valid empty
    // text.
    return c == '"';
}

static int read_int(VFile *f, int *out)
{
    return vfile_scanf(f, " %d", out) == 1;
}

// The match is exact, including case. The track folders must be loaded before any series, since an
// event on an unknown track makes its whole series unreadable.
static int track_index_of(const char *folder)
{
    for (int i = 0; i < g_track_count; i++)
        if (strcmp(g_track_folders[i], folder) == 0) return i;
    return -1;
}

static int read_event(VFile *f, SeriesEvent *e)
{
    char name[TEXT_MAX], track[TEXT_MAX];
    if (!read_text(f, name) || !read_text(f, track)) return 0;
    e->track = track_index_of(track);
    if (e->track < 0) return 0;
    e->name = string_intern(name);
    if (!read_int(f, &e->minutes) || !read_int(f, &e->laps)) return 0;
    // Fills only the first places of the table; the others keep the zeros set by read_series, so
    // finishing there earns nothing.
    for (int i = 0; i < SERIES_FILE_POINTS; i++)
        if (!read_int(f, &e->moto_points[i])) return 0;
    for (int i = 0; i < SERIES_FILE_POINTS; i++)
        if (!read_int(f, &e->series_points[i])) return 0;
    return 1;
}

// Any word other than the two tested counts as expert.
static int skill_of(const char *word)
{
    if (strcmp(word, "Novice") == 0) return 0;
    if (strcmp(word, "Amateur") == 0) return 1;
    return 2;
}

// A failure may return with s half filled and its events allocated; series_read releases them.
static int read_series(VFile *f, Series *s)
{
    char title[TEXT_MAX], skill[TEXT_MAX];
    if (!read_text(f, title)) return 0;
    s->title = string_intern(title);
    if (vfile_scanf(f, " %d %1023s", &s->opponents, skill) != 2) return 0;
    // entrant numbers index 160-entry tables
    if (s->opponents < 0 || s->opponents > SERIES_MAX_OPPONENTS) return 0;
    s->skill = skill_of(skill);
    for (int i = 0; i < s->opponents; i++)
        if (!read_int(f, &s->numbers[i])) return 0;
    if (!read_int(f, &s->event_count)) return 0;
    // Checked before the count enters the allocation size.
    if (s->event_count < 0 || s->event_count > SERIES_MAX_EVENTS) return 0;
    s->events =
        (SeriesEvent *)xmalloc((size_t)(s->event_count ? s->event_count : 1) * sizeof(SeriesEvent));
    memset(s->events, 0, (size_t)(s->event_count ? s->event_count : 1) * sizeof(SeriesEvent));
    for (int i = 0; i < s->event_count; i++) {
        // Needed for all entries after the clearing above, because 0 would mean first place in a
        // round.
        for (int k = 0; k < SERIES_ENTRANTS; k++)
            s->events[i].round_position[k] = -1;
        if (!read_event(f, &s->events[i])) return 0;
    }
    return 1;
}

// The titles and event names are interned, so they are not freed here. Clearing the pointers makes
// a second release harmless.
static void release(Series *s)
{
    free(s->events);
    free(s->standings_name);
    s->events = nullptr;
    s->standings_name = nullptr;
}

int series_read(Series *out, const char *path, const char *data_name)
{
    // Cleared before anything can fail, so that release finds either null or an owned pointer.
    memset(out, 0, sizeof *out);
    VFile *f = vfile_open(path, "rb");
    if (!f) return 0;
    int ok = read_series(f, out);
    vfile_close(f);
    if (!ok) {
        release(out);
        return 0;
    }
    // A data name of "west.series" gives "@west.series_standings".
    std::string standings = std::string("@") + data_name + "_standings";
    out->standings_name = (char *)xmalloc(standings.size() + 1);
    memcpy(out->standings_name, standings.c_str(), standings.size() + 1);
    return 1;
}

// One standings line: N + 1 positions, each 1 .. N + 1. 1 when it was whole.
static int parse_standings_line(const char *line, Series *s, SeriesEvent *e)
{
    // With two opponents the line "2 1 3" becomes finish {1, 0, 2}: the second opponent won and
    // the player came third. A bad line may leave finish partly written, which does no harm while
    // the event is not counted as completed.
    const char *p = line;
    for (int k = 0; k <= s->opponents; k++) {
        char *end;
        long v = strtol(p, &end, 10);
        if (end == p || v < 1 || v > s->opponents + 1) return 0;
        e->finish[k] = (int)v - 1;
        p = end;
    }
    return 1;
}

void series_read_standings(Series *s)
{
    s->completed = 0;
    VFile *f = s->standings_name ? vfile_open(s->standings_name, "rb") : nullptr;
    if (f) {
        std::vector<char> line(STANDINGS_LINE);
        while (s->completed < s->event_count && vfile_gets(f, line.data(), STANDINGS_LINE)) {
            size_t len = strlen(line.data());
            if (len == STANDINGS_LINE - 1 && line[len - 1] != '\n') {
                // far longer than any valid line: skip the rest of it and stop
                break;
            }
            // Reading stops at the first bad line, because skipping it would shift later results
            // onto the wrong events. The events before it are kept.
            if (!parse_standings_line(line.data(), s, &s->events[s->completed])) break;
            s->completed++;
        }
        vfile_close(f);
    }
    // Also runs when there was no file, so the positions are reset in either case.
    series_compute_round_positions(s);
}

// ---- rounds ----

void series_compute_round_positions(Series *s)
{
    const int N = s->opponents;
    long long totals[SERIES_ENTRANTS] = {};
    for (int i = 0; i < s->event_count; i++)
        for (int k = 0; k < SERIES_ENTRANTS; k++)
            s->events[i].round_position[k] = -1;
    for (int i = 0; i < s->completed; i++) {
        SeriesEvent *e = &s->events[i];
        for (int k = 0; k <= N; k++)
            totals[k] += e->moto_points[e->finish[k]];
        // Totals carry over to the next event until one ends the round.
        if (e->series_points[0] == 0) continue;
        for (int place = 0; place <= N; place++) {
            int best = -1;
            for (int k = 0; k <= N; k++) {
                if (e->round_position[k] != -1) continue;
                // Equal totals go to whoever finished better in the event that ends the round. If
                // two entrants score 25 and 22, then 22 and 25, both have 47 and the winner of the
                // second event is placed first.
                if (best == -1 || totals[k] > totals[best] ||
                    (totals[k] == totals[best] && e->finish[k] < e->finish[best]))
                    best = k;
            }
            e->round_position[best] = place;
            // This also starts the next round: every entrant 0..N gets placed, so all go on from
            // the same value, and an equal offset does not alter their order.
            totals[best] = -1000000;
        }
    }
}

// ---- writing ----

int series_write_standings(const Series *s)
{
    // Opening for writing empties the file, so all completed events are written again, not just
    // the newest.
    VFile *f = vfile_open(s->standings_name, "wb");
    if (!f) {
        msg_print("Can't write %s\n", s->standings_name);
        return 0;
    }
    for (int i = 0; i < s->completed; i++) {
        // Positions are stored counting from 1, the form parse_standings_line expects: finish {1,
        // 0, 2} is written as "2 1 3 ".
        for (int k = 0; k <= s->opponents; k++)
            vfile_printf(f, "%d ", s->events[i].finish[k] + 1);
        vfile_puts(f, "\n");
    }
    return vfile_close(f);
}

// ---- loading ----

static int ends_with(const char *s, const char *suffix)
{
    // The length test comes first, as a shorter name would put the pointer before its start.
    size_t n = strlen(s), m = strlen(suffix);
    return n >= m && strcmp(s + n - m, suffix) == 0;
}

void series_free_all(void)
{
    for (int i = 0; i < g_series_count; i++)
        release(&g_series[i]);
    free(g_series);
    g_series = nullptr;
    g_series_count = 0;
    g_series_selected = 0;
    g_series_racing = g_series_racing_event = -1;
    // Otherwise a later load with fewer series would leave old titles on the remaining buttons.
    for (const char *&label : g_series_button_labels)
        label = nullptr;
}

void series_load_all(void)
{
    series_free_all();
    std::vector<Series> list;
    char **names = files_list_names();
    for (int i = 0; names && names[i]; i++) {
        if (!ends_with(names[i], ".series")) continue;
        std::string path = std::string("@") + names[i];
        Series s;
        if (!series_read(&s, path.c_str(), names[i])) {
            if (g_verbosity) vokl_log("series %s could not be read\n", names[i]);
            continue;
        }
        if (g_verbosity) {
            vokl_log("series %s (%s)\n", names[i], s.title);
            for (int k = 0; k < s.event_count; k++)
                vokl_log("  event %s (%s)\n", g_track_folders[s.events[k].track], s.events[k].name);
        }
        series_read_standings(&s);
        // A plain copy: the events and standings name now belong to the list entry, and the memcpy
        // below hands them to g_series. Nothing may release s or the entries in between.
        list.push_back(s);
    }
    g_series_count = (int)list.size();
    if (g_series_count) {
        g_series = (Series *)xmalloc(list.size() * sizeof(Series));
        memcpy(g_series, list.data(), list.size() * sizeof(Series));
    }
    for (int i = 0; i < SERIES_BUTTONS && i < g_series_count; i++)
        g_series_button_labels[i] = g_series[i].title;
}

// ---- results ----

// The first unplaced opponent whose roster number, as "%d", is the bike's number text.
static int opponent_of(const Series *s, const Bike *bike, const int *placed)
{
    // Skipping placed entrants keeps robots with the same number apart: with roster numbers 7, 12,
    // 7 the first bike numbered 7 is entrant 0 and the next is entrant 2.
    const char *number = bike_get_number(bike);
    for (int k = 0; k < s->opponents; k++) {
        char text[16];
        snprintf(text, sizeof text, "%d", s->numbers[k]);
        if (!placed[k] && strcmp(text, number) == 0) return k;
    }
    return -1;
}

void series_record_result(void)
{
    // Taken and cleared before any early return, so a second call for the same race records
    // nothing.
    int which = g_series_racing, event = g_series_racing_event;
    g_series_racing = g_series_racing_event = -1;
    if (which < 0 || which >= g_series_count) return;
    Series *s = &g_series[which];
    // Only the next event in order may be recorded; anything else would leave a gap or overwrite
    // an earlier result.
    if (event != s->completed || event >= s->event_count) return;

    const StandingEntry *order = g_results_final ? g_final_standings : g_standings;
    int count = g_results_final ? g_final_standing_count : g_standing_count;
    SeriesEvent *e = &s->events[event];
    int placed[SERIES_ENTRANTS] = {};
    // Everyone starts in last place, which stands for opponents missing from the order and for a
    // player without a valid finish.
    for (int k = 0; k <= s->opponents; k++)
        e->finish[k] = s->opponents;
    // Advances only for recorded entrants, so a bike that is passed over leaves no gap and those
    // behind it move up.
    int counter = 0;
    for (int i = 0; i < count; i++) {
        const Bike *bike = g_bikes[order[i].slot];
        if (!bike) continue;
        int kind = g_bike_kinds[order[i].slot];
        if (kind == RIDER_LOCAL) {
            // In the live standings the player must have finished with no course-cut ticks to be
            // placed; the final standings are taken as they are.
            if (g_results_final || (bike->finished && race_course_cut_ticks(bike) == 0))
                e->finish[s->opponents] = counter++;
        } else if (kind == RIDER_ROBOT) {
            int k = opponent_of(s, bike, placed);
            if (k >= 0) {
                placed[k] = 1;
                e->finish[k] = counter++;
            }
        }
    }
    // Raised before the next two calls, since both handle only events below this count.
    s->completed++;
    series_compute_round_positions(s);
    series_write_standings(s);
}
