// series.h -- points series: the ".series" definitions, their "_standings" and round positions
//
// A series is a fixed list of events (motos) on given tracks against given roster robots.
// Entrants are numbered 0 .. N - 1 for the opponents and N for the player. Each event's
// finishing order gives moto points; an event whose first series-points value is not 0 ends a
// round, whose order (by the moto points since the previous round) gives series points. The
// definitions are read once at start-up; only the completed count and the positions change,
// and every change is written to the standings file at once.
#pragma once

enum {
    SERIES_ENTRANTS = 160, // per-entrant tables; at most 159 opponents and the player
    SERIES_MAX_OPPONENTS = 159,
    SERIES_FILE_POINTS = 40, // points a file gives per table; the rest are 0
    SERIES_MAX_EVENTS = 1000,
    SERIES_BUTTONS = 20, // series listed per page of the Points Series menu
};

struct SeriesEvent {
    const char *name; // interned
    int track;        // index into g_track_folders
    int minutes;      // time limit, 0 = laps only
    int laps;
    int moto_points[SERIES_ENTRANTS];    // by finishing position
    int series_points[SERIES_ENTRANTS];  // by round position
    int finish[SERIES_ENTRANTS];         // finishing position (0-based) per entrant, once run
    int round_position[SERIES_ENTRANTS]; // per entrant, -1 unless this event ended a round
};

struct Series {
    const char *title;            // interned
    char *standings_name;         // "@" + the series' data name + "_standings" (owned)
    int event_count;              // 0 .. SERIES_MAX_EVENTS
    SeriesEvent *events;          // event_count records (owned)
    int completed;                // events run and recorded
    int skill;                    // lines file of its robots: 0 novice, 1 amateur, 2 expert
    int opponents;                // N, 0 .. SERIES_MAX_OPPONENTS
    int numbers[SERIES_ENTRANTS]; // opponents' roster numbers
};

extern Series *g_series; // g_series_count records, in the order of their data names
extern int g_series_count;
extern int g_series_selected;     // the series the menus show
extern int g_series_racing;       // the series whose event is being raced, -1 none
extern int g_series_racing_event; // that event, -1 none
// The labels of the Points Series menu's first page: the first 20 titles, null beyond.
extern const char *g_series_button_labels[SERIES_BUTTONS];

// Loads every data name ending in ".series" with its standings (start-up). A file that does
// not parse is left out (logged with g_verbosity). Replaces what was loaded before.
void series_load_all(void);
// Releases every series.
void series_free_all(void);

// Reads one ".series" file (a data name or path) into out; 1 when it is whole and valid, 0
// otherwise (out then owns nothing). data_name names the standings file; it is not read here.
int series_read(Series *out, const char *path, const char *data_name);
// Reads the series' standings file: the completed count and the finishing positions, then
// the round positions. A missing file means none completed.
void series_read_standings(Series *series);
// Recomputes every event's round positions from the completed events' finishing positions.
void series_compute_round_positions(Series *series);
// Rewrites the standings file; 1 when it was saved, 0 after a message.
int series_write_standings(const Series *series);

// Records the finishing order of the event being raced (called at a race reset, at shut-down
// and by the final classification). Nothing is recorded unless a series is being raced and
// its event is the next one; the racing series is cleared either way.
void series_record_result(void);
