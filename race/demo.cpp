// demo.cpp -- demo recording and playback, the state history and its interpolation
#include "race/demo.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bike/bike.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"
#include "race/net_state.h"
#include "race/race.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

VFile *g_demo_record_file;
VFile *g_demo_play_file;
int g_demo_rider_count;
int g_demo_version;
// Points into the track list after a successful demo_play_start and is null after a failed one.
const char *g_demo_track_name;
// Length of the text header in bytes, which is where the first frame's records begin.
int g_demo_frames_offset;
DemoRider g_demo_riders[RIDER_SLOTS];
// When set, this path wins over both the time-trial lap and the default demo.
const char *g_demo_play_path;
char g_demo_save_name[SAVE_NAME_MAX];
StateHistory g_state_history[RIDER_SLOTS];

static const char DEFAULT_DEMO[] = "@demos/default.vldemo";
// Used when a header has no fifth number: 14 seconds at 128 ticks a second.
static const int DEFAULT_START_TICK = (int)(14 / g_timestep); // 1792

// Whether a slot's rider is recorded: offline the local and robot riders; online while racing
// every rider; online while spectating the remote and robot riders.
static int is_recorded(int slot)
{
    // The rider count, the rider lines and the delayed frames use this one test in slot order. The
    // records carry no slot number, so the answers must not change during a recording or later
    // records would land on the wrong riders.
    if (!g_bikes[slot]) return 0;
    int kind = g_bike_kinds[slot];
    if (!net_online()) return kind == RIDER_LOCAL || kind == RIDER_ROBOT;
    if (g_net_race_slot != NET_SLOT_NONE) return 1;
    return kind == RIDER_REMOTE || kind == RIDER_ROBOT;
}

static std::string track_file(const char *file)
{
    return std::string("@") + (g_track_folder ? g_track_folder : "") + "/" + file;
}

// ---- recording ----

void demo_header_text(const char *text, char *out, int size)
{
    // Stops at the first '|', control character or DEL, since those would split a field or a line
    // of the header: "a|b" becomes "a". Bytes above 127 pass. Null gives an empty string, and size
    // must be at least 1 for the terminator.
    int n = 0;
    for (; text && text[n] && n < size - 1; n++) {
        unsigned char c = (unsigned char)text[n];
        if (c == '|' || c < 32 || c == 127) break;
        out[n] = (char)c;
    }
    out[n] = 0;
}

// Writes two lines: five names joined by '|', then the number. read_rider depends on this order,
// and an empty name reads back as no skin.
static void write_rider(VFile *f, int slot)
{
    const char *names[5], *number;
    const Bike *bike = g_bikes[slot];
    if (net_online()) {
        const NetRiderInfo *info = &g_net_rider_info[slot];
        names[0] = info->bike;
        names[1] = info->gear;
        names[2] = info->bike_graphics;
        names[3] = info->wheel_graphics;
        names[4] = info->helmet;
        number = info->number;
    } else {
        names[0] = bike_get_model_name(bike);
        names[1] = bike_get_rider_texture_name(bike);
        names[2] = bike_get_bike_texture_name(bike);
        names[3] = bike_get_wheel_texture_name(bike);
        names[4] = bike_get_head_texture_name(bike);
        number = bike_get_number(bike);
    }
    char text[DEMO_LINE_MAX];
    for (int i = 0; i < 5; i++) {
        demo_header_text(names[i], text, sizeof text);
        vfile_printf(f, i < 4 ? "%s|" : "%s\n", text);
    }
    demo_header_text(number, text, sizeof text);
    vfile_printf(f, "%s\n", text);
}

