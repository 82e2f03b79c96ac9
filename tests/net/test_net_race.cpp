// test_net_race.cpp -- an online race on hollowmere against the test peer: the reset from the
// server's grid, the player's states every fourth tick, remote riders from received states,
// gate-time messages
#include "bike/bike.h"
#include "bike/bike_state.h"
#include "bike/lap_progress.h"
#include "present/hud.h"
#include "race/net_client.h"
#include "tests/net/race_peer.h"
#include "tests/race/race_harness.h"

#include <gtest/gtest.h>

#include <ode/ode.h>

#include <stdio.h>
#include <string.h>

#include <vector>

using vlnet::Bytes;

namespace
{

const char BIKE[] = "crf450(2011)";

class OnlineRace : public ::testing::Test
{
  protected:
    racetest::RaceHarness h;
    vlnet::RacePeer peer{11};
    std::string host;
    uint8_t digest[20];

    void SetUp() override
    {
        net_client_reset();
        ASSERT_TRUE(h.start_up());
        h.reset(3, {1}, 0, 0, 1); // offline once: the loaded track's digest
        memcpy(digest, g_track_hash, 20);
        g_now = 0;
        host = peer.address();
        g_connect_host = host.c_str();
    }
    void TearDown() override { net_client_reset(); }

    // One tick as the main loop runs it online: the client first, the race when it may.
    void tick(int n = 1)
    {
        for (int i = 0; i < n; i++) {
            g_now += g_timestep;
            net_client_tick();
            if (!net_online() || g_net_server_tick > 0) race_tick();
            peer.pump();
        }
    }
    bool tick_until_state(int state, int limit = 600)
    {
        for (int i = 0; i < limit && g_net_state != state; i++)
            tick();
        return g_net_state == state;
    }

    static std::string last_messages()
    {
        std::string out;
        for (int i = 0; i < g_msg_ring.next; i++)
            out += std::string(g_msg_ring.lines[i]) + "|";
        return out;
    }

    // Through to racing in grid position 0 with a remote rider in slot 1; the race starts on
    // the server's start tick.
    void join(int start_tick = 0)
    {
        tick();
        peer.welcome(0, 77);
        ASSERT_TRUE(tick_until_state(NET_VERSION_OK));
        peer.track(1, 0, 2, start_tick, digest, "hollowmere");
        ASSERT_TRUE(tick_until_state(NET_TRACK_KNOWN));
        peer.rider(1, 1, std::string(BIKE) + "||||\n12\nRemote");
        ASSERT_TRUE(tick_until_state(NET_RIDER_INFOS));
        peer.grid(1, 0, std::string(BIKE) + "||||\n7\nMe");
        ASSERT_TRUE(tick_until_state(NET_SET_UP)) << g_net_state << " " << last_messages();
        ASSERT_TRUE(g_bikes[0]);
        ASSERT_TRUE(g_bikes[1]) << g_net_lineup[1] << " '" << g_net_rider_info[1].bike << "' "
                                << last_messages();
        EXPECT_EQ(g_bike_kinds[0], RIDER_LOCAL);
        EXPECT_EQ(g_bike_kinds[1], RIDER_REMOTE);
        peer.tick(1, 4000, 0);
        ASSERT_TRUE(tick_until_state(NET_RACING));
    }
};

} // namespace

