// test_net_client.cpp -- the race-server client against the test peer on 127.0.0.1: connecting
// through every state, the password proof, reliable messages under loss, duplication and
// reordering, file upload, errors, hostile packets, the fake lag and loss
#include "bike/bike.h"
#include "foundation/files/vfile.h"
#include "frontend/mainloop.h"
#include "foundation/util.h"
#include "race/net_client.h"
#include "tests/common/sox_measure.h"
#include "tests/net/race_peer.h"
#include "world/track/track.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

using vlnet::Bytes;
using vlnet::ClientMessage;
using vlnet::RacePeer;
using vlnet::TRACK_DIGEST;

namespace
{

// The tracks the client can find. The error test announces "nowhere", which is deliberately not
// among them.
const char *TRACKS[2] = {"hollowmere", "stonebrook"};

int s_resets; // race resets the client asked for

// Installed as the race_reset hook; it ignores its arguments, since the tests only need to know
// how often the client asked.
void count_reset(const int *, int, int)
{
    s_resets++;
}

// Holds the client at its starting point with a host set, so that the first tick of a test makes
// contact. Tests then alternate between peer packets and ticks, all on one thread.
class NetClient : public vlnet::ClientOnPeer
{
  protected:
    // g_connect_host points into this string, so it has to live as long as the client may use the
    // address, hence a member and not a local of SetUp.
    std::string host;

    // The fixed seed makes the peer's loss, duplication and reordering draws repeat from run to
    // run.
    NetClient() : ClientOnPeer(7, TRACKS, 2) {}
    void SetUp() override
    {
        // The base class goes first because it clears the hooks; a race_reset set before it would
        // be lost.
        ClientOnPeer::SetUp();
        g_tick = 0;
        g_net_client_hooks.race_reset = count_reset;
        s_resets = 0;
        g_fake_loss = 0;
        g_fake_lag = 0;
        g_password = nullptr;
        host = peer.address();
        g_connect_host = host.c_str();
    }
    void TearDown() override
    {
        ClientOnPeer::TearDown();
        // The fake faults are globals, so they are cleared here to keep them out of later tests.
        g_fake_loss = 0;
        g_fake_lag = 0;
    }

    // Every message shown since the start, oldest first.
    std::vector<std::string> shown() const
    {
        std::vector<std::string> out;
        // Starts at the first line of the ring. A test that wants only what follows a certain
        // point calls msg_ring_clear() there.
        for (int i = 0; i < g_msg_ring.next; i++)
            out.push_back(g_msg_ring.lines[i]);
        return out;
    }
    bool was_shown(const std::string &text) const
    {
        // The whole text must match, including a line end: "Contacting server\n" has one, "3 laps"
        // does not.
        for (const std::string &s : shown())
            if (s == text) return true;
        return false;
    }

    // Connects and follows the peer to state 11 as a spectator (grid position 160).
    void connect_to_racing()
    {
        // The peer learns the client's address from its first datagram and sends nothing before
        // that, so this tick has to come before the welcome.
        tick();
        peer.welcome(5, 0x01020304);
        ASSERT_TRUE(tick_until_state(NET_VERSION_OK));
        // Race 7 with no time limit, 3 laps and start tick 500; later packets must name race 7 to
        // count.
        peer.track(7, 0, 3, 500, TRACK_DIGEST, "hollowmere");
        ASSERT_TRUE(tick_until_state(NET_TRACK_KNOWN));
        peer.grid(7, 160, "crf450||||\n7\nMe");
        ASSERT_TRUE(tick_until_state(NET_SET_UP));
        // A server tick for this race is what moves the client from set up to racing.
        peer.tick(7, 1000, 0);
        ASSERT_TRUE(tick_until_state(NET_RACING));
    }
};

// The peer's packets' sequence numbers at byte 9 (client reliable and acknowledgments).
int32_t seq_of(const Bytes &b)
{
    // A datagram shorter than 13 bytes gives INT32_MIN instead of a read past its end.
    return vlnet::get32(b, 9);
}

} // namespace