void demo_record_start(void)
{
    // Stopping first also carries out a pending save, before the default file is opened again for
    // writing.
    if (g_demo_record_file) demo_record_stop();
    std::string name = g_time_trial ? track_file("lastlap.vldemo") : DEFAULT_DEMO;
    VFile *f = vfile_open(name.c_str(), "wb");
    if (!f) {
        vokl_log("Can't record demo %s\n", name.c_str());
        return;
    }
    // The count goes into the first line ahead of the rider lines, so the riders are counted in a
    // pass of their own.
    int riders = 0;
    for (int s = 0; s < RIDER_SLOTS; s++)
        riders += is_recorded(s);
    vfile_printf(f, "VL%02d %d %d %d %d\n", DEMO_VERSION, riders, g_time_limit_ticks, g_race_laps,
                 g_race_start_tick);
    char track[DEMO_LINE_MAX];
    demo_header_text(g_track_folder, track, sizeof track);
    vfile_printf(f, "%s\n", track);
    for (int s = 0; s < RIDER_SLOTS; s++)
        if (is_recorded(s)) write_rider(f, s);
    // Set last, so that frames cannot be written before the header is complete.
    g_demo_record_file = f;
}

void demo_record_stop(void)
{
    // The file is closed before the rename below. That step also runs when nothing was being
    // recorded, as long as a save name is waiting.
    if (g_demo_record_file) {
        vfile_close(g_demo_record_file);
        g_demo_record_file = nullptr;
    }
    if (!g_demo_save_name[0]) return;
    std::string to = std::string("@demos/") + g_demo_save_name;
    // the file layer never replaces a file: a taken name keeps the recording where it was
    if (!vfile_rename(DEFAULT_DEMO, to.c_str()))
        msg_print("Can't save demo as %s", g_demo_save_name);
    // Cleared whether or not the rename worked, so a name is tried once and not applied to the
    // next recording.
    g_demo_save_name[0] = 0;
}

void demo_record_frame(void)
{
    if (!g_demo_record_file) return;
    for (int s = 0; s < RIDER_SLOTS; s++) {
        Bike *bike = g_bikes[s];
        // The same choice of riders as is_recorded makes offline, which keeps these records in
        // step with the header.
        if (!bike || (g_bike_kinds[s] != RIDER_LOCAL && g_bike_kinds[s] != RIDER_ROBOT)) continue;
        uint8_t state[BIKE_STATE_BYTES];
        bike_encode_state(bike, state);
        vfile_write(g_demo_record_file, state, sizeof state);
    }
    vfile_flush(g_demo_record_file);
}

void demo_record_frame_delayed(void)
{
    if (!g_demo_record_file) return;
    // Sampling in the past gives states from the network time to arrive, so the history can hold
    // one on each side of t. The first STATE_HISTORY_DELAY ticks write nothing.
    int t = g_tick - STATE_HISTORY_DELAY;
    if (t < 0) return;
    for (int s = 0; s < RIDER_SLOTS; s++) {
        if (!is_recorded(s)) continue;
        uint8_t state[BIKE_STATE_BYTES];
        net_state_history_sample(s, state, t);
        // A rider other than our own whose newest state is at least one second old, 128 ticks,
        // counts as silent. Its record is still written, because leaving it out would shift the
        // records that follow.
        if (s != g_net_slot && (g_tick - g_net_newest_state_tick[s]) * g_timestep >= 1.0) {
            memset(state, 0, 9); // a silent rider: no position
            state[37] = state[38] = 0;
        }
        vfile_write(g_demo_record_file, state, sizeof state);
    }
    vfile_flush(g_demo_record_file);
}

// ---- playback ----

void demo_play_close(void)
{
    if (g_demo_play_file) vfile_close(g_demo_play_file);
    g_demo_play_file = nullptr;
    g_demo_rider_count = 0;
}

// A header line ending in "\n" into buf (the newline removed); its bytes are added to *bytes.
static int read_line(VFile *f, char *buf, int *bytes)
{
    // Fails at end of file, and also for a line too long for the buffer or lacking its newline.
    // The count includes the newline, so "abc\n" adds 4 and the running sum stays a true file
    // offset.
    if (!vfile_gets(f, buf, DEMO_LINE_MAX)) return 0;
    size_t n = strlen(buf);
    if (n == 0 || buf[n - 1] != '\n') return 0;
    buf[n - 1] = 0;
    *bytes += (int)n;
    return 1;
}