TEST_F(OnlineRace, OwnStatesGoOutEveryFourthTickAsTheBikeEncodesThem)
{
    join();
    EXPECT_GE(g_tick, 4000);
    int checked = 0;
    for (int i = 0; i < 64; i++) {
        g_now += g_timestep;
        size_t before = peer.received.size();
        net_client_tick();
        uint8_t now[BIKE_STATE_BYTES];
        bike_encode_state(g_bikes[0], now);
        int this_tick = g_tick;
        race_tick();
        peer.pump();
        std::vector<Bytes> states;
        for (size_t k = before; k < peer.received.size(); k++)
            if (peer.received[k][0] == 11) states.push_back(peer.received[k]);
        if (this_tick % 4 != 0) {
            EXPECT_TRUE(states.empty()) << this_tick;
            continue;
        }
        ASSERT_EQ(states.size(), 1u) << this_tick;
        const Bytes &p = states[0];
        ASSERT_EQ(p.size(), 60u);
        EXPECT_EQ(vlnet::get32(p, 1), 0);  // slot
        EXPECT_EQ(vlnet::get32(p, 5), 77); // session
        EXPECT_EQ(vlnet::get32(p, 9), 1);  // race id
        EXPECT_EQ(vlnet::get32(p, 17), this_tick);
        EXPECT_EQ(memcmp(p.data() + 21, now, BIKE_STATE_BYTES), 0) << this_tick;
        checked++;
    }
    EXPECT_EQ(checked, 16);
}

TEST_F(OnlineRace, RemoteRiderFollowsTheStatesItReceives)
{
    join();
    // a recording: the local bike's own states, as the server would relay another rider's
    const dReal *p0 = dBodyGetPosition(bike_get_frame_body(g_bikes[0]));
    float where[3] = {(float)p0[0], (float)p0[1], (float)p0[2]};
    uint8_t state[BIKE_STATE_BYTES];
    bike_encode_state(g_bikes[0], state);
    vlnet::RacePeer::StateRecord r{};
    r.slot = 1;
    r.lag = 3;
    r.tick = g_tick;
    memcpy(r.state, state, sizeof state);
    vlnet::RacePeer::StateRecord stale = r;
    stale.tick = g_tick - 10; // older than what came: ignored
    peer.states(1, g_net_server_tick, 0, {r, stale});
    g_now += g_timestep;
    net_client_tick(); // the state is applied here, before any race tick moves the bike on
    EXPECT_EQ(g_net_newest_state_tick[1], r.tick);
    EXPECT_EQ(g_net_lag_ticks[1], 3);
    const dReal *p1 = dBodyGetPosition(bike_get_frame_body(g_bikes[1]));
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(p1[k], where[k], 0.05) << k;
    // decoded and encoded again, the state comes back within one code of each byte
    uint8_t again[BIKE_STATE_BYTES];
    bike_encode_state(g_bikes[1], again);
    int off = 0;
    for (int i = 0; i < BIKE_STATE_BYTES; i++)
        off += abs(again[i] - state[i]) > 1;
    EXPECT_EQ(off, 0) << "bytes more than one code apart";
    EXPECT_EQ(g_state_history[1].entries[g_state_history[1].head].tick, r.tick);
    // a slot outside the table or the player's own slot is not applied
    r.slot = 0;
    r.tick += 20;
    vlnet::RacePeer::StateRecord far = r;
    far.slot = 300;
    peer.states(1, g_net_server_tick, 0, {r, far});
    tick(2);
    EXPECT_NE(g_net_newest_state_tick[0], r.tick);
}

TEST_F(OnlineRace, GateTimeGoesOutForEveryChangeOfTheGateCount)
{
    join();
    laptime_set_gate_tick(g_bikes[0], 0, 100);
    laptime_set_gate_tick(g_bikes[0], 1, 200);
    laptime_set_gate_count(g_bikes[0], 2);
    tick(64);
    laptime_set_gate_count(g_bikes[0], 0); // a reset: gate -1 at tick -1
    tick(64);
    std::vector<vlnet::ClientMessage> gates;
    for (const vlnet::ClientMessage &m : peer.messages)
        if (m.kind == NET_MSG_GATE_TIMES) gates.push_back(m);
    ASSERT_EQ(gates.size(), 2u);
    EXPECT_EQ(vlnet::get32(gates[0].payload, 0), 1);
    EXPECT_EQ(vlnet::get32(gates[0].payload, 4), 1);
    EXPECT_EQ(vlnet::get32(gates[0].payload, 8), 200);
    EXPECT_EQ(vlnet::get32(gates[1].payload, 4), -1);
    EXPECT_EQ(vlnet::get32(gates[1].payload, 8), -1);
    // gate times from the server land on the other rider, never on the player
    Bytes g;
    vlnet::put32(g, 1);
    vlnet::put32(g, 3);
    for (int32_t t : {1, 4, 900, 0, 7, 901, 1, (int)LAPTIME_MAX_GATES, 5}) // slot, gate, tick
        vlnet::put32(g, t);
    peer.reliable(NET_MSG_GATE_TIMES, g);
    tick(4);
    EXPECT_EQ(laptime_gate_count(g_bikes[1]), 5);
    EXPECT_EQ(laptime_gate_tick(g_bikes[1], 4), 900);
    EXPECT_EQ(laptime_gate_count(g_bikes[0]), 0);
}

