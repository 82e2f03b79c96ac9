// net_client.cpp -- the race-server client: states, packets, timing, reliable messages, upload
//
// Wire: a kind byte, then 32-bit little-endian integers unless a width is given; texts run to
// the datagram's end (cut at a NUL here). The server's datagrams are hostile input: each kind
// has a least length, slots count only in 0..159, ticks only in 0..2^30 (the server tick from
// 1), and a packet that fails a check is ignored whole, before anything changes.
#include "race/net_client.h"

#include "bike/bike.h"
#include "bike/bike_state.h"
#include "bike/lap_progress.h"
#include "foundation/files/vfile.h"
#include "foundation/ripemd160.h"
#include "foundation/util.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_reset.h"
#include "race/standings.h"
#include "world/track/track.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

// Once per tick net_client_tick opens the socket if needed, handles the waiting datagrams and
// sends what g_net_state calls for. Incoming bytes go from net_receive to net_handle_datagram,
// which admits the set-up and race packets only in the states they fit; the handlers fill the
// shared globals and call set_state, and periodic answers from the new state, repeating until the
// server moves on. Numbered reliable messages run beside this, with one unacknowledged message in
// flight and incoming ones handled in order. net_client_reset ends a connection and clears
// g_connect_host, which leaves the tick idle.
UdpAddress g_net_server_addr;
const char *g_connect_host;
const char *g_password;
int g_net_state;
double g_net_periodic_time;
int g_net_session;
// 0 until a race is known: on_track then accepts whichever race the server names, and afterwards
// just this one. A kind 14 packet raises it to announce the next race.
int g_net_race_id;
int g_net_time_limit;
int g_net_laps;
uint8_t g_net_track_hash[20];
// The highest slot whose rider info was taken in this race. The bike acknowledgment carries it,
// which tells the server how far the list has come; NET_SLOT_NONE means none yet.
int g_net_last_info_slot = NET_SLOT_NONE;
// The highest tick a server packet carried in this race; 0 marks that none has come, which makes
// timing() set g_tick from the first one.
int g_net_newest_server_tick;
// The running estimate of the server's tick: net_client_tick advances it by one per tick and a
// newer packet overwrites it. It stands still at 0 until the first packet.
int g_net_server_tick;
// The gate count last reported, not a gate index; net_queue_gate_time stays silent while the
// bike's count equals it.
int g_net_last_gate_sent;
int g_rider_info_dirty;
int g_net_lag_ticks[RIDER_SLOTS];
// A singly linked list that owns its malloc'd messages. The head is sent and resent until its
// acknowledgment frees it; the others wait behind it.
ReliableMessage *g_net_tx_queue;
int g_net_tx_seq;
// The number of the next reliable message to handle; everything below it has been handled already.
int g_net_rx_seq;
// Messages that came ahead of g_net_rx_seq, sorted by sequence without duplicates, so the front is
// the next candidate.
GrowArray g_net_rx_pending = {nullptr, 0, 0, sizeof(NetPending)};
VFile *g_net_send_file;
int g_net_send_ready;
double g_net_next_part_time;
char g_net_namefile_text[NET_PAYLOAD_MAX + 1];
// Roughly a percentage: each unit drops 327 of 32768 random values, so 10 loses 3270 of them, just
// under 10 percent.
int g_fake_loss;
double g_fake_lag;
NetClientHooks g_net_client_hooks;

// A datagram held by the fake lag.
struct LagPacket {
    double time; // g_now when it came
    uint8_t bytes[NET_DATAGRAM_MAX + 1];
    UdpAddress from;
    int length;
};

// Entry i of the queue lives at (first + i) % NET_LAG_QUEUE, and the slot after the last entry is
// filled in place by the receive.
static struct {
    LagPacket queue[NET_LAG_QUEUE]; // a ring, oldest at first
    int first, count;
} s_lag;

enum {
    LINEUP_PLAYER = 1,       // g_net_lineup: the player
    LINEUP_REMOTE_RIDER = 5, // another rider of the server
};

// Indexed by packet kind, 0 to 18. These lengths cover the fixed fields the handlers read without
// further checks: kind 4 needs 37 bytes because its track name starts at offset 37. Raise the
// entry when a handler reads more.
static const int LEAST_LENGTH[19] = {1, 1, 13, 1, 37, 1, 9, 1, 9, 1, 13, 17, 1, 5, 5, 1, 1, 6, 5};

// ---- bytes ----

static int32_t get32(const uint8_t *p)
{
    // Each byte is widened to unsigned before its shift, since moving a high byte into the sign
    // bit of a plain int would be a problem. Bytes 01 02 00 00 give 513, and FF FF FF FF give -1.
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                     (uint32_t)p[3] << 24);
}

static int get16(const uint8_t *p)
{
    return p[0] | p[1] << 8;
}

static uint8_t *put32(uint8_t *p, int32_t v)
{
    uint32_t u = (uint32_t)v;
    p[0] = (uint8_t)u;
    p[1] = (uint8_t)(u >> 8);
    p[2] = (uint8_t)(u >> 16);
    p[3] = (uint8_t)(u >> 24);
    // Returning the position after the value lets calls nest: the innermost put32 writes first and
    // the outer ones continue behind it.
    return p + 4;
}