TEST_F(NetClient, ConnectsThroughEveryStateToRacing)
{
    // Set before the first tick, because the first packet already says whether there is a
    // password.
    g_password = "secret";
    tick();
    EXPECT_EQ(g_net_state, NET_CONNECTING);
    ASSERT_EQ(peer.count(0), 1);
    Bytes hello = peer.of_kind(0)[0];
    ASSERT_EQ(hello.size(), 13u);
    EXPECT_EQ(hello[1], 1); // a password is set
    EXPECT_EQ(vlnet::get32(hello, 9), 15);
    EXPECT_TRUE(was_shown("Contacting server\n"));

    peer.welcome(5, 0x01020304);
    ASSERT_TRUE(tick_until_state(NET_VERSION_OK));
    EXPECT_EQ(g_net_slot, 5);
    EXPECT_EQ(g_net_session, 0x01020304);
    // 140 ticks at 128 a second are about 1.09 seconds, enough for a packet sent once a second to
    // go out at least once whatever its phase.
    tick(140); // packet 3 once a second
    ASSERT_GE(peer.count(3), 1);
    Bytes info = peer.of_kind(3).back();
    ASSERT_GE(info.size(), 41u);
    EXPECT_EQ(vlnet::get32(info, 1), 5);
    EXPECT_EQ(vlnet::get32(info, 5), 0x01020304);
    EXPECT_TRUE(was_shown("Sending client info\n"));
    // the proof: bytes 3, 2, 1, 0 of openssl's RIPEMD-160 of the password and the session
    vltest::TempDir dir("vl_net");
    // The session 0x01020304 follows the password lowest byte first, as 04 03 02 01. The length is
    // given so that exactly these four bytes are appended.
    std::string proof_input = std::string("secret") + std::string("\x04\x03\x02\x01", 4);
    vltest::write_file(dir / "p.bin", proof_input);
    // An independent program computes the digest. With -r it prints the hex digits first, so they
    // can be cut out by position.
    std::string out = vltest::command_output("openssl dgst -ripemd160 -r '" + dir / "p.bin" + "'");
    ASSERT_GE(out.size(), 8u) << out;
    for (int i = 0; i < 4; i++) {
        // Two hex digits make a byte, and the order is reversed: packet byte 9 is digest byte 3,
        // from digits 6 and 7, and packet byte 12 is digest byte 0.
        int byte = (int)strtol(out.substr(2 * (3 - i), 2).c_str(), nullptr, 16);
        EXPECT_EQ(info[9 + i], byte) << i << " " << out;
    }

    peer.track(7, 0, 3, 500, TRACK_DIGEST, "hollowmere");
    ASSERT_TRUE(tick_until_state(NET_TRACK_KNOWN));
    EXPECT_EQ(g_net_race_id, 7);
    EXPECT_EQ(g_net_laps, 3);
    EXPECT_EQ(g_net_start_tick, 500);
    EXPECT_EQ(memcmp(g_net_track_hash, TRACK_DIGEST, 20), 0);
    EXPECT_STREQ(g_net_track_name, "hollowmere");
    tick(140);
    ASSERT_GE(peer.count(5), 1);
    EXPECT_EQ(vlnet::get32(peer.of_kind(5).back(), 9), 7);
    EXPECT_TRUE(was_shown("Sending track acknowledgment\n"));

    // The first line holds the five parts between bars, then come number and name. The number
    // 12345 is cut to its first three characters, and the fourth line is ignored.
    peer.rider(7, 2, "kx125|gear.png|bg.png|wg.png|helm.png\n12345\nAnna\nrest");
    ASSERT_TRUE(tick_until_state(NET_RIDER_INFOS));
    EXPECT_STREQ(g_net_rider_info[2].bike, "kx125");
    EXPECT_STREQ(g_net_rider_info[2].gear, "gear.png");
    EXPECT_STREQ(g_net_rider_info[2].bike_graphics, "bg.png");
    EXPECT_STREQ(g_net_rider_info[2].wheel_graphics, "wg.png");
    EXPECT_STREQ(g_net_rider_info[2].helmet, "helm.png");
    EXPECT_STREQ(g_net_rider_info[2].number, "123");
    EXPECT_STREQ(g_net_rider_info[2].name, "Anna");
    EXPECT_EQ(g_net_lineup[2], 5);
    peer.rider(7, 1, "old|||\n1\nLate"); // not above the last slot: ignored
    tick(140);
    // Slot 1 stays empty because slot 2 was already taken, and the acknowledgment goes on naming
    // 2, the last slot accepted.
    EXPECT_STREQ(g_net_rider_info[1].bike, "");
    ASSERT_GE(peer.count(7), 1);
    EXPECT_EQ(vlnet::get32(peer.of_kind(7).back(), 13), 2);
    EXPECT_TRUE(was_shown("Sending bike acknowledgment 2\n"));

    peer.grid(7, 160, "crf450||||\n7\nMe");
    ASSERT_TRUE(tick_until_state(NET_SET_UP));
    // Taking the grid packet asks for exactly one race reset.
    EXPECT_EQ(s_resets, 1);
    EXPECT_EQ(g_net_race_slot, 160);
    EXPECT_EQ(g_net_lineup[5], 1);
    // The grid text describes the client itself, so it lands in its own slot 5 from the welcome,
    // not under grid position 160.
    EXPECT_STREQ(g_net_rider_info[5].name, "Me");
    tick(140);
    EXPECT_GE(peer.count(9), 1);

    peer.tick(7, 1000, 0);
    ASSERT_TRUE(tick_until_state(NET_RACING));
    EXPECT_EQ(g_net_server_tick, 1000);
    EXPECT_TRUE(was_shown("3 laps"));
    // from now on the server tick advances with the ticks
    g_tick = 990;
    tick(10);
    EXPECT_EQ(g_net_server_tick, 1010);
    // a newer race: state 14, packet 14 once a second, then the new track
    peer.restart(8);
    ASSERT_TRUE(tick_until_state(NET_NEW_RACE));
    tick(140);
    EXPECT_GE(peer.count(14), 1);
    EXPECT_TRUE(was_shown("Sending restart\n"));
    // 128 * 600 ticks are 600 seconds, which the client shows as 10 minutes.
    peer.track(8, 128 * 600, 2, 0, TRACK_DIGEST, "stonebrook");
    ASSERT_TRUE(tick_until_state(NET_TRACK_KNOWN));
    // A new track clears what the last race left. Otherwise the server tick 50 below would look
    // older than the 1010 already reached.
    EXPECT_EQ(g_net_server_tick, 0);
    EXPECT_EQ(g_net_lineup[2], 0);
    peer.grid(8, 3, "rm250||||\n9\nMe");
    ASSERT_TRUE(tick_until_state(NET_SET_UP));
    peer.tick(8, 50, 0);
    ASSERT_TRUE(tick_until_state(NET_RACING));
    EXPECT_TRUE(was_shown("10 minutes + 2 laps"));
}

