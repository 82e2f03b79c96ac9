// fuzz_series.cpp -- points series (".series") with their standings ("_standings")
//
// The input is a bundle: "@@c.series" and "@@c.series_standings".
#include "fuzz/fuzz_common.h"

#include "race/series.h"
#include "world/track/track.h"

// Unpacks the bundle into files, loads the series and then its standings, and checks the loaded
// counts and indices against their ranges. An input with no c.series entry, or one that
// series_read rejects, returns before the checks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *tracks[] = {"t", "hollowmere"};
    g_track_folders = tracks;
    g_track_count = 2;
    // The file outlives a run, so standings left by an earlier input would otherwise be paired
    // with this series.
    fuzz_remove("xdg/Velloran/c.series_standings");
    std::string series_path;
    for (const FuzzFile &f : fuzz_bundle_split(data, size)) {
        if (f.name == "c.series") series_path = fuzz_put(f.name, f.bytes);
        if (f.name == "c.series_standings") fuzz_put("xdg/Velloran/c.series_standings", f.bytes);
    }
    if (series_path.empty()) return 0;
    Series s;
    if (!series_read(&s, series_path.c_str(), "c.series")) return 0;
    fuzz_check(s.opponents >= 0 && s.opponents <= SERIES_MAX_OPPONENTS);
    fuzz_check(s.event_count >= 0 && s.event_count <= SERIES_MAX_EVENTS);
    for (int e = 0; e < s.event_count; e++)
        fuzz_check(s.events[e].track >= 0 && s.events[e].track < g_track_count);
    series_read_standings(&s);
    fuzz_check(s.completed >= 0 && s.completed <= s.event_count);
    // The inner loop takes one slot more than there are opponents: with 3 opponents, k runs 0..3
    // and a finish may be 0..3.
    for (int e = 0; e < s.completed; e++)
        for (int k = 0; k <= s.opponents; k++) {
            fuzz_check(s.events[e].finish[k] >= 0 && s.events[e].finish[k] <= s.opponents);
            // Unlike a finish, a round position may also be -1.
            int r = s.events[e].round_position[k];
            fuzz_check(r >= -1 && r <= s.opponents);
        }
    free(s.events);
    free(s.standings_name);
    return 0;
}