static int tick_ok(int32_t t)
{
    return t >= 0 && t <= NET_TICK_MAX;
}

// The text of bytes [from, length) up to its first NUL.
static std::string text_of(const uint8_t *bytes, int from, int length)
{
    if (from >= length) return std::string();
    const char *s = (const char *)bytes + from;
    const void *nul = memchr(s, 0, (size_t)(length - from));
    return std::string(s, nul ? (size_t)((const char *)nul - s) : (size_t)(length - from));
}

// ---- sending ----

static void send_bytes(const uint8_t *bytes, int length)
{
    if (net_udp_send(g_net_socket, bytes, length, &g_net_server_addr) < 0)
        msg_print("sendto error (%.100s)", g_net_error ? g_net_error : "");
}

// Kind, slot, session: the 9 bytes most packets start with.
static uint8_t *header(uint8_t *p, int kind)
{
    p[0] = (uint8_t)kind;
    p = put32(p + 1, g_net_slot);
    return put32(p, g_net_session);
}

static void send_short(int kind, int value)
{
    uint8_t p[13];
    put32(header(p, kind), value);
    send_bytes(p, 13);
}

static void send_connect(void)
{
    // Built by hand because no slot or session has been assigned yet. The password flag takes byte
    // 1, where header() would put the slot's low byte, and bytes 2 to 8 stay zero.
    uint8_t p[13] = {0};
    p[1] = g_password ? 1 : 0;
    put32(p + 9, 15);
    send_bytes(p, 13);
}

static void send_disconnect(void)
{
    uint8_t p[9];
    header(p, 15);
    send_bytes(p, 9);
}

// Hashes the password followed by the session's four little-endian bytes, so the same password
// gives a different proof in another session. The proof is the digest's first four entries in
// reverse: out[0] is digest[3].
void net_password_proof(const char *password, int session, uint8_t out[4])
{
    Ripemd160Ctx ctx;
    uint8_t s[4];
    put32(s, session);
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, password, strlen(password));
    ripemd160_update(&ctx, s, 4);
    ripemd160_final(&ctx);
    for (int i = 0; i < 4; i++)
        out[i] = ctx.digest[3 - i];
}

void net_send_client_info(void)
{
    uint8_t p[NET_DATAGRAM_MAX + 1];
    // Clears the whole fixed part, so the proof field stays zero without a password and the bytes
    // between the proof and the text at offset 41 are defined.
    memset(p, 0, 41);
    uint8_t *at = header(p, 3);
    if (g_password) net_password_proof(g_password, g_net_session, at);
    char info[NET_DATAGRAM_MAX - 41 + 1];
    net_format_rider_info(info, sizeof info);
    size_t n = strlen(info);
    memcpy(p + 41, info, n);
    msg_print("Sending client info\n");
    // The text just built holds the current info, so an earlier change needs no separate reliable
    // message.
    g_rider_info_dirty = 0;
    send_bytes(p, 41 + (int)n);
}

void net_send_bike_ack(void)
{
    uint8_t p[17];
    put32(put32(header(p, 7), g_net_race_id), g_net_last_info_slot);
    send_bytes(p, 17);
}

static int racing(void)
{
    // Tests for a grid position and a bike in the player's own slot, not for g_net_state. A
    // spectator has race slot NET_SLOT_NONE and fails here, so callers may use g_bikes[g_net_slot]
    // once this returns true.
    return g_net_race_slot < NET_SLOT_NONE && g_net_slot >= 0 && g_net_slot < RIDER_SLOTS &&
           g_bikes[g_net_slot];
}

void net_send_state(void)
{
    // A state goes out on every fourth tick, which keeps the upstream rate at a quarter of the
    // tick rate.
    if (!racing() || g_tick % 4 != 0) return;
    // 9 header bytes, three 4-byte integers and a 39-byte bike state make 60. A change of the
    // state's size must change this buffer and the length sent below.
    uint8_t p[60];
    uint8_t *at =
        put32(put32(put32(header(p, 11), g_net_race_id), g_net_newest_server_tick), g_tick);
    bike_encode_state(g_bikes[g_net_slot], at);
    send_bytes(p, 60);
}

// ---- reliable messages out ----

void net_queue_reliable(int kind, const void *payload, int length)
{
    if (length < 0) length = 0;
    // Longer payloads are cut, not refused, so a caller that needs the whole content must keep
    // within NET_PAYLOAD_MAX.
    if (length > NET_PAYLOAD_MAX) length = NET_PAYLOAD_MAX;
    ReliableMessage *m = (ReliableMessage *)xmalloc(sizeof(ReliableMessage));
    // Zero makes the message due as soon as it reaches the head of the queue.
    m->resend_time = 0;
    m->next = nullptr;
    m->sequence = g_net_tx_seq++;
    // Slot and session are fixed into the packet here, and resends repeat these same bytes.
    uint8_t *at = put32(header(m->packet, 17), m->sequence);
    *at++ = (uint8_t)kind;
    if (length) memcpy(at, payload, (size_t)length);
    m->length = NET_RELIABLE_HEADER + length;
    // Walks the links rather than the nodes, so an empty queue needs no special case: tail then
    // points at g_net_tx_queue itself.
    ReliableMessage **tail = &g_net_tx_queue;
    while (*tail)
        tail = &(*tail)->next;
    *tail = m;
}