TEST_F(OnlineRace, LeavingTheGridOnTheStartTickIsAFalseStartATickLaterNot)
{
    // the server's clock is at 4000 when racing begins; the start is at 4100
    for (int late = 0; late < 2; late++) {
        SCOPED_TRACE(late);
        net_client_reset();
        msg_ring_clear();
        g_connect_host = host.c_str();
        peer.forget();
        join(4100);
        ASSERT_EQ(g_race_start_tick, 4100);
        while (g_tick < 4100 + late)
            tick();
        ASSERT_EQ(g_tick, 4100 + late);
        g_false_start_hold = 0;
        bike_translate(g_bikes[0], 4, 0, 0); // out of the 3 ft circle around the grid spot
        tick();
        bool penalty = false;
        for (int i = 0; i < g_msg_ring.next; i++)
            penalty |= strcmp(g_msg_ring.lines[i], "15 second false start penalty") == 0;
        EXPECT_EQ(penalty, late == 0);
        if (late == 0) {
            // held until 15 s after the start
            EXPECT_EQ(g_false_start_hold + g_tick - 1, 4100 + 15 * 128) << g_false_start_hold;
        } else {
            EXPECT_EQ(g_false_start_hold, 0);
        }
    }
}

// The overlay's ping line against a peer that answers every own-state packet a set number of
// ticks late, echoing its tick, with its own clock a set number of ticks ahead of ours.
TEST_F(OnlineRace, PingLineShowsTheEchoedLagAndTheServersLead)
{
    join();
    const int DELAY = 20, LEAD = 100; // ticks
    struct Reply {
        int due;
        int32_t echo;
    };
    std::vector<Reply> waiting;
    g_draw_ping = 1;
    for (int i = 0; i < 200; i++) {
        size_t before = peer.received.size();
        tick();
        for (size_t k = before; k < peer.received.size(); k++)
            if (peer.received[k][0] == 11) {
                int32_t sent = vlnet::get32(peer.received[k], 17);
                waiting.push_back({sent + DELAY, sent});
            }
        for (size_t k = 0; k < waiting.size();)
            if (waiting[k].due <= g_tick) {
                peer.tick(1, g_tick + LEAD, waiting[k].echo);
                waiting.erase(waiting.begin() + (long)k);
            } else {
                k++;
            }
    }
    char text[160];
    ASSERT_EQ(hud_ping_text(text, sizeof text), 1);
    int ping = -1, offset = 0;
    char rest[32] = "";
    ASSERT_EQ(sscanf(text, "Ping - %dms (%dms offset%31[)]", &ping, &offset, rest), 3) << text;
    // the answer is handled at the tick it was sent; between ticks our clock has moved on by
    // the race tick and the client moves the server's on at its next tick
    EXPECT_EQ(g_net_lag_ticks[g_net_slot], DELAY);
    EXPECT_EQ(ping, (int)(DELAY * 1000 / 128.0)) << text;
    EXPECT_EQ(offset, (int)((LEAD - 1) * 1000 / 128.0)) << text;

    g_draw_ping = 0; // the option, the setting and "toggleping" switch it off
    EXPECT_EQ(hud_ping_text(text, sizeof text), 0);
    g_draw_ping = 1;
    net_client_reset(); // offline: no line
    EXPECT_EQ(hud_ping_text(text, sizeof text), 0);
}
