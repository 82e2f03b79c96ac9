// fuzz_demo.cpp -- demo files (".vldemo"): the header and the frames of replayed riders
#include "fuzz/fuzz_common.h"

#include "bike/rider_slots.h"
#include "foundation/files/vfile.h"
#include "race/demo.h"
#include "race/race.h"
#include "world/track/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *tracks[] = {"t", "hollowmere"};
    g_track_folders = tracks;
    g_track_count = 2;
    std::string path = fuzz_put("d.vldemo", data, size);
    g_demo_play_path = path.c_str();
    g_time_limit_ticks = g_race_laps = g_race_start_tick = -7;
    if (!demo_play_start()) {
        // refused: nothing of the race changed, nothing left open
        fuzz_check(g_demo_play_file == nullptr && g_demo_rider_count == 0);
        fuzz_check(g_time_limit_ticks == -7 && g_race_laps == -7 && g_race_start_tick == -7);
        return 0;
    }
    fuzz_check(g_demo_rider_count >= 0 && g_demo_rider_count <= RIDER_SLOTS);
    fuzz_check(g_demo_version == 4 || g_demo_version == 5);
    fuzz_check(g_time_limit_ticks >= 0 && g_race_laps >= 0 && g_race_start_tick >= 0);
    fuzz_check(g_demo_frames_offset > 0 && (size_t)g_demo_frames_offset <= size);
    for (int i = 0; i < g_demo_rider_count; i++) {
        const DemoRider &r = g_demo_riders[i];
        fuzz_check(r.bike != nullptr && strlen(r.number) <= DEMO_NUMBER_CHARS);
        for (const char *skin : {r.gear, r.helmet, r.bike_graphics, r.wheel_graphics})
            fuzz_check(!skin || vfile_data_name_ok(skin[0] == '@' ? skin + 1 : skin));
    }
    // frames with no rider slots filled: every record is read and dropped
    for (int t = 0; t < 4; t++)
        demo_play_frame();
    demo_play_close();
    g_demo_play_path = nullptr;
    return 0;
}