void net_queue_gate_time(void)
{
    if (g_net_slot >= RIDER_SLOTS || !racing()) return;
    const Bike *bike = g_bikes[g_net_slot];
    int n = laptime_gate_count(bike);
    if (n == g_net_last_gate_sent) return;
    g_net_last_gate_sent = n;
    uint8_t payload[12];
    // Sends the index of the last gate passed with its tick. With 3 gates passed that is gate 2;
    // with none it is gate -1 and tick -1, which tells the receiver to go back to a count of 0.
    put32(put32(put32(payload, g_net_race_id), n - 1), n > 0 ? laptime_gate_tick(bike, n - 1) : -1);
    net_queue_reliable(NET_MSG_GATE_TIMES, payload, 12);
}

static void free_lists(void)
{
    while (g_net_tx_queue) {
        ReliableMessage *m = g_net_tx_queue;
        g_net_tx_queue = m->next;
        free(m);
    }
    grow_array_free(&g_net_rx_pending);
    // Set again after the free so that the next append still works in steps of a whole NetPending.
    g_net_rx_pending.element_size = sizeof(NetPending);
}

// ---- rider info ----

void net_format_rider_info(char *buffer, int size)
{
    const char *bike = nullptr, *number = nullptr, *skins[4] = {nullptr, nullptr, nullptr, nullptr};
    if (g_race_hooks.local_rider) g_race_hooks.local_rider(&bike, &number, skins);
    const char *name = g_net_client_hooks.rider_name ? g_net_client_hooks.rider_name() : nullptr;
    auto s = [](const char *t) { return t ? t : ""; };
    // skins come as gear, helmet, bike graphics, wheel graphics; the text wants gear, bike
    // graphics, wheel graphics, helmet
    int n = snprintf(buffer, (size_t)size, "%s|%s|%s|%s|%s\n%s\n%s", s(bike), s(skins[0]),
                     s(skins[2]), s(skins[3]), s(skins[1]), s(number), s(name));
    // snprintf returns the length it wanted, so this catches cut text and does so a little early:
    // with size 100, 94 characters pass and 95 do not. The shorter form drops the skins but keeps
    // bike, number and name whole, and net_parse_rider_info reads the missing skins as empty.
    if (n < 0 || n > size - 6)
        snprintf(buffer, (size_t)size, "%s\n%s\n%s", s(bike), s(number), s(name));
}

// Copies a part into a buffer of `size` bytes when every character is printable and it fits
// (else the buffer is left empty); skins must also be data names.
static void put_part(char *out, size_t size, const std::string &part, int is_skin)
{
    out[0] = 0;
    // Equality is refused too, because the terminating NUL needs a byte. An oversized part is
    // dropped whole, as a shortened name could match something else.
    if (part.size() >= size) return;
    for (unsigned char c : part)
        if (c < 32 || c == 127 || c == '|') return;
    // One leading "@" is left out of the name check but kept in the stored text.
    if (is_skin && !part.empty() &&
        !vfile_data_name_ok(part[0] == '@' ? part.c_str() + 1 : part.c_str()))
        return;
    memcpy(out, part.data(), part.size());
    out[part.size()] = 0;
}

// Splits the text into bike and skins on the first line, the number on the second and the name on
// the third. Missing parts stay empty and still overwrite the slot's old values, so nothing of a
// previous rider remains.
void net_parse_rider_info(int slot, const char *text, int length)
{
    if (slot < 0 || slot >= RIDER_SLOTS) return;
    NetRiderInfo *info = &g_net_rider_info[slot];
    std::string t = text_of((const uint8_t *)text, 0, length);
    std::string parts[7]; // bike, gear, bike graphics, wheel graphics, helmet, number, name
    size_t nl = t.find('\n');
    std::string first = t.substr(0, nl);
    size_t at = 0;
    // The <= lets a trailing bar yield an empty part: "a|" gives "a" and then "", since at equals
    // the size once. Setting at to size + 1 after the last part ends the loop.
    for (int k = 0; k < 5 && at <= first.size(); k++) { // a further "|" ends the fifth part
        size_t bar = first.find('|', at);
        parts[k] = first.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        at = bar == std::string::npos ? first.size() + 1 : bar + 1;
    }
    if (nl != std::string::npos) {
        size_t nl2 = t.find('\n', nl + 1);
        parts[5] = t.substr(nl + 1, nl2 == std::string::npos ? std::string::npos : nl2 - nl - 1);
        // Without a third newline the subtraction starts from npos and gives a huge count, which
        // substr limits to the rest of the text.
        if (nl2 != std::string::npos) parts[6] = t.substr(nl2 + 1, t.find('\n', nl2 + 1) - nl2 - 1);
    }
    put_part(info->bike, sizeof info->bike, parts[0], 0);
    put_part(info->gear, sizeof info->gear, parts[1], 1);
    put_part(info->bike_graphics, sizeof info->bike_graphics, parts[2], 1);
    put_part(info->wheel_graphics, sizeof info->wheel_graphics, parts[3], 1);
    put_part(info->helmet, sizeof info->helmet, parts[4], 1);
    // The number is cut to its allowed length before the check, unlike the other parts, which are
    // dropped when too long.
    put_part(info->number, sizeof info->number, parts[5].substr(0, NET_NUMBER_CHARS), 0);
    put_part(info->name, sizeof info->name, parts[6], 0);
}