struct DemoHeader {
    int version, riders, time_limit, laps, start_tick;
};

// "VL%d %d %d %d %d": at least three numbers, each in its range. 1 when valid.
static int parse_first_line(const char *line, DemoHeader *h)
{
    if (line[0] != 'V' || line[1] != 'L') return 0;
    // Numbers that are absent keep these values. "VL04 2 0 3" reads as version 4, 2 riders, time
    // limit 0, 3 laps and the default start tick.
    long long v[5] = {0, 0, 0, 0, DEFAULT_START_TICK};
    const char *p = line + 2;
    int n = 0;
    for (; n < 5; n++) {
        char *end;
        // strtoll reports overflow through errno and does not reset it on success, so it is
        // cleared first. An overflowing number ends the scan as a missing one does.
        errno = 0;
        long long x = strtoll(p, &end, 10);
        if (end == p || errno) break;
        v[n] = x;
        p = end;
    }
    if (n < 3) return 0;
    // The ranges are checked on the long long values, before the casts to int could wrap a large
    // number into range.
    if (v[0] != 4 && v[0] != 5) return 0;
    if (v[1] < 0 || v[1] > RIDER_SLOTS) return 0;
    if (v[2] < 0 || v[2] > DEMO_MAX_START_TICK) return 0;
    if (v[3] < 0 || v[3] > DEMO_MAX_LAPS) return 0;
    if (v[4] < 0 || v[4] > DEMO_MAX_START_TICK) return 0;
    *h = {(int)v[0], (int)v[1], (int)v[2], (int)v[3], (int)v[4]};
    return 1;
}

static const char *known_track(const char *name)
{
    // Returns the list's own string and not the argument, which sits in the caller's line buffer.
    // A track that is not in the list makes the demo unplayable.
    for (int i = 0; i < g_track_count; i++)
        if (strcmp(g_track_folders[i], name) == 0) return g_track_folders[i];
    return nullptr;
}

// A skin name from a header: empty or not a safe data name counts as none.
static const char *skin_name(const char *text)
{
    if (!text || !text[0]) return nullptr;
    // A leading '@' is left out of the check but kept in the name returned.
    const char *bare = text[0] == '@' ? text + 1 : text;
    return vfile_data_name_ok(bare) ? string_intern(text) : nullptr;
}

static int read_rider(VFile *f, DemoRider *r, int *bytes)
{
    char line[DEMO_LINE_MAX];
    if (!read_line(f, line, bytes)) return 0;
    // The line is split in place. Fields that are missing stay null and become no skin: "a|b"
    // gives bike "a", gear "b" and nothing for the other three.
    char *field[5] = {line, nullptr, nullptr, nullptr, nullptr};
    for (int i = 1; i < 5; i++) {
        char *bar = strchr(field[i - 1], '|');
        if (!bar) break;
        *bar = 0;
        field[i] = bar + 1;
    }
    // Cuts off whatever follows a fifth bar, so extra fields are ignored.
    if (field[4]) {
        char *bar = strchr(field[4], '|');
        if (bar) *bar = 0;
    }
    r->bike = string_intern(field[0]);
    r->gear = skin_name(field[1]);
    r->bike_graphics = skin_name(field[2]);
    r->wheel_graphics = skin_name(field[3]);
    r->helmet = skin_name(field[4]);
    // This reuses line, which the field pointers point into, so the names have to be taken before
    // it.
    if (!read_line(f, line, bytes)) return 0;
    memset(r->number, 0, sizeof r->number);
    for (int i = 0; i < DEMO_NUMBER_CHARS && line[i]; i++)
        r->number[i] = line[i];
    return 1;
}