// Each case connects afresh, lets the peer send its packets in one go, and then checks the message
// and where the client ends up.
TEST_F(NetClient, ErrorsPutTheClientInState15OrOffline)
{
    struct Case {
        const char *what;
        std::function<void(RacePeer &)> send;
        const char *message;
        int state; // -1: offline
    };
    const Case cases[] = {
        {"version", [](RacePeer &p) { p.welcome(3, 9, 5); },
         "Server version does not match client version\n", NET_FAILED},
        {"track",
         [](RacePeer &p) {
             // Both packets are sent before the client ticks again, so it has to work through the
             // welcome and the track in order.
             p.welcome(3, 9);
             p.track(1, 0, 1, 0, TRACK_DIGEST, "nowhere");
         },
         "Can't find track 'nowhere'\n", NET_FAILED},
        {"modified",
         [](RacePeer &p) {
             // Only the first byte is 9 and the rest are 0, which differs from the digest the
             // client holds for its tracks.
             uint8_t other[20] = {9};
             p.welcome(3, 9);
             p.track(1, 0, 1, 0, other, "hollowmere");
             p.grid(1, 0, "x||||\n1\nMe");
         },
         "Client track modified - does not match server's track (hollowmere)\n", NET_FAILED},
        {"error", [](RacePeer &p) { p.error("Banned\x01 here"); }, "Banned\x01 here", NET_FAILED},
        {"full", [](RacePeer &p) { p.full(); }, "Server is full\n", NET_CONNECTING},
        {"disconnect", [](RacePeer &p) { p.disconnect(); }, "Disconnected\n", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case may have left the client failed or offline with no host, so the state,
        // the messages and the host are all set again.
        net_client_reset();
        msg_ring_clear();
        g_connect_host = host.c_str();
        // This tick makes the peer take the address of the new connection before it answers.
        tick();
        c.send(peer);
        for (int i = 0; i < 20; i++)
            tick();
        EXPECT_TRUE(was_shown(c.message));
        if (c.state < 0) {
            // Going offline also clears the host, which keeps the next tick from connecting again.
            EXPECT_EQ(g_net_socket, -1);
            EXPECT_EQ(g_connect_host, nullptr);
            EXPECT_EQ(g_net_state, NET_CONNECTING);
            continue;
        }
        EXPECT_EQ(g_net_state, c.state);
        // A full server leaves the client in the connecting state, so the goodbye exchange below
        // does not apply to it.
        if (c.state != NET_FAILED) continue;
        // state 15: packet 15 once a second until the server's 15
        peer.forget();
        // Three seconds at one packet a second give about 3. The range 2 to 4 allows for where in
        // the second the count starts.
        tick(128 * 3);
        EXPECT_GE(peer.count(15), 2);
        EXPECT_LE(peer.count(15), 4);
        EXPECT_TRUE(was_shown("Disconnecting\n"));
        // The server's own packet 15 answers the client's and lets it close the socket.
        peer.disconnect();
        tick(3);
        EXPECT_EQ(g_net_socket, -1);
    }
}

TEST_F(NetClient, ReliableMessagesSurviveLossDuplicationAndReordering)
{
    // The connection is made before the faults are switched on, since the handshake packets of the
    // peer are sent once and not repeated.
    connect_to_racing();
    peer.to_client = vlnet::Faults{30, 30, 30};
    peer.from_client = vlnet::Faults{30, 30, 30};
    msg_ring_clear();
    for (int i = 0; i < 100; i++)
        peer.chat("server chat " + std::to_string(i));
    for (int i = 0; i < 50; i++) {
        std::string text = "client chat " + std::to_string(i);
        net_queue_reliable(NET_MSG_CHAT, text.data(), (int)text.size());
    }
    // (sequence, g_now) of every client reliable datagram the peer saw
    std::vector<std::pair<int32_t, double>> sends;
    size_t seen = 0;
    // Runs until all 50 client messages have arrived, the peer has no unacknowledged message and
    // the client's queue is empty, or for at most 120 simulated seconds.
    for (int t = 0;
         t < 128 * 120 && (peer.messages.size() < 50 || !peer.unacked.empty() || g_net_tx_queue);
         t++) {
        tick();
        // Every 32 ticks is four times a second. Without it a server chat lost on the way would
        // never arrive.
        if (t % 32 == 0) peer.resend();
        // Goes on from where the last tick stopped, so each datagram is recorded once, with the
        // time of the tick that delivered it.
        for (; seen < peer.received.size(); seen++)
            if (peer.received[seen][0] == 17) sends.push_back({seq_of(peer.received[seen]), g_now});
    }
    // every server chat shown once, in order
    std::vector<std::string> chats;
    // Other messages may be shown in between, so only those beginning with the chat text are kept
    // for the order check.
    for (const std::string &s : shown())
        if (s.rfind("server chat ", 0) == 0) chats.push_back(s);
    ASSERT_EQ(chats.size(), 100u);
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(chats[i], "server chat " + std::to_string(i));
    EXPECT_EQ(g_net_rx_pending.count, 0);
    // every client chat reached the peer once, in order
    ASSERT_EQ(peer.messages.size(), 50u);
    for (int i = 0; i < 50; i++) {
        EXPECT_EQ(peer.messages[i].kind, NET_MSG_CHAT);
        EXPECT_EQ(std::string(peer.messages[i].payload.begin(), peer.messages[i].payload.end()),
                  "client chat " + std::to_string(i));
    }
    // one in flight: a number is first sent only after the one before it was last sent, and
    // the same number goes out again no sooner than half a second later
    std::map<int32_t, double> first, last;
    for (const auto &s : sends) {
        if (!first.count(s.first)) first[s.first] = s.second;
        // Copies made by the duplication fault arrive on the same tick and are not separate sends,
        // so equal times are skipped. Lost datagrams can only widen the gap, so the half second
        // holds under loss too.
        if (last.count(s.first) && s.second != last[s.first]) {
            EXPECT_GE(s.second - last[s.first], 0.5 - 1e-9) << s.first;
        }
        last[s.first] = s.second;
    }
    for (int i = 1; i < 50; i++)
        EXPECT_GE(first[i], last[i - 1]) << i;
    // The last message leaves the queue only when its acknowledgment has come through.
    EXPECT_EQ(g_net_tx_queue, nullptr);
}

// Nothing has been received yet, so number 0 is expected: 2 is held back, while 256 lies beyond
// the window and is dropped.
TEST_F(NetClient, ReliableOrderingWaitsDropsCopiesAndFarNumbers)
{
    connect_to_racing();
    msg_ring_clear();
    peer.reliable(19, vlnet::text_bytes("two"), 2);
    peer.reliable(19, vlnet::text_bytes("far"), 256);
    tick(2);
    EXPECT_EQ(shown().size(), 0u);
    EXPECT_EQ(g_net_rx_pending.count, 1);
    int acks = peer.count(18);
    EXPECT_EQ(acks, 1); // the far one is not acknowledged: the server sends it again later
    // A second copy of a number already held is ignored; the check below expects the first text,
    // "two".
    peer.reliable(19, vlnet::text_bytes("two again"), 2);
    peer.reliable(19, vlnet::text_bytes("zero"), 0);
    // Number 1 closes the gap, so it is shown and the held 2 follows it at once. The next number
    // expected is then 3.
    peer.reliable(19, vlnet::text_bytes("one"), 1);
    tick(2);
    std::vector<std::string> s = shown();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], "zero");
    EXPECT_EQ(s[1], "one");
    EXPECT_EQ(s[2], "two");
    EXPECT_EQ(g_net_rx_seq, 3);
    EXPECT_EQ(g_net_rx_pending.count, 0);
    // a flood of one number far ahead, and of every number in the window, stays bounded
    for (int i = 0; i < 2000; i++)
        peer.reliable(19, vlnet::text_bytes("x"), 3 + 1 + (i % 300));
    tick(3);
    // The numbers run from 4 to 303 and never include 3, so nothing can be handed on and the
    // pending list gets as full as it is allowed to.
    EXPECT_LE(g_net_rx_pending.count, NET_RX_WINDOW);
}