// ---- server commands and gate times ----

void net_server_command(const char *text)
{
    float v;
    const char *t = text;
    while (isspace((unsigned char)*t))
        t++;
    if (strcmp(text, "no_arcade") == 0) {
        g_net_no_arcade = 1;
        if (g_net_client_hooks.arcade_physics && g_net_client_hooks.arcade_physics())
            msg_print("Arcade physics disabled");
        // Affects bikes that exist now; g_net_no_arcade keeps the server's wish for other code to
        // consult.
        for (int i = 0; i < RIDER_SLOTS; i++)
            if (g_bikes[i] && g_bike_kinds[i] == RIDER_LOCAL) bike_set_arcade(g_bikes[i], 0);
    } else if (sscanf(text, "off_course_bias %f", &v) == 1) {
        g_off_course_bias = v;
    } else if (sscanf(text, "off_course_scale %f", &v) == 1) {
        g_off_course_scale = v;
    } else if (strcmp(text, "sendready") == 0) {
        g_net_send_ready = 1;
    } else if (strncmp(t, "senddenied", 10) == 0 && (t[10] == 0 || isspace((unsigned char)t[10]))) {
        msg_print("Send file denied");
        g_net_send_ready = 0;
        // Ends an upload under way: closing the file and clearing the pointer stops
        // send_file_part, and the closing command's text is emptied with it.
        if (g_net_send_file) vfile_close(g_net_send_file);
        g_net_send_file = nullptr;
        g_net_namefile_text[0] = 0;
    }
}

void net_handle_gate_times(const uint8_t *payload, int length)
{
    if (length < 8) return;
    int32_t race = get32(payload), count = get32(payload + 4);
    // the count must fit the payload: a longer one would read past it
    if (count < 0 || count > (length - 8) / 12 || race != g_net_race_id) return;
    for (int i = 0; i < count; i++) {
        // Each entry is 12 bytes after the 8-byte head: slot, gate, tick. A payload of 32 bytes
        // therefore holds at most (32 - 8) / 12 = 2 entries.
        const uint8_t *t = payload + 8 + 12 * i;
        int32_t slot = get32(t), gate = get32(t + 4), tick = get32(t + 8);
        // The player's own gates come from the local lap timing, so the server's copy of them is
        // passed over. An unusable entry is skipped and the following ones still count.
        if (slot < 0 || slot >= RIDER_SLOTS || slot == g_net_slot || !g_bikes[slot]) continue;
        if (gate < -1 || gate >= LAPTIME_MAX_GATES || tick < -1 || tick > NET_TICK_MAX) continue;
        laptime_set_gate_tick(g_bikes[slot], gate, tick);
        // A gate index becomes a count by adding one: gate 4 means 5 gates passed, and gate -1
        // means none.
        laptime_set_gate_count(g_bikes[slot], gate + 1);
    }
    // Runs once after the loop, so the standings are computed from the complete set of new times.
    race_update_standings();
}

// ---- reliable messages in ----

static void handle_message(const uint8_t *packet, int length)
{
    int kind = packet[5];
    const uint8_t *payload = packet + 6;
    int n = length - 6;
    if (kind == NET_MSG_CHAT) {
        msg_print("%s", text_of(payload, 0, n).c_str());
    } else if (kind == NET_MSG_GATE_TIMES) {
        net_handle_gate_times(payload, n);
    } else if (kind == NET_MSG_COMMAND) {
        net_server_command(text_of(payload, 0, n).c_str());
    }
}

static void send_ack(int32_t sequence)
{
    send_short(18, sequence);
}

// A reliable server message: acknowledged, then handled in number order; copies are dropped
// and at most one copy of each number waits.
static void receive_reliable(const uint8_t *packet, int length)
{
    int32_t seq = get32(packet + 1);
    // The difference is taken in 64 bits because a sequence from the wire may be far from
    // g_net_rx_seq. A message beyond the window gets no acknowledgment, which is what makes the
    // server send it again.
    if ((int64_t)seq - g_net_rx_seq >= NET_RX_WINDOW) return; // the server resends it later
    // Acknowledged before the duplicate test: a copy of an old message usually means that the
    // first acknowledgment was lost, and silence would keep the server resending it.
    send_ack(seq);
    if (seq < g_net_rx_seq) return;
    if (seq > g_net_rx_seq) {
        int at = 0;
        for (; at < g_net_rx_pending.count; at++) {
            const NetPending *p = (const NetPending *)grow_array_at(&g_net_rx_pending, at);
            if (p->sequence == seq) return; // one copy is enough
            if (p->sequence > seq) break;
        }
        NetPending copy;
        copy.sequence = seq;
        copy.length = length;
        memcpy(copy.packet, packet, (size_t)length);
        grow_array_append(&g_net_rx_pending, &copy);
        // The data pointer is fetched after the append, which may have moved the array.
        NetPending *base = (NetPending *)g_net_rx_pending.data;
        // Opens a gap at the sorted place. With 5 and 9 waiting, 7 finds at = 1; the count is then
        // 3, so one element, 9, moves up and 7 goes into its place.
        memmove(base + at + 1, base + at,
                (size_t)(g_net_rx_pending.count - 1 - at) * sizeof(NetPending));
        base[at] = copy;
        return;
    }
    handle_message(packet, length);
    g_net_rx_seq++;
    while (g_net_rx_pending.count > 0) {
        NetPending *front = (NetPending *)g_net_rx_pending.data;
        // A gap in the numbers stops the run. If 4 is expected and 5, 6 and 8 wait, the arrival of
        // 4 handles 4, 5 and 6, then leaves 8 waiting for 7.
        if (front->sequence > g_net_rx_seq) break;
        if (front->sequence == g_net_rx_seq) {
            // Copied out because the memmove overwrites the front entry, and the message is
            // handled only after it has left the list.
            NetPending p = *front;
            memmove(front, front + 1, (size_t)(g_net_rx_pending.count - 1) * sizeof(NetPending));
            g_net_rx_pending.count--;
            handle_message(p.packet, p.length);
            if (g_net_socket == -1) return;
            g_net_rx_seq++;
        } else {
            memmove(front, front + 1, (size_t)(g_net_rx_pending.count - 1) * sizeof(NetPending));
            g_net_rx_pending.count--;
        }
    }
}