static VFile *open_demo_to_play(void)
{
    // A time trial plays back fastlap.vldemo, not the lastlap.vldemo that recording writes.
    if (g_demo_play_path) return vfile_open(g_demo_play_path, "rb");
    if (g_time_trial) return vfile_open(track_file("fastlap.vldemo").c_str(), "rb");
    return vfile_open(DEFAULT_DEMO, "rb");
}

int demo_play_start(void)
{
    // The old playback is dropped before the new file is tried, so a failure leaves no demo open,
    // no track name and cleared riders.
    demo_play_close();
    g_demo_track_name = nullptr;
    memset(g_demo_riders, 0, sizeof g_demo_riders);
    VFile *f = open_demo_to_play();
    if (!f) return 0;

    // Riders are parsed here first, so a header that fails halfway does not reach g_demo_riders.
    static DemoRider riders[RIDER_SLOTS];
    char line[DEMO_LINE_MAX];
    int bytes = 0;
    DemoHeader h;
    const char *track = nullptr;
    // Evaluation stops at the first failure, and h is read only once parse_first_line has filled
    // it.
    int ok = read_line(f, line, &bytes) && parse_first_line(line, &h) &&
             read_line(f, line, &bytes) && (track = known_track(line)) != nullptr;
    for (int i = 0; ok && i < h.riders; i++)
        ok = read_rider(f, &riders[i], &bytes);
    if (!ok) {
        vfile_close(f);
        return 0;
    }
    memcpy(g_demo_riders, riders, sizeof riders);
    g_demo_play_file = f;
    g_demo_track_name = track;
    g_demo_rider_count = h.riders;
    g_demo_version = h.version;
    g_demo_frames_offset = bytes;
    // The race settings change only after the whole header has been accepted. The file now stands
    // at the first frame record.
    g_time_limit_ticks = h.time_limit;
    g_race_laps = h.laps;
    g_race_start_tick = h.start_tick;
    return 1;
}

static void voice_frame(int slot, float present)
{
    if (g_race_hooks.engine_voice_demo_frame) g_race_hooks.engine_voice_demo_frame(slot, present);
}

void demo_play_frame(void)
{
    if (!g_demo_play_file) return;
    // The record length follows the version in the demo's header, not the version written today.
    int size = bike_state_record_size(g_demo_version);
    uint8_t record[BIKE_STATE_BYTES];
    int n = g_demo_rider_count;
    for (int s = 0; s < RIDER_SLOTS && n > 0; s++) {
        // Records go to remote bikes in slot order, whatever slots they were recorded from: riders
        // from slots 0, 4 and 7 can play in slots 1, 2 and 3.
        if (!g_bikes[s] || g_bike_kinds[s] != RIDER_REMOTE) continue;
        if ((int)vfile_read(g_demo_play_file, record, (size_t)size) == size) {
            bike_decode_state(g_bikes[s], record, g_demo_version, 1);
            voice_frame(s, 1.0f);
        } else {
            // At the end of the file the bike is not updated, and the engine voice is told that
            // the rider is absent.
            voice_frame(s, 0.0f);
        }
        n--;
    }
    // Records without a bike are read and dropped so that the next frame starts on its own first
    // record. With 5 riders and 3 remote bikes, two are skipped here.
    for (; n > 0; n--)
        vfile_read(g_demo_play_file, record, (size_t)size);
}

// ---- the state history ----

void net_state_history_clear(void)
{
    for (StateHistory &h : g_state_history) {
        // Zeroed entries would pass for states of tick 0, so the loop below marks them empty with
        // tick -1.
        memset(&h, 0, sizeof h);
        for (StateHistoryEntry &e : h.entries)
            e.tick = -1;
    }
}

// The history starts empty.
static const int s_history_cleared = (net_state_history_clear(), 1);

void net_state_history_add(int slot, int tick, const uint8_t state[BIKE_STATE_BYTES])
{
    if (slot < 0 || slot >= RIDER_SLOTS) return;
    StateHistory *h = &g_state_history[slot];
    // Only the newest entry is checked for a repeat. Ticks should arrive in rising order, because
    // sampling walks back from head and stops at the first older one.
    if (h->entries[h->head].tick == tick) return;
    // Once the ring is full, the next slot holds the oldest state, which is overwritten.
    h->head = (h->head + 1) % STATE_HISTORY_LEN;
    memcpy(h->entries[h->head].state, state, BIKE_STATE_BYTES);
    h->entries[h->head].tick = tick;
}

