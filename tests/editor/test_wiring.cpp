// test_wiring.cpp -- the game's wiring block as start-up runs it: every hook the game needs is
// filled, and only the ones that may stay null (each with its reason) are null; the race-server
// client's rider info carries the player's name through it
//
// The wiring reaches every library, the editor's too, so it is tested here, where the test
// links the whole game as the executable does.
#include "bike/bike.h"
#include "bike/bike_dynamics.h"
#include "bike/lap_progress.h"
#include "bike/physics_world.h"
#include "bike/wheel_effects.h"
#include "editor/editor.h"
#include "foundation/util.h"
#include "frontend/cmdline.h"
#include "frontend/config.h"
#include "frontend/frame.h"
#include "frontend/mainloop.h"
#include "frontend/menu.h"
#include "frontend/startup_present.h"
#include "frontend/wiring.h"
#include "present/render.h"
#include "race/net_client.h"
#include "race/net_state.h"
#include "race/race.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <gtest/gtest.h>

#include <string.h>

#include <ostream>
#include <set>
#include <string>

namespace
{

// Every hook record of the game, kept aside so that a test leaves them as it found them.
struct AllHooks {
    TerrainHooks terrain = g_terrain_hooks;
    TrackHooks track = g_track_hooks;
    BikeAssetHooks bike_asset = g_bike_asset_hooks;
    BikeStepHooks bike_step = g_bike_step_hooks;
    PhysicsWorldHooks physics_world = g_physics_world_hooks;
    BikeHooks bike = g_bike_hooks;
    WheelFxHooks wheelfx = g_wheelfx_hooks;
    LapHooks lap = g_lap_hooks;
    RaceHooks race = g_race_hooks;
    NetClientHooks net = g_net_client_hooks;
    RenderWindowHooks window = g_render_window_hooks;
    PresentCameraHooks cameras = g_present_camera_hooks;
    MenuHooks menu = g_menu_hooks;
    FrontendPageHooks pages = g_frontend_page_hooks;
    FrontendEditorHooks editor = g_frontend_editor;
    int editor_enabled = g_editor_enabled;

    void restore() const
    {
        g_terrain_hooks = terrain;
        g_track_hooks = track;
        g_bike_asset_hooks = bike_asset;
        g_bike_step_hooks = bike_step;
        g_physics_world_hooks = physics_world;
        g_bike_hooks = bike;
        g_wheelfx_hooks = wheelfx;
        g_lap_hooks = lap;
        g_race_hooks = race;
        g_net_client_hooks = net;
        g_render_window_hooks = window;
        g_present_camera_hooks = cameras;
        g_menu_hooks = menu;
        g_frontend_page_hooks = pages;
        g_frontend_editor = editor;
        g_editor_enabled = editor_enabled;
    }
};

// Null in every start: filled elsewhere or by nothing the game runs.
#define ALWAYS_NULL                                                                                \
    "g_terrain_hooks.light", "g_net_client_hooks.race_reset", "g_menu_hooks.handle_key",           \
        "g_menu_hooks.editor_handle_key"

struct Start {
    const char *name;
    int editor;                      // "--editor"
    const char *record_audio;        // "--record-audio" file, null without
    std::set<std::string> left_null; // the entries the wiring leaves null
};

void PrintTo(const Start &s, std::ostream *os)
{
    *os << s.name;
}

const Start STARTS[] = {
    {"Plain",
     0,
     nullptr,
     {ALWAYS_NULL, "g_track_hooks.editor_track_init", "g_track_hooks.editor_track_shutdown",
      "loop->hooks.record_audio", "g_frontend_editor.handle_key", "g_frontend_editor.update",
      "g_frontend_editor.render"}},
    {"EditorAndRecordAudio", 1, "@wiring_test.raw", {ALWAYS_NULL}},
};

class WiringFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        saved = AllHooks{};
        // start-up begins with none of them filled
        g_terrain_hooks = {};
        g_track_hooks = {};
        g_bike_asset_hooks = {};
        g_bike_step_hooks = {};
        g_physics_world_hooks = {};
        g_bike_hooks = {};
        g_wheelfx_hooks = {};
        g_lap_hooks = {};
        g_race_hooks = {};
        g_net_client_hooks = {};
        g_render_window_hooks = {};
        g_present_camera_hooks = {};
        g_menu_hooks = {};
        g_frontend_page_hooks = {};
        g_frontend_editor = {};
        g_frontend_editor.install = editor_install; // as the executable hands it over
        mainloop_init(&loop, nullptr);
        cmdline_defaults(&options);
    }
    void TearDown() override { saved.restore(); }

    AllHooks saved;
    MainLoop loop;
    CmdlineOptions options;
};

class Wiring : public WiringFixture, public ::testing::WithParamInterface<Start>
{
};

} // namespace