// ---- states ----

static void set_state(int state)
{
    g_net_state = state;
    // Clears the one-second wait, so periodic can answer in the same tick in which the state
    // changed.
    g_net_periodic_time = 0;
}

static void fail(const char *text)
{
    msg_print("%s", text);
    // From here periodic sends a disconnect every second until the server's kind 15 packet resets
    // the client.
    set_state(NET_FAILED);
}

static void clear_race_tables(void)
{
    memset(g_net_rider_info, 0, sizeof g_net_rider_info);
    memset(g_net_lineup, 0, sizeof g_net_lineup);
    memset(g_net_newest_state_tick, 0, sizeof g_net_newest_state_tick);
    // The tables go together with the newest state ticks: leftover ticks from an earlier race
    // would make on_states reject the new race's lower ones.
    memset(g_net_lag_ticks, 0, sizeof g_net_lag_ticks);
    net_state_history_clear();
}

void net_client_reset(void)
{
    net_udp_close(g_net_socket);
    g_net_socket = -1;
    // Without a host net_client_tick returns at once, so a new connection starts only when someone
    // sets it again.
    g_connect_host = nullptr;
    g_net_state = NET_CONNECTING;
    g_net_slot = g_net_race_slot = NET_SLOT_NONE;
    g_net_session = g_net_race_id = 0;
    g_net_tx_seq = g_net_rx_seq = 0;
    g_net_server_tick = g_net_newest_server_tick = g_net_last_gate_sent = 0;
    g_net_time_limit = g_net_laps = g_net_start_tick = 0;
    g_net_periodic_time = 0;
    g_rider_info_dirty = g_net_no_arcade = 0;
    // Back to the default values, since server commands may have changed both during the
    // connection.
    g_off_course_bias = 10;
    g_off_course_scale = 1.5f;
    free_lists();
    s_lag.first = s_lag.count = 0;
}

// ---- the server's packets ----

static void on_track(const uint8_t *p, int n)
{
    int32_t race = get32(p + 1), limit = get32(p + 5), laps = get32(p + 9), start = get32(p + 13);
    // After a kind 14 packet the id is already that of the new race, so a late track packet of the
    // old race is dropped here.
    if (g_net_race_id != 0 && race != g_net_race_id) return;
    if (!tick_ok(limit) || laps < 0 || laps > 1000 || !tick_ok(start)) return;
    std::string name = text_of(p, 37, n);
    const char *folder = nullptr;
    // The name from the packet is matched against the installed folders and the table's own
    // pointer is kept; the local string is gone when the function returns.
    for (int i = 0; i < g_track_count && !folder; i++)
        if (g_track_folders[i] && name == g_track_folders[i]) folder = g_track_folders[i];
    if (!folder) {
        msg_print("Can't find track '%.150s'\n", name.c_str());
        set_state(NET_FAILED);
        return;
    }
    g_net_race_id = race;
    g_net_time_limit = limit;
    g_net_laps = laps;
    g_net_start_tick = start;
    memcpy(g_net_track_hash, p + 17, 20);
    g_net_track_name = folder;
    clear_race_tables();
    g_net_server_tick = 0;
    // No grid position and no rider info yet: on_rider may start again from slot 0.
    g_net_race_slot = g_net_last_info_slot = NET_SLOT_NONE;
    g_net_newest_server_tick = g_net_last_gate_sent = 0;
    set_state(NET_TRACK_KNOWN);
}

static void on_rider(const uint8_t *p, int n)
{
    int32_t s = get32(p + 5);
    if (s < 0 || s >= RIDER_SLOTS) return;
    // Rider infos are taken in rising slot order. After slot 3 a repeated 3 or a late 2 is
    // dropped, while any higher slot is accepted.
    if (g_net_last_info_slot != NET_SLOT_NONE && g_net_last_info_slot >= s) return;
    net_parse_rider_info(s, (const char *)p + 9, n - 9);
    g_net_last_info_slot = s;
    g_net_lineup[s] = LINEUP_REMOTE_RIDER;
    // Called for each new rider even when the state is the same already, because it also makes the
    // next acknowledgment due at once.
    set_state(NET_RIDER_INFOS);
}

