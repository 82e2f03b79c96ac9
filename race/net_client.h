// net_client.h -- the race-server client: connecting, following races, states, reliable messages
//
// net_client_tick runs once per tick before the race tick. It connects to g_connect_host,
// walks the states 0 connecting, 3 version accepted, 5 track known, 7 rider infos arriving,
// 9 set up, 11 racing, 14 new race announced, 15 error, sends the player's bike state every
// fourth tick and exchanges reliable, ordered messages (rider info, gate times, chat, server
// commands, file upload). Every datagram is little-endian, a kind byte first. Everything a
// server sends is outside input: every length, slot, tick and count is checked before use, and
// a packet that fails a check changes nothing.
#pragma once

#include "platform/vokl.h"
#include "race/net_state.h"
#include "race/net_udp.h"

#include <stdint.h>

struct VFile;

enum {
    NET_DEFAULT_PORT = 19800,
    NET_PROTOCOL_VERSION = 6,
    NET_DATAGRAM_MAX = 1023,  // bytes of a received datagram
    NET_RELIABLE_HEADER = 14, // kind, slot, session, number, message kind
    NET_PAYLOAD_MAX = 466,    // bytes after the reliable header
    NET_LAG_QUEUE = 1024,     // datagrams the fake lag and loss hold
    NET_RX_WINDOW = 256,      // reliable numbers this far ahead are not kept (nor acknowledged)
    NET_TICK_MAX = 1 << 30,   // ticks beyond this are a hostile server's
    NET_LAG_MAX = 65535,      // ticks
    NET_FILE_PART = 256,      // bytes of a file sent per part
};

// g_net_state values.
enum NetState {
    NET_CONNECTING = 0,
    NET_VERSION_OK = 3,
    NET_TRACK_KNOWN = 5,
    NET_RIDER_INFOS = 7,
    NET_SET_UP = 9,
    NET_RACING = 11,
    NET_NEW_RACE = 14,
    NET_FAILED = 15,
};

// Reliable message kinds.
enum {
    NET_MSG_RIDER_INFO = 3,
    NET_MSG_CHAT = 19,
    NET_MSG_GATE_TIMES = 21,
    NET_MSG_COMMAND = 24,
};

// One outgoing reliable message, resent until the server acknowledges it.
struct ReliableMessage {
    double resend_time; // g_now seconds; 0 = at once
    ReliableMessage *next;
    int sequence;
    int length; // packet bytes
    uint8_t packet[NET_RELIABLE_HEADER + NET_PAYLOAD_MAX];
};

// A server message that came ahead of its turn.
struct NetPending {
    int sequence;
    int length;
    uint8_t packet[NET_DATAGRAM_MAX];
};

extern UdpAddress g_net_server_addr;
extern const char *g_connect_host; // "host[:port]" (caller's storage), null = none
extern const char *g_password;     // null = none
extern int g_net_state;            // NetState
extern double g_net_periodic_time; // g_now of the last periodic packet; 0 on a state change
extern int g_net_session;
extern int g_net_race_id; // 0 none
extern int g_net_time_limit;
extern int g_net_laps;
extern uint8_t g_net_track_hash[20];
extern int g_net_last_info_slot;     // NET_SLOT_NONE = none
extern int g_net_newest_server_tick; // 0 none
extern int g_net_server_tick;        // 0 unknown; then one more every tick
extern int g_net_last_gate_sent;
extern int g_rider_info_dirty;           // the rider's name, number, bike or skins changed
extern int g_net_lag_ticks[RIDER_SLOTS]; // 0..65535
extern ReliableMessage *g_net_tx_queue;  // oldest first
extern int g_net_tx_seq;                 // the next outgoing number
extern int g_net_rx_seq;                 // the next incoming number to handle
extern GrowArray g_net_rx_pending;       // NetPending by number, one copy each
extern VFile *g_net_send_file;           // being uploaded, null none
extern int g_net_send_ready;             // the server said "sendready"
extern double g_net_next_part_time;      // g_now of the next part
extern char g_net_namefile_text[NET_PAYLOAD_MAX + 1]; // sent when the file is done
extern int g_fake_loss;   // percent of received datagrams dropped, 0..100
extern double g_fake_lag; // seconds every received datagram is held

// What the client reads of the settings and menus, filled at start-up; each may be null.
struct NetClientHooks {
    // Takes the place of race_reset when set (tests of the protocol alone); null: race_reset
    // with g_net_lineup, no demo, the "Record Demo" setting (g_race_hooks), skill 0.
    void (*race_reset)(const int *lineup, int time_limit, int laps);
    const char *(*rider_name)(void); // the "Name" text
    int (*menu_page)(void);          // g_menu_page: -1 none
    int (*arcade_physics)(void);     // the "Arcade Physics" setting is on
};
extern NetClientHooks g_net_client_hooks;

// The per-tick step; nothing while g_connect_host is null.
void net_client_tick(void);
// Handles every datagram waiting (through the fake lag and loss when they are set).
void net_receive(void);
// Handles one datagram of length bytes (at least 1) from the server, as net_receive does.
void net_handle_datagram(const uint8_t *bytes, int length);

void net_send_client_info(void);
void net_send_bike_ack(void);
void net_send_state(void);
// Queues a gate-time message when the player's gates-passed count changed.
void net_queue_gate_time(void);
// Appends a reliable message (at most NET_PAYLOAD_MAX payload bytes, more are cut) to the
// queue; it goes out on the next tick.
void net_queue_reliable(int kind, const void *payload, int length);

// The player's rider info text into buffer (size bytes, at least 7).
void net_format_rider_info(char *buffer, int size);
// Splits "bike|gear|bike graphics|wheel graphics|helmet\nnumber\nname" (parts optional from
// the right, length bytes, cut at a NUL) into the slot's buffers. A part with "|" or a control
// character, a skin that is no data name, or a part too long for its buffer is left empty.
void net_parse_rider_info(int slot, const char *text, int length);
void net_server_command(const char *text);
// A gate-times payload of length bytes: race id, count, count {slot, gate, tick}.
void net_handle_gate_times(const uint8_t *payload, int length);

// The password proof of packet 3: digest bytes 3, 2, 1, 0 of RIPEMD-160(password, session).
void net_password_proof(const char *password, int session, uint8_t out[4]);

// Back offline: socket closed, every number and list of the connection cleared.
void net_client_reset(void);