TEST_F(NetClient, UploadGoesAfterSendreadyInPartsThenTheNameFile)
{
    connect_to_racing();
    vltest::TempDir dir("vl_net");
    // No part at all, the smallest part, exactly one full part, and one byte more than that.
    for (int size : {0, 1, 256, 257}) {
        SCOPED_TRACE(size);
        std::string bytes;
        // Because 7 is odd, 256 bytes run through all byte values once, including zero and line
        // ends, so a part treated as text would come out wrong.
        for (int i = 0; i < size; i++)
            bytes += (char)(i * 7 + 3);
        vltest::write_file(dir / "up.dat", bytes);
        g_net_send_file = vfile_open((dir / "up.dat").c_str(), "rb");
        ASSERT_TRUE(g_net_send_file);
        snprintf(g_net_namefile_text, sizeof g_net_namefile_text, "namefile up%d.dat", size);
        // The peer keeps messages from all sizes; this marks where the current one starts.
        size_t before = peer.messages.size();
        tick(64);
        EXPECT_EQ(peer.messages.size(), before); // nothing before "sendready"
        peer.command("sendready");
        std::vector<double> part_times;
        for (int t = 0; t < 128 * 5; t++) {
            // Taken before the tick, so the messages from n on are those that arrived during it
            // and share its time.
            size_t n = peer.messages.size();
            tick();
            for (size_t k = n; k < peer.messages.size(); k++)
                if (peer.messages[k].payload.size() >= 10 &&
                    memcmp(peer.messages[k].payload.data(), "sendpart -", 10) == 0)
                    part_times.push_back(g_now);
        }
        std::string got;
        std::vector<ClientMessage> mine(peer.messages.begin() + (long)before, peer.messages.end());
        // The last message is read through back() below, so an empty list has to stop the test
        // here.
        ASSERT_GE(mine.size(), 1u);
        // Stops before the last message, which is the name file. Each part has the 10 characters
        // of "sendpart -" in front of its data.
        for (size_t k = 0; k + 1 < mine.size(); k++) {
            std::string p(mine[k].payload.begin(), mine[k].payload.end());
            ASSERT_EQ(p.rfind("sendpart -", 0), 0u);
            EXPECT_LE(p.size() - 10, 256u);
            got += p.substr(10);
        }
        EXPECT_EQ(got, bytes);
        EXPECT_EQ(std::string(mine.back().payload.begin(), mine.back().payload.end()),
                  "namefile up" + std::to_string(size) + ".dat");
        // The size is rounded up to whole parts, plus one for the name file: 0 gives 0 + 1, 256
        // gives 1 + 1 and 257 gives 2 + 1.
        EXPECT_EQ(mine.size(), (size_t)(size + 255) / 256 + 1);
        // Parts are at least a quarter of a second apart. Only the 257 byte file has two parts to
        // compare.
        for (size_t k = 1; k < part_times.size(); k++)
            EXPECT_GE(part_times[k] - part_times[k - 1], 0.25 - 1e-9);
        // Cleared so that the next size has to wait for its own "sendready".
        g_net_send_ready = 0;
    }
    // "senddenied" stops an upload
    vltest::write_file(dir / "big.dat", std::string(5000, 'b'));
    g_net_send_file = vfile_open((dir / "big.dat").c_str(), "rb");
    peer.command("sendready");
    tick(64);
    // Spaces in front and words behind do not matter for this command, unlike "sendready", which
    // must match exactly.
    peer.command("  senddenied now");
    tick(16);
    // Counted after 16 ticks, so that a part already on its way has arrived and the following
    // second must add nothing.
    size_t n = peer.messages.size();
    EXPECT_EQ(g_net_send_file, nullptr);
    EXPECT_EQ(g_net_send_ready, 0);
    EXPECT_TRUE(was_shown("Send file denied"));
    tick(128);
    EXPECT_EQ(peer.messages.size(), n);
}