TEST_P(Wiring, FillsEveryHookTheGameNeeds)
{
    const Start &start = GetParam();
    g_editor_enabled = start.editor;
    options.record_audio = start.record_audio;
    wiring_install(&loop, &options);

    WiringEntry entries[WIRING_ENTRIES_MAX];
    int n = wiring_entries(&loop, entries, WIRING_ENTRIES_MAX);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, WIRING_ENTRIES_MAX); // the list fits with room: no entry was cut off
    std::set<std::string> null, names;
    for (int i = 0; i < n; i++) {
        EXPECT_TRUE(names.insert(entries[i].name).second) << entries[i].name << " listed twice";
        if (entries[i].set) continue;
        null.insert(entries[i].name);
        EXPECT_TRUE(entries[i].may_be_null) << entries[i].name << " is needed and not filled";
    }
    EXPECT_EQ(null, start.left_null);
    EXPECT_EQ(wiring_log_unset(&loop), 0);
}

// Every entry of every record is listed: a record that gains an entry the list lacks would leave
// it unchecked. The records hold function pointers only.
TEST_F(WiringFixture, ListsEveryEntryOfEveryRecord)
{
    const size_t ENTRY = sizeof(void (*)(void));
    const struct {
        const char *prefix;
        size_t entries;
    } records[] = {
        {"g_terrain_hooks.", sizeof(TerrainHooks) / ENTRY},
        {"g_track_hooks.", sizeof(TrackHooks) / ENTRY},
        {"g_bike_asset_hooks.", sizeof(BikeAssetHooks) / ENTRY},
        {"g_bike_step_hooks.", sizeof(BikeStepHooks) / ENTRY},
        {"g_physics_world_hooks.", sizeof(PhysicsWorldHooks) / ENTRY},
        {"g_bike_hooks.", sizeof(BikeHooks) / ENTRY},
        {"g_wheelfx_hooks.", sizeof(WheelFxHooks) / ENTRY},
        {"g_lap_hooks.", sizeof(LapHooks) / ENTRY},
        {"g_race_hooks.", sizeof(RaceHooks) / ENTRY},
        {"g_net_client_hooks.", sizeof(NetClientHooks) / ENTRY},
        {"g_render_window_hooks.", sizeof(RenderWindowHooks) / ENTRY},
        {"g_present_camera_hooks.", sizeof(PresentCameraHooks) / ENTRY},
        {"g_menu_hooks.", sizeof(MenuHooks) / ENTRY},
        {"loop->hooks.", sizeof(MainLoopHooks) / ENTRY},
        {"g_frontend_page_hooks.", sizeof(FrontendPageHooks) / ENTRY},
        {"g_frontend_editor.", sizeof(FrontendEditorHooks) / ENTRY},
    };
    WiringEntry entries[WIRING_ENTRIES_MAX];
    int n = wiring_entries(&loop, entries, WIRING_ENTRIES_MAX);
    size_t listed = 0;
    for (const auto &r : records) {
        size_t of_record = 0;
        for (int i = 0; i < n; i++)
            of_record += strncmp(entries[i].name, r.prefix, strlen(r.prefix)) == 0;
        EXPECT_EQ(of_record, r.entries) << r.prefix;
        listed += of_record;
    }
    EXPECT_EQ(listed, (size_t)n); // and no entry of a record left out of the table above
}

INSTANTIATE_TEST_SUITE_P(Starts, Wiring, ::testing::ValuesIn(STARTS),
                         [](const ::testing::TestParamInfo<Start> &i) { return i.param.name; });

// The rider info the client sends the server ends with the "Name" text; before the client's
// hooks were wired it went out empty.
TEST_F(WiringFixture, RiderInfoCarriesThePlayersName)
{
    wiring_install(&loop, &options);
    char saved_name[64];
    strcpy(saved_name, g_name_field.text);
    strcpy(g_name_field.text, "Ridley");
    char info[512];
    net_format_rider_info(info, sizeof info);
    strcpy(g_name_field.text, saved_name);
    const char *last_line = strrchr(info, '\n');
    ASSERT_TRUE(last_line);
    EXPECT_STREQ(last_line + 1, "Ridley");
}

// The server's "no_arcade" tells the player only when the "Arcade Physics" setting was on.
TEST_F(WiringFixture, NoArcadeIsSaidOnlyWhenArcadeWasOn)
{
    wiring_install(&loop, &options);
    int saved_arcade = g_arcade_choice.current;
    for (int arcade : {0, 1}) {
        SCOPED_TRACE(arcade);
        msg_ring_clear();
        g_arcade_choice.current = arcade;
        net_server_command("no_arcade");
        int said = 0;
        for (const auto &line : g_msg_ring.lines)
            said += strcmp(line, "Arcade physics disabled") == 0;
        EXPECT_EQ(said, arcade);
    }
    g_arcade_choice.current = saved_arcade;
    g_net_no_arcade = 0;
}