static void on_grid(const uint8_t *p, int n)
{
    int32_t position = get32(p + 5);
    if (position < 0 || position > NET_SLOT_NONE) return; // 160 = spectating
    // g_net_slot is a real slot here: net_handle_datagram drops kinds 4 to 14 while none is
    // assigned.
    net_parse_rider_info(g_net_slot, (const char *)p + 9, n - 9);
    g_net_lineup[g_net_slot] = LINEUP_PLAYER;
    g_net_race_slot = position;
    if (g_net_client_hooks.race_reset) {
        g_net_client_hooks.race_reset(g_net_lineup, g_net_time_limit, g_net_laps);
    } else {
        int record = g_race_hooks.record_demo ? g_race_hooks.record_demo() : 0;
        race_reset(g_net_lineup, 0, record, g_net_time_limit, g_net_laps, 0);
    }
    set_state(NET_SET_UP);
    // Compared after the reset, so that a mismatch replaces NET_SET_UP with NET_FAILED and the
    // periodic answer becomes a disconnect.
    if (memcmp(g_track_hash, g_net_track_hash, 20) != 0) {
        msg_print("Client track modified - does not match server's track (%.100s)\n",
                  g_net_track_name ? g_net_track_name : "");
        set_state(NET_FAILED);
    }
}

static void timing(int32_t server_tick, int32_t echo)
{
    // The echo is a tick of this client's clock, and 0 means there is none. With g_tick at 1000
    // and an echo of 988 the lag is 12 ticks. This must come before g_tick is changed below.
    if (echo != 0) {
        int64_t lag = (int64_t)g_tick - echo;
        g_net_lag_ticks[g_net_slot] = (int)(lag < 0                      ? 0
                                            : lag > (int64_t)NET_LAG_MAX ? (int64_t)NET_LAG_MAX
                                                                         : lag);
    }
    // Only the first packet of a race sets the local clock; server_tick is at least 1, so the test
    // fails from then on.
    if (g_net_newest_server_tick == 0) g_tick = server_tick;
    if (server_tick > g_net_newest_server_tick)
        g_net_newest_server_tick = g_net_server_tick = server_tick;
    // The first valid tick packet after the set-up starts the race and announces its length once.
    if (g_net_state == NET_SET_UP) {
        int minutes = (int)(g_net_time_limit * g_timestep / 60 + 0.5);
        if (!g_net_time_limit)
            msg_print("%d laps", g_net_laps);
        else if (!g_net_laps)
            msg_print("%d minutes", minutes);
        else
            msg_print("%d minutes + %d laps", minutes, g_net_laps);
        set_state(NET_RACING);
    }
}

static void on_states(const uint8_t *p, int n)
{
    int32_t count = get32(p + 13);
    for (int32_t i = 0; i < count; i++) {
        int at = 17 + 47 * i;
        // The count comes from the packet, so the bytes received decide where the loop ends.
        // Records before the cut are still applied.
        if (at + 47 > n) {
            msg_print("State packet too small");
            break;
        }
        const uint8_t *r = p + at;
        int slot = get16(r), lag = get16(r + 2);
        int32_t tick = get32(r + 4);
        if (slot >= RIDER_SLOTS || g_bike_kinds[slot] != RIDER_REMOTE || !g_bikes[slot]) continue;
        // Datagrams may arrive twice or out of order; a state no newer than the last one would
        // move the bike back in time.
        if (!tick_ok(tick) || tick <= g_net_newest_state_tick[slot]) continue;
        // Spectators do not move the live bike here, but the state still enters the history below.
        // The tick difference passed on needs the old newest tick, so the table is updated
        // afterwards.
        if (g_net_race_slot < NET_SLOT_NONE)
            bike_decode_state(g_bikes[slot], r + 8, 5, tick - g_net_newest_state_tick[slot]);
        g_net_lag_ticks[slot] = lag;
        g_net_newest_state_tick[slot] = tick;
        net_state_history_add(slot, tick, r + 8);
    }
}