// Calls the command handler directly, without a connection, to check how strictly each text is
// matched.
TEST_F(NetClient, ServerCommandsSetTheirValues)
{
    net_server_command("off_course_bias 4.5");
    net_server_command("off_course_scale 2");
    EXPECT_FLOAT_EQ(g_off_course_bias, 4.5f);
    EXPECT_FLOAT_EQ(g_off_course_scale, 2.0f);
    net_server_command(" no_arcade"); // exact text only
    EXPECT_EQ(g_net_no_arcade, 0);
    net_server_command("no_arcade");
    EXPECT_EQ(g_net_no_arcade, 1);
    // The space at the end is enough to make this a different text.
    net_server_command("sendready ");
    EXPECT_EQ(g_net_send_ready, 0);
    net_server_command("sendready");
    EXPECT_EQ(g_net_send_ready, 1);
    // The command has to end as a word; with the x attached it is unknown and leaves the ready
    // flag at 1.
    net_server_command("senddeniedx");
    EXPECT_EQ(g_net_send_ready, 1);
}

TEST_F(NetClient, RiderInfoPartsAreCheckedAndKeptInTheirSlot)
{
    // Parts that are missing come out empty, and parts after the fifth are ignored. A path that
    // climbs out or is absolute, or a control character, empties only its own part and leaves the
    // others.
    const struct {
        const char *text;
        const char *bike, *gear, *helmet, *number, *name;
    } cases[] = {
        {"kx125", "kx125", "", "", "", ""},
        {"kx125|g.png\n7", "kx125", "g.png", "", "7", ""},
        {"a|b|c|d|e|f|g\n1\nn", "a", "b", "e", "1", "n"},
        {"a|../x.png|c|d|/abs.png\n1\nn", "a", "", "", "1", "n"},
        {"a|\x01.png|c|d|e\n12\x02\nna\x7fme", "a", "", "e", "", ""},
        {"", "", "", "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // All cases use slot 9, so each also shows that nothing of the previous rider remains; the
        // empty text at the end must clear every field.
        net_parse_rider_info(9, c.text, (int)strlen(c.text));
        EXPECT_STREQ(g_net_rider_info[9].bike, c.bike);
        EXPECT_STREQ(g_net_rider_info[9].gear, c.gear);
        EXPECT_STREQ(g_net_rider_info[9].helmet, c.helmet);
        EXPECT_STREQ(g_net_rider_info[9].number, c.number);
        EXPECT_STREQ(g_net_rider_info[9].name, c.name);
    }
    std::string longer(300, 'n');
    // The first two lines take 8 characters and the name 300, which makes 308. Such a name is
    // dropped whole, not cut as a long number is.
    net_parse_rider_info(9, ("b||||\n1\n" + longer).c_str(), 308);
    EXPECT_STREQ(g_net_rider_info[9].name, "");
    net_parse_rider_info(-1, "x", 1); // no slot: nothing happens
    // Slots end at 159, so 160 is the first one past the table.
    net_parse_rider_info(160, "x", 1);
    // the own text falls back to bike, number and name when it would not fit
    char small[20];
    net_format_rider_info(small, sizeof small);
    // With the three kept values empty, 4 bars and 2 line ends remain, 6 characters and the
    // terminator.
    EXPECT_STREQ(small, "||||\n\n");
}

TEST_F(NetClient, StatePacketTooSmallAndHostileFieldsChangeNothing)
{
    connect_to_racing();
    msg_ring_clear();
    vlnet::RacePeer::StateRecord r{};
    r.slot = 2;
    r.tick = 10;
    // The packet claims 3 records but carries 2. A record is 2 + 2 + 4 + 39 = 47 bytes after a
    // header of 17, so 111 bytes arrive where 158 are needed.
    peer.states(7, 1001, 0, {r, r}, 3);
    tick(2);
    EXPECT_TRUE(was_shown("State packet too small"));

    // a snapshot of what a rejected packet must leave alone
    auto snapshot = [] {
        // The order matters: entry 10 is g_net_rx_seq, which is replaced by number further down.
        // g_net_server_tick is left out because it moves with every tick.
        std::vector<int64_t> s = {g_net_state,          g_net_slot,
                                  g_net_session,        g_net_race_id,
                                  g_net_time_limit,     g_net_laps,
                                  g_net_start_tick,     g_net_race_slot,
                                  g_net_last_info_slot, g_net_newest_server_tick,
                                  g_net_rx_seq,         g_net_rx_pending.count,
                                  g_net_lag_ticks[5],   g_net_socket};
        for (int i = 0; i < RIDER_SLOTS; i++)
            s.push_back(g_net_lineup[i]);
        return s;
    };
    // every server kind cut below its least length
    const int least[19] = {1, 1, 13, 1, 37, 1, 9, 1, 9, 1, 13, 17, 1, 5, 5, 1, 1, 6, 5};
    // Kinds with a least length of 1 are skipped by the inner loop, so the one-byte disconnect is
    // never sent here.
    for (int kind = 0; kind < 19; kind++)
        for (int len = 1; len < least[kind]; len++) {
            // Filled with 0xff so that any field read from the short packet would be -1 and show
            // up in the snapshot.
            Bytes b(len, 0xff);
            b[0] = (uint8_t)kind;
            std::vector<int64_t> before = snapshot();
            int tick_before = g_tick;
            peer.send(b);
            tick();
            EXPECT_EQ(snapshot(), before) << kind << " " << len;
            // A rejected packet must not shift the clock either: g_tick moves by the one tick of
            // the test and no more.
            EXPECT_EQ(g_tick, tick_before + 1);
        }
    // fields at the edges: every one rejected whole
    const int32_t bad[] = {INT32_MIN, -1, 1 << 30 | 1, INT32_MAX};
    for (int32_t v : bad) {
        std::vector<int64_t> before = snapshot();
        peer.tick(7, v, 0);          // server tick outside 1..2^30
        peer.tick(7, 1002, v);       // echo outside 0..2^30
        // A large positive number would be a valid newer race, so the current race 7 is sent for
        // those values instead.
        peer.restart(v < 0 ? v : 7); // not newer
        Bytes g = {17};
        // The number the client expects next, so the message is handled at once and its bad count
        // really gets read instead of waiting in the pending list.
        vlnet::put32(g, g_net_rx_seq);
        g.push_back(21);
        vlnet::put32(g, 7);
        vlnet::put32(g, v); // a gate-time count that does not fit
        vlnet::put32(g, 1);
        peer.send(g);
        int t0 = g_tick;
        tick();
        before[10] = g_net_rx_seq; // the gate-time message itself is handled (and ignored)
        EXPECT_EQ(snapshot(), before) << v;
        EXPECT_EQ(g_tick, t0 + 1) << v;
    }
    // seeded random datagrams of every length: no crash, the socket stays open
    std::mt19937 rng(99);
    // Lengths run from 1 to 80. Some of these datagrams may be valid by chance, so the state is
    // not compared, only that the connection and the limit on pending messages hold.
    for (int i = 0; i < 3000; i++) {
        Bytes b(1 + rng() % 80);
        for (uint8_t &x : b)
            x = (uint8_t)rng();
        if (b[0] == 15 || b[0] == 16) b[0] = 13; // those end the connection on purpose
        peer.send(b);
        // Ticking every 50 datagrams lets the client take them in batches.
        if (i % 50 == 0) tick();
    }
    tick(2);
    EXPECT_NE(g_net_socket, -1);
    EXPECT_LE(g_net_rx_pending.count, NET_RX_WINDOW);
}

TEST_F(NetClient, PacketTwoWithASlotOutsideTheTableIsIgnored)
{
    tick();
    for (int32_t slot : {INT32_MIN, -1, 160, INT32_MAX}) {
        peer.welcome(slot, 5);
        tick(2);
        EXPECT_EQ(g_net_state, NET_CONNECTING) << slot;
        EXPECT_EQ(g_net_slot, NET_SLOT_NONE) << slot;
    }
    // The highest slot in the table is accepted after four refusals, so the earlier packets have
    // left nothing behind that blocks a good one.
    peer.welcome(159, 5);
    tick(2);
    EXPECT_EQ(g_net_state, NET_VERSION_OK);
    EXPECT_EQ(g_net_slot, 159);
    // grid positions: 0..160 only
    peer.track(3, 0, 1, 0, TRACK_DIGEST, "hollowmere");
    ASSERT_TRUE(tick_until_state(NET_TRACK_KNOWN));
    // 160 is valid here because it is the spectator's position, so the first refused value above
    // the range is 161.
    for (int32_t pos : {INT32_MIN, -1, 161, INT32_MAX}) {
        peer.grid(3, pos, "x||||\n1\nMe");
        tick(2);
        EXPECT_EQ(g_net_state, NET_TRACK_KNOWN) << pos;
    }
    // time limit and laps out of range: the whole packet is ignored
    peer.restart(4);
    Bytes b = {4};
    // Race 4 is newer than 3 and its track exists, so only the limit of -5, and then the 1001
    // laps, can be the reason for refusing these packets.
    peer.track(4, -5, 1, 0, TRACK_DIGEST, "stonebrook");
    peer.track(4, 0, 1001, 0, TRACK_DIGEST, "stonebrook");
    tick(2);
    EXPECT_EQ(g_net_race_id, 3);
}

TEST_F(NetClient, FakeLossDropsNearlyAllAndFakeLagHoldsForItsDelay)
{
    connect_to_racing();
    msg_ring_clear();
    g_fake_loss = 100;
    // Fixes the sequence of rand(), so that draws from it repeat from run to run.
    srand(5);
    for (int i = 0; i < 200; i++)
        peer.chat("lost " + std::to_string(i));
    tick(4);
    // Up to 4 of the 200 chats may still slip through.
    EXPECT_LE(shown().size(), 4u);
    g_fake_loss = 0;
    g_fake_lag = 0.2;
    msg_ring_clear();
    peer.unacked.clear();
    // The peer's own counter is already at 200 after the lost chats. With that number the message
    // would wait for the missing ones, so the number the client expects next is given.
    peer.reliable(19, vlnet::text_bytes("late"), g_net_rx_seq);
    tick(); // it arrives on this tick and is stamped
    double arrived = g_now;
    // Gives up after one simulated second, so a message that never comes fails the check below
    // instead of hanging the test.
    while (shown().empty() && g_now < arrived + 1)
        tick();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0], "late");
    EXPECT_GT(g_now, arrived + 0.2);
    // Released on the first tick after the delay: 0.2 seconds are 25.6 ticks, so it appears after
    // 26, at about 0.203 seconds.
    EXPECT_LE(g_now, arrived + 0.2 + 1.0 / 128 + 1e-9);
}

