// test_menu_online.cpp -- the multiplayer page against the test race server on 127.0.0.1:
// connecting from the page, the rider list, restart requests and leaving in every state

#include "bike/bike.h"
#include "race/net_client.h"
#include "race/net_state.h"
#include "tests/net/race_peer.h"
#include "world/track/track.h"
#include <gtest/gtest.h>

#include <string.h>

#include "foundation/util.h"
#include "frontend/config.h"
#include "frontend/frame.h"
#include "frontend/menu_pages.h"

using vlnet::Bytes;
using vlnet::RacePeer;
using vlnet::TRACK_DIGEST;

namespace
{

// Presses rows of the multiplayer page through the menu's key handler and checks both the client's
// network state and what a test peer receives. The fixture starts the client and peer before the
// menu. The tests go through connect(), which presses the connect row and answers the client up to
// NET_VERSION_OK, before pressing anything else. Results are read from globals such as g_net_state
// and g_menu_page, which the client and the menu change.
enum { K_ENTER = 0x101c };

const char *TRACKS[1] = {"hollowmere"};

void no_reset(const int *, int, int) {}

class MenuOnline : public vlnet::ClientOnPeer
{
  protected:
    MenuOnline() : ClientOnPeer(3, TRACKS, 1) {}
    void SetUp() override
    {
        ClientOnPeer::SetUp();
        config_set_defaults();
        menu_install();
        g_menu_keys[MENU_KEY_ENTER].code = K_ENTER;
        g_menu_key_block = 0;
        g_net_client_hooks.race_reset = no_reset;
    }
    void TearDown() override
    {
        ClientOnPeer::TearDown();
        g_menu_page = -1;
    }
    void press(int row)
    {
        g_menu_page = PAGE_MULTIPLAYER;
        g_menu_row = row;
        menu_handle_key(K_ENTER);
    }
    // Connects from the page and follows the peer to the version answer.
    void connect()
    {
        ui_text_set(&g_server_field, peer.address().c_str());
        press(1);
        ASSERT_EQ(g_menu_page, -1);
        tick();
        // The restart test expects 5 and 0x01020304 back at offsets 1 and 5 of its request, so a
        // change here must be made there too.
        peer.welcome(5, 0x01020304);
        ASSERT_TRUE(tick_until_state(NET_VERSION_OK));
    }
};

TEST_F(MenuOnline, ConnectReachesRacingListsRidersAndRequestsARestart)
{
    connect();
    peer.track(7, 0, 3, 500, TRACK_DIGEST, "hollowmere");
    ASSERT_TRUE(tick_until_state(NET_TRACK_KNOWN));
    peer.rider(7, 2, "kx125||||\n12\nAnna");
    peer.grid(7, 160, "crf450||||\n7\nMe");
    ASSERT_TRUE(tick_until_state(NET_SET_UP));
    peer.tick(7, 1000, 0);
    ASSERT_TRUE(tick_until_state(NET_RACING));
    EXPECT_EQ(g_net_lineup[2], 5);
    EXPECT_STREQ(g_net_rider_info[2].name, "Anna");

    peer.forget();
    press(2); // "Request Restart"
    EXPECT_EQ(g_menu_page, -1);
    peer.pump();
    std::vector<Bytes> asks = peer.of_kind(13);
    ASSERT_EQ(asks.size(), 1u);
    // One kind byte followed by three 32-bit values at offsets 1, 5 and 9 makes 1 + 3 * 4 = 13
    // bytes.
    ASSERT_EQ(asks[0].size(), 13u);
    EXPECT_EQ(vlnet::get32(asks[0], 1), 5);
    EXPECT_EQ(vlnet::get32(asks[0], 5), 0x01020304);
    EXPECT_EQ(vlnet::get32(asks[0], 9), 1);
}

TEST_F(MenuOnline, DisconnectWaitsForThePeerThenGoesOffline)
{
    connect();
    press(1); // "Disconnect" in state 3: the client asks the server to let go
    // NET_FAILED here means the client is waiting to be let go: it still counts as online until
    // the peer disconnects.
    EXPECT_EQ(g_net_state, NET_FAILED);
    EXPECT_TRUE(net_online());
    EXPECT_EQ(g_menu_page, PAGE_MULTIPLAYER);
    tick(10);
    peer.disconnect();
    tick(10);
    EXPECT_FALSE(net_online());
}

TEST_F(MenuOnline, SecondDisconnectLeavesADeadServer)
{
    connect();
    press(1);
    ASSERT_EQ(g_net_state, NET_FAILED);
    // Silence alone does not take the client offline within these 200 ticks; the second press
    // does, leaving the state at NET_CONNECTING.
    tick(200); // the server never answers
    ASSERT_TRUE(net_online());
    press(1);
    EXPECT_FALSE(net_online());
    EXPECT_EQ(g_net_state, NET_CONNECTING);
}

} // namespace