void net_handle_datagram(const uint8_t *p, int n)
{
    int kind = p[0];
    // The caller guarantees at least one byte. Kinds past the table skip the length test and end
    // in the default case.
    if (kind < (int)(sizeof LEAST_LENGTH / sizeof LEAST_LENGTH[0]) && n < LEAST_LENGTH[kind])
        return;
    if (kind >= 4 && kind <= 14 && g_net_slot == NET_SLOT_NONE) return;
    int state = g_net_state;
    int set_up = state == NET_SET_UP || state == NET_RACING;
    // Most kinds carry the race id first. Kinds shorter than 5 bytes get 0 here and do not use it.
    int32_t race = n >= 5 ? get32(p + 1) : 0;
    switch (kind) {
    case 1:
        msg_print("Server is full\n");
        break;
    case 2: {
        int32_t slot = get32(p + 1);
        // Only the first reply while connecting assigns a slot; a repeated one cannot change it
        // later.
        if (state != NET_CONNECTING || slot < 0 || slot >= RIDER_SLOTS) break;
        // Slot and session are stored before the version test, so the disconnect that follows a
        // mismatch carries both.
        g_net_slot = slot;
        g_net_session = get32(p + 5);
        if (get32(p + 9) != NET_PROTOCOL_VERSION)
            fail("Server version does not match client version\n");
        else
            set_state(NET_VERSION_OK);
        break;
    }
    case 4:
        if (state == NET_VERSION_OK || state == NET_NEW_RACE) on_track(p, n);
        break;
    case 6:
        if ((state == NET_TRACK_KNOWN || state == NET_RIDER_INFOS) && race == g_net_race_id)
            on_rider(p, n);
        break;
    case 8:
        if ((state == NET_TRACK_KNOWN || state == NET_RIDER_INFOS) && race == g_net_race_id)
            on_grid(p, n);
        break;
    case 10:
    case 11: {
        int32_t server_tick = get32(p + 5), echo = get32(p + 9);
        if (!set_up || race != g_net_race_id) break;
        if (server_tick < 1 || server_tick > NET_TICK_MAX || !tick_ok(echo)) break;
        if (kind == 11) on_states(p, n);
        timing(server_tick, echo);
        break;
    }
    case 14:
        // Only a higher id counts, so repeated restart packets for the same race change nothing.
        if (set_up && race > g_net_race_id) {
            g_net_race_id = race;
            set_state(NET_NEW_RACE);
        }
        break;
    case 15:
        msg_print("Disconnected\n");
        net_client_reset();
        break;
    case 16:
        fail(text_of(p, 1, n).c_str());
        break;
    case 17:
        receive_reliable(p, n);
        break;
    case 18:
        // Only the head can be in flight, so an acknowledgment with another number is a late copy
        // and is ignored. Freeing the head lets the next message go out.
        if (g_net_tx_queue && g_net_tx_queue->sequence == get32(p + 1)) {
            ReliableMessage *m = g_net_tx_queue;
            g_net_tx_queue = m->next;
            free(m);
        }
        break;
    default:
        break;
    }
}

static int same_address(const UdpAddress *a, const UdpAddress *b)
{
    // Compares the fields singly because sockaddr_in also has padding bytes, which need not match.
    // Both sides are in network order, so no conversion is needed.
    return a->addr.sin_family == b->addr.sin_family && a->addr.sin_port == b->addr.sin_port &&
           a->addr.sin_addr.s_addr == b->addr.sin_addr.s_addr;
}

// The next datagram to handle through the fake lag and loss: 1 with it in *out, 0 when none
// is due yet. *error is set when the socket failed.
static int next_lagged(LagPacket *out, int *error)
{
    // Moves everything waiting in the socket into the ring while there is room; with a full ring
    // the rest stays in the socket.
    while (s_lag.count < NET_LAG_QUEUE) {
        LagPacket *slot = &s_lag.queue[(s_lag.first + s_lag.count) % NET_LAG_QUEUE];
        int n = net_udp_recv(g_net_socket, slot->bytes, NET_DATAGRAM_MAX, &slot->from);
        if (n < 0) {
            // A negative result without an error text means that nothing is waiting.
            if (!g_net_error) break;
            *error = 1;
            if (strcmp(g_net_error, "WSAEMSGSIZE") != 0) break;
            continue;
        }
        // rand runs to 2^31 - 1 here: its low 15 bits keep the 0..32767 the loss was made for
        if ((rand() & 0x7fff) < g_fake_loss * 327) continue;
        slot->length = n;
        slot->time = g_now;
        s_lag.count++;
    }
    if (s_lag.count == 0) return 0;
    LagPacket *oldest = &s_lag.queue[s_lag.first];
    // A datagram that came at 5.0 with a lag of 0.1 is released once g_now passes 5.1. Because
    // equality waits too, fake loss without lag still holds a datagram until g_now has moved on.
    if (oldest->time + g_fake_lag >= g_now) return 0;
    *out = *oldest;
    s_lag.first = (s_lag.first + 1) % NET_LAG_QUEUE;
    s_lag.count--;
    return 1;
}

// Datagrams one tick handles: a 40-rider race sends about 40 states a tick at the most, so
// this leaves a sixfold margin; a flood past it is read and dropped, at most
// NET_DROPS_PER_TICK more, so that no flood holds the frame, the ticks or quitting.
enum { NET_DATAGRAMS_PER_TICK = 256, NET_DROPS_PER_TICK = 4096 };

// Reads and drops at most NET_DROPS_PER_TICK waiting datagrams (the flood past the tick's share).
static void drop_waiting(void)
{
    static uint8_t sink[NET_DATAGRAM_MAX];
    UdpAddress from;
    for (int i = 0; i < NET_DROPS_PER_TICK && g_net_socket != -1; i++)
        if (net_udp_recv(g_net_socket, sink, sizeof sink, &from) < 0 && !g_net_error) break;
}

void net_receive(void)
{
    static LagPacket d; // one datagram at a time; kept off the stack
    const char *error = nullptr;
    // The socket is tested on every pass because a disconnect packet closes it in the middle of
    // the loop. Every pass counts towards the limit, including datagrams that are then ignored.
    for (int handled = 0; g_net_socket != -1; handled++) {
        if (handled == NET_DATAGRAMS_PER_TICK) {
            drop_waiting();
            break;
        }
        int failed = 0;
        if (g_fake_loss || g_fake_lag > 0) {
            if (!next_lagged(&d, &failed)) {
                if (failed) error = g_net_error;
                break;
            }
        } else {
            d.length = net_udp_recv(g_net_socket, d.bytes, NET_DATAGRAM_MAX, &d.from);
            if (d.length < 0) {
                if (!g_net_error) break;
                error = g_net_error;
                if (strcmp(g_net_error, "WSAEMSGSIZE") == 0) continue; // that one is gone
                break;
            }
        }
        // Empty datagrams and those from another address or port than the server's end here.
        if (d.length < 1 || !same_address(&d.from, &g_net_server_addr)) continue;
        net_handle_datagram(d.bytes, d.length);
    }
    // Printed once after the loop, so repeated socket errors in one tick give a single line.
    if (error) msg_print("%s", error);
}