TEST_F(NetClient, ResolveAndSocketFailuresClearTheHost)
{
    // Ports end at 65535, so 70000 fails without asking a name server.
    g_connect_host = "127.0.0.1:70000";
    tick();
    EXPECT_TRUE(was_shown("Can't resolve address\n"));
    // Clearing the host keeps the client from trying the same bad address again on every tick.
    EXPECT_EQ(g_connect_host, nullptr);
    EXPECT_EQ(g_net_socket, -1);
    tick(); // nothing while no host is set
    EXPECT_EQ(g_net_socket, -1);
}

// One receive handles at most 256 datagrams and drops what waits past them: with a socket
// buffer that holds 1000 tick packets, the newest server tick is the 256th packet's and the
// socket is empty afterwards.
TEST_F(NetClient, OneReceiveHandlesABoundedShareAndDropsTheRest)
{
    connect_to_racing();
    int room = 4 << 20;
    ASSERT_EQ(setsockopt(g_net_socket, SOL_SOCKET, SO_RCVBUF, &room, sizeof room), 0);
    const int first = 2000, count = 1000;
    for (int i = 0; i < count; i++)
        peer.tick(7, first + i, 0);
    net_receive();
    EXPECT_EQ(g_net_newest_server_tick, first + 255);
    uint8_t byte;
    EXPECT_LT(recv(g_net_socket, &byte, 1, MSG_DONTWAIT), 0); // the rest was dropped
    peer.tick(7, first + count, 0);
    net_receive();
    EXPECT_EQ(g_net_newest_server_tick, first + count); // and the next one is handled
}