// The fallback when the history cannot answer: the bike as it is now, or zeros for an empty slot.
static void live_state(int slot, uint8_t out[BIKE_STATE_BYTES])
{
    if (g_bikes[slot])
        bike_encode_state(g_bikes[slot], out);
    else
        memset(out, 0, BIKE_STATE_BYTES);
}

static void from_history(uint8_t out[BIKE_STATE_BYTES], const uint8_t in[BIKE_STATE_BYTES])
{
    memcpy(out, in, BIKE_STATE_BYTES);
    // Bit 0 of byte 18 is dropped from states taken out of the history, as net_state_lerp does
    // too. Live states keep it.
    out[18] &= 0xfe;
}

void net_state_history_sample(int slot, uint8_t out[BIKE_STATE_BYTES], int t)
{
    (void)s_history_cleared;
    if (slot < 0 || slot >= RIDER_SLOTS) {
        memset(out, 0, BIKE_STATE_BYTES);
        return;
    }
    const StateHistory *h = &g_state_history[slot];
    const StateHistoryEntry *head = &h->entries[h->head];
    // If t is later than the newest state, that state is held and nothing is extrapolated. With no
    // history at all the live bike is used.
    if (head->tick < t) {
        if (head->tick == -1)
            live_state(slot, out);
        else
            from_history(out, head->state);
        return;
    }
    int a = h->head, steps = 0;
    // Walks back to the first entry older than t; the one after it is then at t or later. An empty
    // entry's tick of -1 also ends the walk, and the step count stops it from circling a ring with
    // nothing older.
    while (steps < STATE_HISTORY_LEN && h->entries[a].tick >= t) {
        a = (a + STATE_HISTORY_LEN - 1) % STATE_HISTORY_LEN;
        steps++;
    }
    const StateHistoryEntry *ea = &h->entries[a];
    const StateHistoryEntry *eb = &h->entries[(a + 1) % STATE_HISTORY_LEN];
    // Without a stored state on both sides there is nothing to interpolate between.
    if (steps == STATE_HISTORY_LEN || ea->tick == -1 || eb->tick == -1) {
        live_state(slot, out);
        return;
    }
    // An exact hit is copied, which avoids the rounding of an interpolation.
    if (eb->tick == t) {
        from_history(out, eb->state);
    } else if (ea->tick < t && t < eb->tick) {
        // With states at ticks 100 and 104 and t = 101, the fraction is 1 / 4 = 0.25.
        net_state_lerp(out, ea->state, eb->state,
                       (float)(t - ea->tick) / (float)(eb->tick - ea->tick));
        out[18] &= 0xfe;
    } else {
        from_history(out, ea->state);
    }
}

// ---- interpolation ----