// ---- the tick ----

static void send_file_part(void)
{
    if (!g_net_send_ready || !g_net_send_file || g_now < g_net_next_part_time) return;
    g_net_next_part_time = g_now + 0.25;
    static const char prefix[] = "sendpart -";
    // The prefix goes in without its NUL, and the file bytes follow directly after the dash.
    uint8_t payload[sizeof prefix - 1 + NET_FILE_PART];
    memcpy(payload, prefix, sizeof prefix - 1);
    size_t n = vfile_read(g_net_send_file, payload + sizeof prefix - 1, NET_FILE_PART);
    if (n > 0) net_queue_reliable(NET_MSG_COMMAND, payload, (int)(sizeof prefix - 1 + n));
    // A short read marks the end of the file. A file of exactly two parts sends both, then reads 0
    // bytes on the third call and queues only the closing command, which the ordered queue
    // delivers after every part.
    if (n < NET_FILE_PART) {
        vfile_close(g_net_send_file);
        g_net_send_file = nullptr;
        net_queue_reliable(NET_MSG_COMMAND, g_net_namefile_text, (int)strlen(g_net_namefile_text));
    }
}

static void periodic(void)
{
    // Outside the race each state repeats its packet at most once a second, which replaces lost
    // ones; while racing the steps below run every tick and limit themselves.
    if (g_net_state != NET_RACING) {
        if (g_net_periodic_time + 1.0 > g_now) return;
        g_net_periodic_time = g_now;
    }
    switch (g_net_state) {
    case NET_CONNECTING:
        send_connect();
        msg_print("Contacting server\n");
        break;
    case NET_VERSION_OK:
        net_send_client_info();
        break;
    case NET_TRACK_KNOWN:
        send_short(5, g_net_race_id);
        msg_print("Sending track acknowledgment\n");
        break;
    case NET_RIDER_INFOS:
        net_send_bike_ack();
        msg_print("Sending bike acknowledgment %d\n", g_net_last_info_slot);
        break;
    case NET_SET_UP:
        send_short(9, g_net_race_id);
        break;
    case NET_RACING: {
        net_queue_gate_time();
        net_send_state();
        int page = g_net_client_hooks.menu_page ? g_net_client_hooks.menu_page() : -1;
        // While the menu reports page 2 or 7 the flag stays set, so several changes there go out
        // as one message afterwards.
        if (g_rider_info_dirty && page != 2 && page != 7) {
            char info[NET_PAYLOAD_MAX + 1];
            net_format_rider_info(info, sizeof info);
            net_queue_reliable(NET_MSG_RIDER_INFO, info, (int)strlen(info));
            g_rider_info_dirty = 0;
        }
        break;
    }
    case NET_NEW_RACE:
        send_short(14, g_net_race_id);
        msg_print("Sending restart\n");
        break;
    case NET_FAILED:
        send_disconnect();
        msg_print("Disconnecting\n");
        break;
    default:
        break;
    }
}

void net_client_tick(void)
{
    if (!g_connect_host) return;
    // 1.
    if (g_net_socket == -1) {
        if (!net_udp_resolve(&g_net_server_addr, g_connect_host, NET_DEFAULT_PORT)) {
            msg_print("Can't resolve address\n");
            // Giving up the host keeps a failed attempt from being repeated every tick.
            g_connect_host = nullptr;
            return;
        }
        g_net_socket = net_udp_open();
        if (g_net_socket == -1) {
            msg_print("Can't create socket\n");
            g_connect_host = nullptr;
            return;
        }
        set_state(NET_CONNECTING);
        // The connect packet is sent right here, so the wait starts now; otherwise periodic would
        // send a second one in this same tick.
        g_net_periodic_time = g_now;
        send_connect();
        msg_print("Contacting server\n");
    }
    // 2.
    if (g_net_server_tick > 0) g_net_server_tick++;
    // 3.
    if (racing()) {
        uint8_t state[BIKE_STATE_BYTES];
        bike_encode_state(g_bikes[g_net_slot], state);
        // The player's own state joins the history beside the received ones, stored before
        // net_receive can change g_tick.
        net_state_history_add(g_net_slot, g_tick, state);
    }
    // 4.
    net_receive();
    // A disconnect was handled: the queue is gone and there is no socket left for the sends below.
    if (g_net_socket == -1) return;
    // 5.
    send_file_part();
    // 6.
    if (g_net_tx_queue && g_net_tx_queue->resend_time < g_now) {
        // The head goes out again every half second until its acknowledgment removes it.
        g_net_tx_queue->resend_time = g_now + 0.5;
        send_bytes(g_net_tx_queue->packet, g_net_tx_queue->length);
    }
    // 7.
    periodic();
}