// ---- a flooding server ----

struct FloodRun {
    int frames = 0;
    int quit = 0;
};

int flood_quit(MainLoop *loop)
{
    return ((FloodRun *)loop->user)->quit;
}
void flood_frame(MainLoop *loop)
{
    ((FloodRun *)loop->user)->frames++;
}
void flood_network_tick(MainLoop *)
{
    net_client_tick();
}

// The server's address floods the client with full state packets at 100,000 a second (for at
// most 3 s): the main loop with the client as its network tick keeps drawing frames on the real
// clock, and a quit asked for during the flood ends the loop at once.
TEST_F(NetClient, FloodOfStatesKeepsFramesComingAndQuitWorking)
{
    connect_to_racing();
    Bytes states = RacePeer::packet(11);
    vlnet::put32(states, 7);    // race
    vlnet::put32(states, 1200); // server tick
    vlnet::put32(states, 0);    // echo
    vlnet::put32(states, 20);
    for (int r = 0; r < 20; r++) {
        vlnet::put16(states, r + 1);
        vlnet::put16(states, 0);
        vlnet::put32(states, 1100 + r);
        states.insert(states.end(), 39, (uint8_t)r);
    }
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::thread flood([&] {
        using clock = std::chrono::steady_clock;
        auto start = clock::now(), next = start;
        while (!stop && clock::now() - start < std::chrono::seconds(3)) {
            for (int i = 0; i < 100; i++) // 100 a millisecond
                if (sendto(peer.socket, states.data(), states.size(), 0,
                           (const sockaddr *)&peer.client, sizeof peer.client) > 0)
                    sent++;
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
    });

    FloodRun run;
    MainLoop loop;
    mainloop_init(&loop, nullptr);
    loop.user = &run;
    loop.hooks.quit_requested = flood_quit;
    loop.hooks.update_sound = flood_frame; // once a frame, drawn or not
    loop.hooks.network_tick = flood_network_tick;
    auto start = std::chrono::steady_clock::now();
    auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double quit_at = 0;
    while (mainloop_frame(&loop)) {
        if (!run.quit && seconds() > 1.0) {
            run.quit = 1;
            quit_at = seconds();
        }
        if (seconds() > 10) break; // a frozen loop fails below, not by hanging
    }
    double ended = seconds();
    stop = true;
    flood.join();
    EXPECT_GT(sent.load(),
              20000); // the flood ran while the frames did (pacing slips on a busy machine)
    EXPECT_GE(run.frames, 10); // at least ten frames in the flood's first second
    EXPECT_GT(quit_at, 0);
    EXPECT_LT(ended - quit_at, 0.5);
    EXPECT_EQ(g_net_state, NET_RACING);
}