static uint32_t get_le(const uint8_t *p, int bytes)
{
    // Lowest byte first in memory, so the loop starts from the last byte: 0x34, 0x12 gives 0x1234.
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

static void put_le(uint8_t *p, int bytes, uint32_t v)
{
    for (int i = 0; i < bytes; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

static double clamp01(double v)
{
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// A fraction field of the given width: value / max, interpolated, written as floor(max v).
static void lerp_fraction(uint8_t *out, const uint8_t *a, const uint8_t *b, int bytes, double f)
{
    // The largest value of the field, such as 16777215 for 3 bytes. The result is rounded down:
    // one-byte values 10 and 21 at f = 0.5 give 15.5, stored as 15.
    const double max = (double)((1ull << (8 * bytes)) - 1);
    double va = get_le(a, bytes) / max, vb = get_le(b, bytes) / max;
    double v = clamp01(va + f * (vb - va));
    put_le(out, bytes, (uint32_t)floor(max * v));
}

static void lerp_quaternion(uint8_t *out, const uint8_t *a, const uint8_t *b, double f)
{
    double qa[4], qb[4], q[4], dot = 0, len = 0;
    for (int i = 0; i < 4; i++) {
        // Components are stored in 16 bits, with 0..65535 standing for -1..1.
        qa[i] = get_le(a + 2 * i, 2) / 65535.0 * 2 - 1;
        qb[i] = get_le(b + 2 * i, 2) / 65535.0 * 2 - 1;
        dot += qa[i] * qb[i];
    }
    for (int i = 0; i < 4; i++) {
        // q and -q are the same rotation. Flipping a when the dot product is negative makes the
        // blend take the shorter way round.
        if (dot < 0) qa[i] = -qa[i];
        q[i] = qa[i] + f * (qb[i] - qa[i]);
        len += q[i] * q[i];
    }
    len = sqrt(len);
    for (int i = 0; i < 4; i++) {
        double c = len > 0 ? q[i] / len : q[i];
        // Rounding in the division could push a component just past 1, which would overflow the 16
        // bits.
        c = c < -1 ? -1 : c > 1 ? 1 : c;
        put_le(out + 2 * i, 2, (uint32_t)floor((c + 1) / 2 * 65535));
    }
}

// An angle byte as a fraction of a turn; b is taken within 1/8 turn behind to 7/8 ahead of a.
static uint8_t lerp_angle(uint8_t a8, uint8_t b8, double f)
{
    double a = a8 / 255.0, b = b8 / 255.0;
    // Byte 250 to byte 5 crosses the full turn, so a becomes -5/255. At f = 0.25, v is -2.5/255,
    // which wraps to 252.5/255 and is stored as 252.
    if (b < a - 0.125) a -= 1;
    if (b > a + 0.875) b -= 1;
    double v = a + f * (b - a);
    if (v < 0) v += 1;
    return (uint8_t)floor(255 * clamp01(v));
}

void net_state_lerp(uint8_t out[BIKE_STATE_BYTES], const uint8_t a[BIKE_STATE_BYTES],
                    const uint8_t b[BIKE_STATE_BYTES], float f)
{
    // Returns a's bytes unchanged, bit 0 of byte 18 included. memmove allows out to be the same
    // buffer as a.
    if (f == 0) {
        memmove(out, a, BIKE_STATE_BYTES);
        return;
    }
    // Built in a separate buffer so that out may be a or b. The steps below fill bytes 0 to 38
    // without a gap; a new field needs a step of its own or its bytes stay unset.
    uint8_t r[BIKE_STATE_BYTES];
    for (int k = 0; k < 3; k++)
        lerp_fraction(r + 3 * k, a + 3 * k, b + 3 * k, 3, f);
    lerp_quaternion(r + 9, a + 9, b + 9, f);
    for (int k = 17; k <= 19; k++)
        lerp_fraction(r + k, a + k, b + k, 1, f);
    for (int k = 0; k < 3; k++)
        lerp_fraction(r + 20 + 2 * k, a + 20 + 2 * k, b + 20 + 2 * k, 2, f);
    lerp_quaternion(r + 26, a + 26, b + 26, f);
    r[34] = lerp_angle(a[34], b[34], f);
    r[35] = lerp_angle(a[35], b[35], f);
    // Only the low four bits are interpolated, and the high four come from a: 0x32 and 0x36 at f =
    // 0.5 give 0x34.
    int la = a[36] & 15, lb = b[36] & 15;
    r[36] = (uint8_t)((a[36] & 0xf0) | ((int)(la + f * (lb - la)) & 15));
    lerp_fraction(r + 37, a + 37, b + 37, 2, f);
    // Byte 18 was interpolated as a whole number, so its bit 0 is a rounding leftover and not a
    // flag from either state.
    r[18] &= 0xfe;
    memcpy(out, r, BIKE_STATE_BYTES);
}
