// race_peer.h -- a race server for the tests, on 127.0.0.1, speaking the client's protocol
//
// Written from the protocol's packet tables alone: it builds every server packet, decodes and
// keeps every client datagram, acknowledges and orders the client's reliable messages as a
// server would, and can lose, duplicate and reorder datagrams both ways from its own seeded
// std::mt19937. No threads and no sleeping: the test pumps it between client ticks.
#pragma once

#include "bike/bike.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"
#include "race/net_client.h"
#include "world/track/track.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace vlnet
{

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes &b, int32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back((uint8_t)((uint32_t)v >> (8 * i)));
}
inline void put16(Bytes &b, int v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
inline int32_t get32(const Bytes &b, size_t at)
{
    if (at + 4 > b.size()) return INT32_MIN;
    return (int32_t)((uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 |
                     (uint32_t)b[at + 3] << 24);
}
inline Bytes text_bytes(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// A client reliable message as the server sees it.
struct ClientMessage {
    int32_t sequence;
    int kind;
    Bytes payload;
};

// Loss, duplication and reordering of one direction, in percent.
struct Faults {
    int loss = 0, duplicate = 0, reorder = 0;
};

class RacePeer
{
  public:
    int socket = -1;
    int port = 0;
    sockaddr_in client{};
    bool have_client = false;
    std::vector<Bytes> received;         // every client datagram that got through, in order
    std::vector<ClientMessage> messages; // client reliable messages, once each, in order
    int32_t next_client_sequence = 0;    // the next client reliable number the peer handles
    int32_t server_sequence = 0;         // numbers of the peer's reliable messages
    bool auto_ack = true;                // acknowledge client reliable messages (packet 18)
    Faults to_client, from_client;
    std::mt19937 rng;
    std::vector<Bytes> held_out;            // a datagram to the client held back for reordering
    std::map<int32_t, ClientMessage> early; // client messages ahead of their turn
    std::map<int32_t, Bytes> unacked;       // the peer's reliable messages not yet acknowledged

    explicit RacePeer(uint32_t seed = 1) : rng(seed)
    {
        socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(socket, (sockaddr *)&a, sizeof a), 0);
        socklen_t n = sizeof a;
        getsockname(socket, (sockaddr *)&a, &n);
        port = ntohs(a.sin_port);
        timeval tv{0, 0};
        setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~RacePeer() { close(socket); }

    std::string address() const { return "127.0.0.1:" + std::to_string(port); }

    bool chance(int percent) { return percent > 0 && (int)(rng() % 100) < percent; }

    // ---- to the client ----

    void send_raw(const Bytes &b)
    {
        if (!have_client) return;
        sendto(socket, b.data(), b.size(), 0, (const sockaddr *)&client, sizeof client);
    }
    void send(const Bytes &b)
    {
        if (chance(to_client.loss)) return;
        int copies = chance(to_client.duplicate) ? 2 : 1;
        if (chance(to_client.reorder) && held_out.empty()) {
            held_out.push_back(b);
            return;
        }
        for (int i = 0; i < copies; i++)
            send_raw(b);
        for (const Bytes &h : held_out) // the held one goes after a later one
            send_raw(h);
        held_out.clear();
    }

    static Bytes packet(int kind) { return Bytes{(uint8_t)kind}; }

    void full() { send(packet(1)); }
    void welcome(int32_t slot, int32_t session, int32_t version = 6)
    {
        Bytes b = packet(2);
        put32(b, slot);
        put32(b, session);
        put32(b, version);
        send(b);
    }
    void track(int32_t race, int32_t limit, int32_t laps, int32_t start, const uint8_t digest[20],
               const std::string &name)
    {
        Bytes b = packet(4);
        put32(b, race);
        put32(b, limit);
        put32(b, laps);
        put32(b, start);
        b.insert(b.end(), digest, digest + 20);
        Bytes t = text_bytes(name);
        b.insert(b.end(), t.begin(), t.end());
        send(b);
    }
    void rider(int32_t race, int32_t slot, const std::string &info)
    {
        Bytes b = packet(6);
        put32(b, race);
        put32(b, slot);
        Bytes t = text_bytes(info);
        b.insert(b.end(), t.begin(), t.end());
        send(b);
    }
    void grid(int32_t race, int32_t position, const std::string &info)
    {
        Bytes b = packet(8);
        put32(b, race);
        put32(b, position);
        Bytes t = text_bytes(info);
        b.insert(b.end(), t.begin(), t.end());
        send(b);
    }
    void tick(int32_t race, int32_t server_tick, int32_t echo)
    {
        Bytes b = packet(10);
        put32(b, race);
        put32(b, server_tick);
        put32(b, echo);
        send(b);
    }
    struct StateRecord {
        int slot, lag;
        int32_t tick;
        uint8_t state[39];
    };
    void states(int32_t race, int32_t server_tick, int32_t echo, const std::vector<StateRecord> &r,
                int32_t count = -1)
    {
        Bytes b = packet(11);
        put32(b, race);
        put32(b, server_tick);
        put32(b, echo);
        put32(b, count < 0 ? (int32_t)r.size() : count);
        for (const StateRecord &s : r) {
            put16(b, s.slot);
            put16(b, s.lag);
            put32(b, s.tick);
            b.insert(b.end(), s.state, s.state + 39);
        }
        send(b);
    }
    void restart(int32_t race)
    {
        Bytes b = packet(14);
        put32(b, race);
        send(b);
    }
    void disconnect() { send(packet(15)); }
    void error(const std::string &text)
    {
        Bytes b = packet(16);
        Bytes t = text_bytes(text);
        b.insert(b.end(), t.begin(), t.end());
        send(b);
    }
    // A reliable message, numbered in order unless a number is given.
    void reliable(int kind, const Bytes &payload, int32_t sequence = INT32_MIN)
    {
        Bytes b = packet(17);
        put32(b, sequence == INT32_MIN ? server_sequence++ : sequence);
        b.push_back((uint8_t)kind);
        b.insert(b.end(), payload.begin(), payload.end());
        unacked[get32(b, 1)] = b;
        send(b);
    }
    // Sends every unacknowledged reliable message again, as a server does now and then.
    void resend()
    {
        for (const auto &u : unacked)
            send(u.second);
    }
    void chat(const std::string &text) { reliable(19, text_bytes(text)); }
    void command(const std::string &text) { reliable(24, text_bytes(text)); }
    void ack(int32_t sequence)
    {
        Bytes b = packet(18);
        put32(b, sequence);
        send(b);
    }

    // ---- from the client ----

    // Takes every waiting datagram (a bounded number), through the incoming faults.
    void pump()
    {
        std::vector<Bytes> got;
        for (int i = 0; i < 4096; i++) {
            uint8_t buf[2048];
            sockaddr_in from{};
            socklen_t n = sizeof from;
            ssize_t len = recvfrom(socket, buf, sizeof buf, MSG_DONTWAIT, (sockaddr *)&from, &n);
            if (len < 0) break;
            client = from;
            have_client = true;
            if (chance(from_client.loss)) continue;
            Bytes b(buf, buf + len);
            got.push_back(b);
            if (chance(from_client.duplicate)) got.push_back(b);
        }
        for (size_t i = 0; i + 1 < got.size(); i++)
            if (chance(from_client.reorder)) std::swap(got[i], got[i + 1]);
        for (const Bytes &b : got)
            take(b);
    }

    void take(const Bytes &b)
    {
        received.push_back(b);
        if (b.size() >= 13 && b[0] == 18) unacked.erase(get32(b, 9));
        if (b.empty() || b[0] != 17 || b.size() < 14) return;
        ClientMessage m{get32(b, 9), b[13], Bytes(b.begin() + 14, b.end())};
        if (auto_ack) ack(m.sequence);
        if (m.sequence < next_client_sequence) return;
        early[m.sequence] = m;
        while (early.count(next_client_sequence)) {
            messages.push_back(early[next_client_sequence]);
            early.erase(next_client_sequence++);
        }
    }

    // The datagrams of a kind received so far.
    std::vector<Bytes> of_kind(int kind) const
    {
        std::vector<Bytes> out;
        for (const Bytes &b : received)
            if (!b.empty() && b[0] == kind) out.push_back(b);
        return out;
    }
    int count(int kind) const { return (int)of_kind(kind).size(); }
    void forget() { received.clear(); }
};

// The digest of the client's tracks in ClientOnPeer tests.
inline const uint8_t TRACK_DIGEST[20] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                         11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

// The client against a peer: the given track list (with the peer's digest) stands in for the
// game's, the client starts offline with no hooks, and all of it is put back afterwards. A
// test's own SetUp and TearDown call these first and then set what is theirs.
class ClientOnPeer : public ::testing::Test
{
  protected:
    RacePeer peer;
    const char **tracks;
    int track_count;
    const char **saved_folders = nullptr;
    int saved_count = 0;
    uint8_t saved_hash[20];

    ClientOnPeer(uint32_t seed, const char **tracks, int track_count)
        : peer(seed), tracks(tracks), track_count(track_count)
    {
    }
    void SetUp() override
    {
        net_client_reset();
        forget_upload();
        msg_ring_clear();
        g_now = 0;
        saved_folders = g_track_folders;
        saved_count = g_track_count;
        memcpy(saved_hash, g_track_hash, 20);
        g_track_folders = tracks;
        g_track_count = track_count;
        memcpy(g_track_hash, TRACK_DIGEST, 20);
        g_net_client_hooks = NetClientHooks{};
    }
    void TearDown() override
    {
        net_client_reset();
        forget_upload();
        g_track_folders = saved_folders;
        g_track_count = saved_count;
        memcpy(g_track_hash, saved_hash, 20);
        g_net_client_hooks = NetClientHooks{};
    }

    // No upload: the server's "sendready" outlives the connection that brought it, so a test
    // that was given one must not hand it to the next.
    static void forget_upload()
    {
        if (g_net_send_file) vfile_close(g_net_send_file);
        g_net_send_file = nullptr;
        g_net_send_ready = 0;
        g_net_next_part_time = 0;
        g_net_namefile_text[0] = 0;
    }
    // One tick: the clock moves on, the client runs, the peer takes what it sent.
    void tick(int n = 1)
    {
        for (int i = 0; i < n; i++) {
            g_now += 1.0 / 128;
            g_tick++;
            net_client_tick();
            peer.pump();
        }
    }
    // Ticks until the client is in the state, at most `limit` ticks; true when it got there.
    bool tick_until_state(int state, int limit = 400)
    {
        for (int i = 0; i < limit && g_net_state != state; i++)
            tick();
        return g_net_state == state;
    }
};

} // namespace vlnet
