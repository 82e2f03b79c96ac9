// track_objects.cpp -- timing gates, billboards, statues and flaggers: readers, writers, adders
//
// Every reader takes records until the first one that does not match, keeping what it read.
// Names read from a file are checked as data names; a bad name ends the file's reading like a
// record that does not match. Objects keep the names they were read with, so a save writes
// back every object, also those whose texture, model or shape failed to load.

#include "world/track/track_local.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "foundation/files/vfile.h"
#include "foundation/util.h"

// The float value bounds the range test in wrap_angle; the double one carries its turn arithmetic,
// so that large angles lose less to rounding.
static const float PI_F = 3.14159265358979f;
static const double PI = 3.14159265358979323846;

// The checkpoint and lap variables down to g_normal_lap_timed are filled together by
// timing_gates_commit or not at all. g_start_gates is separate: it is filled while the file is
// being read and does not depend on a complete lap layout.
TrackCheckpoint *g_checkpoints;
int g_checkpoint_count;
// One array holds both laps: the first lap's entries at 0 .. g_first_lap_gates - 1, the normal
// lap's directly behind them. An entry is a checkpoint index, plus LAP_GATE_UNTIMED when passing
// it is not timed.
int *g_lap_gates;
int g_first_lap_gates, g_normal_lap_gates;
int g_first_lap_timed, g_normal_lap_timed;
TrackStartGates g_start_gates;

GrowArray g_billboards = {nullptr, 0, 0, (int)sizeof(TrackBillboard)};
// Holds two int slots for each billboard; billboard_add grows it together with g_billboards.
GrowArray g_billboard_order = {nullptr, 0, 0, (int)sizeof(int)};
// billboards_write_to saves from this index on. The billboards of the start board, the global
// flagger and the flaggers also live in g_billboards but are saved in "flaggers", so they have to
// lie below it, or a save would put them in both files.
int g_billboards_first_editable;
GrowArray g_statues = {nullptr, 0, 0, (int)sizeof(TrackStatue)};
// statues_write_to saves from this index on. The statues that read_start_gates adds are made again
// from "timing_gates" at the next read, so they have to lie below it, or they would come back
// twice.
int g_statues_first_editable;
GrowArray g_flaggers = {nullptr, 0, 0, (int)sizeof(TrackFlagger)};
// A billboard index of -1 means none. These starting values are repeated in flaggers_reset; change
// both together.
TrackStartBoard g_start_board = {-1, {0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, {}};
TrackGlobalFlagger g_global_flagger = {-1, {0, 0, 0, 0}, {}};

// ---- small helpers ----

static int ends_with(const char *text, const char *ending)
{
    // The length test has to come first: n - m is unsigned and would wrap for a text shorter than
    // the ending.
    size_t n = strlen(text), m = strlen(ending);
    return n >= m && strcmp(text + n - m, ending) == 0;
}

// Opens folder + "/" + name for a save; null after a message.
static VFile *open_for_save(const char *folder, const char *name)
{
    // A null folder (no track loaded) takes the same path as a failed open, so the writers need
    // only one test.
    VFile *f = folder ? vfile_open((std::string(folder) + "/" + name).c_str(), "wb") : nullptr;
    if (!f) msg_print("Can't open '%s'\n", name);
    return f;
}

// "@" + the loaded track's folder, or null when none is set.
static std::string track_folder_name(void)
{
    return g_track_folder ? std::string("@") + g_track_folder : std::string();
}

// The result points into s. The writers pass a temporary string, which lives until the call it is
// an argument of has returned, so the pointer must not be kept beyond that.
static const char *or_null(const std::string &s)
{
    return s.empty() ? nullptr : s.c_str();
}

// Closes a save; 0 after a message when a write or the rename failed (the old file is whole).
static int close_save(VFile *f, const char *name)
{
    if (vfile_close(f)) return 1;
    msg_print("Can't write '%s'\n", name);
    return 0;
}

// A name token of a record: checked as a data name; "null" stays as read.
static int scan_name(VFile *f, char (&name)[TRACK_NAME_MAX], const char *file)
{
    // The width of 1023 leaves one byte for the terminator, so TRACK_NAME_MAX may not drop below
    // 1024 without changing it here and in the other scans of names.
    return vfile_scanf(f, " %1023s ", name) == 1 && track_name_ok(name, file);
}

// The word "null" holds the place of an absent name, so that a statue record always has seven
// fields. null_if_none is the reverse for saving.
static const char *none_if_null(const char *name)
{
    return strcmp(name, "null") == 0 ? nullptr : name;
}

// ---- timing gates ----

// Wraps an angle into -pi .. pi by the fractional part of its turn count.
static float wrap_angle(float a)
{
    // An angle already in range is returned untouched, so it does not pick up rounding from the
    // arithmetic below.
    if (a >= -PI_F && a <= PI_F) return a;
    // Turns counted from -pi; floor makes the fraction positive for negative angles too. For a =
    // 7, t is about 1.614, the fraction 0.614 is 3.858 rad, and less pi that gives 0.717, which is
    // 7 - 2 pi. For a = -4, t is about -0.137, the fraction 0.863, and the result 2.283.
    double t = ((double)a + PI) / (2 * PI);
    return (float)((t - floor(t)) * 2 * PI - PI);
}

// Adds gates behind those already in g_start_gates, each with its own statue. The loop ends at the
// first text that is not a bracketed record, normally the word "checkpoints:", which
// timing_gates_read then expects to scan itself.
static void read_start_gates(VFile *f)
{
    float v[4];
    while (g_start_gates.count < TRACK_MAX_START_GATES &&
           vfile_scanf(f, " [ %f %f %f ] %f ", &v[0], &v[1], &v[2], &v[3]) == 4) {
        // The test precedes the count, so a skipped gate takes no slot and the following record is
        // still read. It also keeps NaN and infinity away from wrap_angle.
        if (!track_all_finite(v, 4) || !track_all_placeable(v, 3)) {
            msg_print("Warning: start gate with a bad number skipped\n");
            continue;
        }
        int i = g_start_gates.count++;
        float a = wrap_angle(v[3]);
        g_start_gates.pos[i][0] = v[0];
        g_start_gates.pos[i][1] = v[1];
        g_start_gates.pos[i][2] = v[2];
        g_start_gates.angle[i] = a;
        // The gate's statue stands 3 ft behind the gate line along its heading.
        g_start_gates.statue[i] = statue_add(v[0] - 3 * sinf(a), v[1], v[2] - 3 * cosf(a), a,
                                             "@startgate.qm", "@startgate.ppm", "@startgate.shp");
    }
}

// Collects into a vector instead of the globals, so nothing is published until the whole file has
// proved usable. c starts zeroed, which leaves its fields that are not in the file at zero in each
// copy.
static void read_checkpoints(VFile *f, std::vector<TrackCheckpoint> &out)
{
    TrackCheckpoint c = {};
    while ((int)out.size() < TRACK_MAX_CHECKPOINTS &&
           vfile_scanf(f, "%f [ %f %f %f ] [ %f %f %f ] ", &c.radius, &c.pos[0], &c.pos[1],
                       &c.pos[2], &c.dir[0], &c.dir[1], &c.dir[2]) == 7) {
        // the writer would print "inf" or "nan", which no reader takes back
        const float v[7] = {c.radius, c.pos[0], c.pos[1], c.pos[2], c.dir[0], c.dir[1], c.dir[2]};
        // Radius and direction need only be finite; the distance limit applies to the position
        // alone.
        if (!track_all_finite(v, 7) || !track_all_placeable(c.pos, 3)) {
            msg_print("Warning: checkpoint with a bad number skipped\n");
            continue;
        }
        out.push_back(c);
    }
}

// Reads lap entries; returns the number below LAP_GATE_UNTIMED (the timed ones).
static int read_lap_list(VFile *f, std::vector<int> &out)
{
    // Entries are stored raw and counted before they are clamped. The count stays right because
    // normalise_lap_entry never changes whether an entry is timed: a negative one counts here and
    // becomes timed gate 0 there. Reading ends at the first text that is no integer, such as
    // "normallap:".
    int e, timed = 0;
    while ((int)out.size() < TRACK_MAX_LAP_ENTRIES && vfile_scanf(f, "%d", &e) == 1) {
        out.push_back(e);
        if (e < LAP_GATE_UNTIMED) timed++;
    }
    return timed;
}

// A negative entry becomes gate 0 (timed); an untimed one keeps its flag; the index is clamped
// to the last checkpoint.
static int normalise_lap_entry(int e, int checkpoints)
{
    // With 4 checkpoints, -2 becomes 0, 9 becomes 3, and LAP_GATE_UNTIMED + 6 becomes
    // LAP_GATE_UNTIMED + 3. At least one checkpoint is required, otherwise the upper clamp would
    // give -1; timing_gates_commit makes sure of that.
    int untimed = 0;
    if (e < 0) e = 0;
    if (e >= LAP_GATE_UNTIMED) {
        untimed = LAP_GATE_UNTIMED;
        e %= LAP_GATE_UNTIMED;
    }
    if (e > checkpoints - 1) e = checkpoints - 1;
    return e + untimed;
}

// Sets the lap layout when it is complete; otherwise the track has no timing gates.
static void timing_gates_commit(const std::vector<TrackCheckpoint> &cps,
                                const std::vector<int> &first, int first_timed,
                                const std::vector<int> &normal, int normal_timed)
{
    // Both laps need at least one timed entry. Returning here leaves the empty state that
    // track_timing_gates_release made at the start of the read, so that release has to come before
    // this call.
    if (cps.empty() || first.empty() || normal.empty() || first_timed < 1 || normal_timed < 1)
        return;
    int n = (int)cps.size();
    g_checkpoints = (TrackCheckpoint *)xmalloc(sizeof(TrackCheckpoint) * n);
    memcpy(g_checkpoints, cps.data(), sizeof(TrackCheckpoint) * n);
    g_checkpoint_count = n;
    g_lap_gates = (int *)xmalloc(sizeof(int) * (first.size() + normal.size()));
    int k = 0;
    // First lap, then normal lap: timing_gates_write_to finds the second list by adding
    // g_first_lap_gates to the array.
    for (int e : first)
        g_lap_gates[k++] = normalise_lap_entry(e, n);
    for (int e : normal)
        g_lap_gates[k++] = normalise_lap_entry(e, n);
    g_first_lap_gates = (int)first.size();
    g_normal_lap_gates = (int)normal.size();
    g_first_lap_timed = first_timed;
    g_normal_lap_timed = normal_timed;
    for (int i = 0; i < n; i++)
        g_checkpoints[i].yellow_flag = 0;
    // The hook is optional. It is asked for one slot per timed entry of both laps together;
    // untimed entries get none.
    if (g_track_hooks.line_slots_alloc) g_track_hooks.line_slots_alloc(first_timed + normal_timed);
    if (track_verbosity() >= 1)
        vokl_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n", n,
                 g_first_lap_gates, g_normal_lap_gates);
}

// Drops the old layout before opening, so a missing file means a track without timing gates.
// Checkpoints and laps are collected first and committed at the end, while start gates and their
// statues are added as they are read and remain even when the rest is incomplete or damaged.
void timing_gates_read(const char *path)
{
    track_timing_gates_release();
    VFile *f = vfile_open(path, "rb");
    if (!f) return;
    char word[81];
    int have = vfile_scanf(f, " %80s ", word) == 1;
    // The start gate section is optional. When it is there, the next word has to be scanned afresh
    // before the test for "checkpoints:".
    if (have && strcmp(word, "startinggate:") == 0) {
        read_start_gates(f);
        have = vfile_scanf(f, " %80s ", word) == 1;
    }
    // A file with start gates alone ends here; its gates are kept and no lap layout is set.
    if (!have || strcmp(word, "checkpoints:") != 0) {
        vfile_close(f);
        return;
    }
    std::vector<TrackCheckpoint> cps;
    std::vector<int> first, normal;
    int first_timed = 0, normal_timed = 0;
    read_checkpoints(f, cps);
    // The lap sections are accepted in this order only. One that is absent leaves its list empty,
    // and timing_gates_commit then refuses the layout.
    have = vfile_scanf(f, " %80s ", word) == 1;
    if (have && strcmp(word, "firstlap:") == 0) {
        first_timed = read_lap_list(f, first);
        have = vfile_scanf(f, " %80s ", word) == 1;
    }
    if (have && strcmp(word, "normallap:") == 0) normal_timed = read_lap_list(f, normal);
    // Has to be asked before vfile_close, after which f may no longer be used.
    int damaged = vfile_failed(f); // the gates read are not known to be the file's
    vfile_close(f);
    if (!damaged) timing_gates_commit(cps, first, first_timed, normal, normal_timed);
}

// An empty list writes no heading either.
static void write_lap_list(VFile *f, const char *word, const int *entries, int count)
{
    if (count <= 0) return;
    vfile_printf(f, "%s\n", word);
    for (int i = 0; i < count; i++)
        vfile_printf(f, "%d ", entries[i]);
    vfile_printf(f, "\n");
}

int timing_gates_write(void)
{
    return timing_gates_write_to(or_null(track_folder_name()));
}

// Writes the sections in the order timing_gates_read takes them. What goes out is the state in
// memory: wrapped start angles and clamped lap entries, not the numbers first read. The start gate
// statues are not mentioned, since reading the gates makes them again.
int timing_gates_write_to(const char *folder)
{
    VFile *f = open_for_save(folder, "timing_gates");
    if (!f) return 0;
    if (g_start_gates.count > 0) vfile_printf(f, "startinggate:\n");
    for (int i = 0; i < g_start_gates.count; i++) {
        const float *p = g_start_gates.pos[i];
        vfile_printf(f, "[%s %s %s]", vfile_float_text(p[0]).text, vfile_float_text(p[1]).text,
                     vfile_float_text(p[2]).text);
        vfile_printf(f, " %s\n", vfile_float_text(g_start_gates.angle[i]).text);
    }
    if (g_checkpoint_count > 0) vfile_printf(f, "checkpoints:\n");
    for (int i = 0; i < g_checkpoint_count; i++) {
        const TrackCheckpoint *c = &g_checkpoints[i];
        vfile_printf(f, "%s ", vfile_float_text(c->radius).text);
        vfile_printf(f, "[%s %s %s]", vfile_float_text(c->pos[0]).text,
                     vfile_float_text(c->pos[1]).text, vfile_float_text(c->pos[2]).text);
        vfile_printf(f, " ");
        vfile_printf(f, "[%s %s %s]", vfile_float_text(c->dir[0]).text,
                     vfile_float_text(c->dir[1]).text, vfile_float_text(c->dir[2]).text);
        vfile_printf(f, "\n");
    }
    // Null while no lap layout has been committed.
    if (g_lap_gates) {
        write_lap_list(f, "firstlap:", g_lap_gates, g_first_lap_gates);
        write_lap_list(f, "normallap:", g_lap_gates + g_first_lap_gates, g_normal_lap_gates);
    }
    return close_save(f, "timing_gates");
}

// ---- billboards ----

static int hex_digits(const char *s, int n)
{
    // The terminator needs its own test because strchr finds '\0' at the end of the digit string
    // and would take it for a digit.
    for (int i = 0; i < n; i++)
        if (s[i] == '\0' || !strchr("0123456789abcdefABCDEF", s[i])) return 0;
    return 1;
}

// "#rrggbb#name": the colour and where the name proper starts; white and the whole name
// otherwise.
static const char *colour_prefix(const char *name, uint8_t rgb[3])
{
    // White is set first so that each early return leaves a valid colour. The result points into
    // name and lives only as long as it does.
    rgb[0] = rgb[1] = rgb[2] = 255;
    // The length test guards name[7]. A bare prefix such as "#ff8000#" passes and gives an empty
    // rest, which billboard_name_ok refuses.
    if (strlen(name) <= 7 || name[0] != '#' || name[7] != '#' || !hex_digits(name + 1, 6))
        return name;
    unsigned long c = strtoul(std::string(name + 1, 6).c_str(), nullptr, 16);
    // The casts keep the low byte. "#ff8000#@sign.png" gives c = 0xff8000, so 255, 128, 0 and the
    // rest "@sign.png".
    rgb[0] = (uint8_t)(c >> 16);
    rgb[1] = (uint8_t)(c >> 8);
    rgb[2] = (uint8_t)c;
    return name + 8;
}

// A billboard's name is checked as a data name after its colour prefix comes off (the texture
// loader sees only the rest); a prefix with nothing after it is no name at all.
static int billboard_name_ok(const char *name, const char *file)
{
    uint8_t rgb[3];
    const char *proper = colour_prefix(name, rgb);
    if (proper[0] == '\0') {
        msg_print("Bad name '%.200s' in '%s'\n", name, file);
        return 0;
    }
    return track_name_ok(proper, file);
}

// Like scan_name, but lets a colour prefix through. It is used for names that go on to
// billboard_add.
static int scan_billboard_name(VFile *f, char (&name)[TRACK_NAME_MAX], const char *file)
{
    return vfile_scanf(f, " %1023s ", name) == 1 && billboard_name_ok(name, file);
}

// Returns the index in g_billboards, or -1 with the counts of both arrays as before. The colour
// prefix is split off: the billboard keeps the bare name and the colour apart, and
// billboards_write_to joins them again. y is taken from the ground now, while y_offset is kept for
// saving.
int billboard_add(float x, float y_offset, float z, float size, float width, const char *name)
{
    TrackBillboard b = {};
    uint8_t rgb[3] = {255, 255, 255};
    const char *proper = name ? colour_prefix(name, rgb) : nullptr;
    b.texture = track_texture_load(proper);
    b.name = track_intern(proper);
    b.x = x;
    b.z = z;
    b.y = track_ground_height(x, z) + y_offset;
    b.size = size;
    b.y_offset = y_offset;
    b.width = width;
    b.r = rgb[0];
    b.g = rgb[1];
    b.b = rgb[2];
    b.a = 255;
    // The two order slots are reserved before the billboard, so no billboard exists without them.
    // With 5 billboards the order count is 10 and the sixth makes it 12; if any of the three
    // appends fails, it goes back to 10.
    int order_count = g_billboard_order.count;
    if (track_array_append(&g_billboard_order, nullptr) < 0 ||
        track_array_append(&g_billboard_order, nullptr) < 0) {
        g_billboard_order.count = order_count;
        return -1;
    }
    int index = track_array_append(&g_billboards, &b);
    if (index < 0) g_billboard_order.count = order_count;
    return index;
}

void billboards_read(const char *path)
{
    VFile *f = vfile_open(path, "rb");
    if (!f) return;
    float v[5];
    char name[TRACK_NAME_MAX];
    while (vfile_scanf(f, "[ %f %f %f ] %f %f %1023s ", &v[0], &v[1], &v[2], &v[3], &v[4], name) ==
           6) {
        // A bad name ends the reading, whereas a bad number below costs only its own record.
        // Coordinates need only be finite here, without the distance limit that gates and statues
        // have.
        if (!billboard_name_ok(name, "billboards")) break;
        if (!track_all_finite(v, 5)) {
            msg_print("Warning: billboard with a bad number skipped\n");
            continue;
        }
        billboard_add(v[0], v[1], v[2], v[3], v[4], name);
    }
    vfile_close(f);
}

int billboards_write(void)
{
    return billboards_write_to(or_null(track_folder_name()));
}

int billboards_write_to(const char *folder)
{
    VFile *f = open_for_save(folder, "billboards");
    if (!f) return 0;
    for (int i = g_billboards_first_editable; i < g_billboards.count; i++) {
        const TrackBillboard *b = (const TrackBillboard *)grow_array_at(&g_billboards, i);
        // A record without a name would not be read back and would end the reading of those behind
        // it.
        if (!b->name) continue;
        // Saves the offset, not y, so the billboard follows the ground height when it is read
        // again.
        vfile_printf(f, "[%s %s %s] %s %s ", vfile_float_text(b->x).text,
                     vfile_float_text(b->y_offset).text, vfile_float_text(b->z).text,
                     vfile_float_text(b->size).text, vfile_float_text(b->width).text);
        // White is saved without a prefix, so a name read as "#ffffff#" plus a rest comes back as
        // the rest alone. Two digits per colour are needed, since colour_prefix expects exactly
        // six: 255, 128, 0 becomes "#ff8000#".
        if (b->r == 255 && b->g == 255 && b->b == 255)
            vfile_printf(f, "%s\n", b->name);
        else
            vfile_printf(f, "#%02x%02x%02x#%s\n", b->r, b->g, b->b, b->name);
    }
    return close_save(f, "billboards");
}

// ---- statues ----

int texture_load_suffixed(const char *name, const char *old_ending, const char *new_ending)
{
    // Swaps one ending for another: "@rock.ppm" with ".ppm" and "_b.ppm" loads "@rock_b.ppm". A
    // null name or a different ending gives 0 without a load.
    if (!name || !ends_with(name, old_ending)) return 0;
    std::string s(name, strlen(name) - strlen(old_ending));
    s += new_ending;
    return track_texture_load(s.c_str());
}

// The first of base + m + each ending that loads, or 0.
static int load_first_of(const std::string &base, const char *m, const char *const endings[3])
{
    for (int i = 0; i < 3; i++) {
        int id = track_texture_load((base + m + endings[i]).c_str());
        if (id) return id;
    }
    return 0;
}

// The statue's normal (m = "_norm") or specular (m = "_spec") map: beside its texture, else
// beside its model.
static int statue_map_search(const char *texture, const char *model, const char *m)
{
    // For a repeating texture the map's mark goes before "-repeat": "@wall-repeat.png" is cut at
    // the last '-' and tries "@wall_norm-repeat.seq", then .png, then .ppm. Otherwise the cut is
    // at the last dot, and "@rock.png" tries "@rock_norm.seq" first.
    static const char *const repeat_endings[3] = {"-repeat.seq", "-repeat.png", "-repeat.ppm"};
    static const char *const plain_endings[3] = {".seq", ".png", ".ppm"};
    int repeat = ends_with(texture, "-repeat.png") || ends_with(texture, "-repeat.ppm") ||
                 ends_with(texture, "-repeat.seq");
    const char *cut = strrchr(texture, repeat ? '-' : '.');
    if (cut) {
        int id = load_first_of(std::string(texture, cut - texture), m,
                               repeat ? repeat_endings : plain_endings);
        if (id) return id;
    }
    // The fallback beside the model uses the plain endings, also when the texture is a repeating
    // one.
    const char *dot = model ? strrchr(model, '.') : nullptr;
    if (dot) return load_first_of(std::string(model, dot - model), m, plain_endings);
    return 0;
}

// Works out y and orientation from x, z, y_offset and heading, which must be set before. It can be
// repeated at will, and statue_reseat does so for a statue already in the array. Without the
// terrain hook the orientation is the identity and the heading has no effect on it.
static void statue_place(TrackStatue *s)
{
    s->y = track_ground_height(s->x, s->z) + s->y_offset;
    if (g_track_hooks.orient_on_terrain) {
        g_track_hooks.orient_on_terrain(s->orientation, s->x, s->z, s->heading);
        return;
    }
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(s->orientation, identity, sizeof identity);
}

// Returns the index in g_statues, or -1. A model, texture or shape that does not load does not
// stop the statue from being added, and its name is kept for the save. The order matters: the
// texture is loaded only for a model that loaded, and the maps are searched only while shaders are
// in use.
int statue_add(float x, float y_offset, float z, float heading, const char *model_name,
               const char *texture_name, const char *shape_name)
{
    TrackStatue s = {};
    s.x = x;
    s.z = z;
    s.y_offset = y_offset;
    s.heading = heading;
    s.facing = heading < TRACK_UPRIGHT_HEADING ? 0.0f : powf(2.0f, heading);
    s.model_name = track_intern(model_name);
    s.texture_name = track_intern(texture_name);
    s.shape_name = track_intern(shape_name);
    if (model_name && g_track_hooks.model_load) s.model = g_track_hooks.model_load(model_name);
    if (s.model && texture_name) {
        s.texture = track_texture_load(texture_name);
        if (g_track_hooks.shaders_in_use && g_track_hooks.shaders_in_use()) {
            s.normal_map = statue_map_search(texture_name, model_name, "_norm");
            s.specular_map = statue_map_search(texture_name, model_name, "_spec");
        }
    }
    if (shape_name && g_track_hooks.shape_instance_new) {
        s.shape = g_track_hooks.shape_instance_new(shape_name);
        if (!s.shape) msg_print("Warning: missing shape file %.900s", shape_name);
    }
    statue_place(&s);
    int index = track_array_append(&g_statues, &s);
    // Once appended, the statue in the array holds the shape; if that fails, it has to be released
    // here. This uses free, so the shape_instance_new hook must return memory that free accepts.
    if (index < 0) free(s.shape);
    return index;
}

void statue_reseat(TrackStatue *statue)
{
    statue_place(statue);
}

void statues_read(const char *path)
{
    VFile *f = vfile_open(path, "rb");
    if (!f) return;
    float v[4];
    char model[TRACK_NAME_MAX], texture[TRACK_NAME_MAX], shape[TRACK_NAME_MAX];
    while (vfile_scanf(f, "[ %f %f %f ] %f %1023s %1023s %1023s ", &v[0], &v[1], &v[2], &v[3],
                       model, texture, shape) == 7) {
        // All three names are checked as read, so the placeholder "null" has to pass track_name_ok
        // as well. It becomes a null pointer only in the call below.
        if (!track_name_ok(model, "statues") || !track_name_ok(texture, "statues") ||
            !track_name_ok(shape, "statues"))
            break;
        if (!track_all_finite(v, 4) || !track_all_placeable(v, 3)) {
            msg_print("Warning: statue with a bad number skipped\n");
            continue;
        }
        statue_add(v[0], v[1], v[2], v[3], none_if_null(model), none_if_null(texture),
                   none_if_null(shape));
    }
    vfile_close(f);
}

static const char *null_if_none(const char *name)
{
    return name ? name : "null";
}

int statues_write(void)
{
    return statues_write_to(or_null(track_folder_name()));
}

int statues_write_to(const char *folder)
{
    VFile *f = open_for_save(folder, "statues");
    if (!f) return 0;
    for (int i = g_statues_first_editable; i < g_statues.count; i++) {
        const TrackStatue *s = (const TrackStatue *)grow_array_at(&g_statues, i);
        // y_offset is saved, not the computed y, and an absent name is written as "null" to keep
        // the seven fields statues_read asks for.
        vfile_printf(f, "[%s %s %s] %s %s %s %s\n", vfile_float_text(s->x).text,
                     vfile_float_text(s->y_offset).text, vfile_float_text(s->z).text,
                     vfile_float_text(s->heading).text, null_if_none(s->model_name),
                     null_if_none(s->texture_name), null_if_none(s->shape_name));
    }
    return close_save(f, "statues");
}

// ---- flaggers ----

static void flaggers_reset(void)
{
    // Clears the two single records only; g_flaggers is left as it is, and read_flagger appends to
    // it.
    g_start_board = TrackStartBoard{-1, {0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, {}};
    g_global_flagger = TrackGlobalFlagger{-1, {0, 0, 0, 0}, {}};
}

// The texture of a billboard (0 for none).
static int billboard_texture(int index)
{
    // The test covers an index without a billboard, such as the -1 of a failed billboard_add.
    const TrackBillboard *b = (const TrackBillboard *)grow_array_at(&g_billboards, index);
    return b ? b->texture : 0;
}

// Reads count names into names/textures after the first; 0 when one is missing or bad.
static int read_more_names(VFile *f, const char **names, int *textures, int count)
{
    // The callers handle the first name themselves, because it carries a colour prefix and belongs
    // to a billboard; they pass the arrays from element 1. On failure the later names stay null
    // from flaggers_reset, which names_complete detects when saving.
    char name[TRACK_NAME_MAX];
    for (int i = 0; i < count; i++) {
        if (!scan_name(f, name, "flaggers")) return 0;
        names[i] = track_intern(name);
        textures[i] = track_texture_load(name);
    }
    return 1;
}

// Fills g_start_board as it reads. A result of 0 ends the reading of the whole file, and fields
// already scanned stay set.
static int read_start_board(VFile *f)
{
    TrackStartBoard *sb = &g_start_board;
    float size, width, move_time;
    char name[TRACK_NAME_MAX];
    if (vfile_scanf(f, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &sb->a[0], &sb->a[1], &sb->a[2],
                    &sb->b[0], &sb->b[1], &sb->b[2], &size, &width, &move_time) != 9 ||
        !scan_billboard_name(f, name, "flaggers"))
        return 0;
    const float sizes[3] = {size, width, move_time};
    if (!track_all_finite(sb->a, 3) || !track_all_finite(sb->b, 3) || !track_all_finite(sizes, 3))
        return 0;
    sb->move_time = move_time;
    sb->billboard = billboard_add(sb->a[0], sb->a[1], sb->a[2], size, width, name);
    // names[0] keeps the name with its colour prefix, unlike the billboard's own name, so
    // flaggers_write_to can print it as it stands.
    sb->names[0] = track_intern(name);
    sb->textures[0] = billboard_texture(sb->billboard);
    return read_more_names(f, sb->names + 1, sb->textures + 1, 4);
}

// Same pattern as read_start_board, but the position and size are kept only in the billboard, from
// which the save takes them.
static int read_global_flagger(VFile *f)
{
    TrackGlobalFlagger *gf = &g_global_flagger;
    float v[5];
    char name[TRACK_NAME_MAX];
    if (vfile_scanf(f, " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5 ||
        !scan_billboard_name(f, name, "flaggers") || !track_all_finite(v, 5))
        return 0;
    gf->billboard = billboard_add(v[0], v[1], v[2], v[3], v[4], name);
    gf->names[0] = track_intern(name);
    gf->textures[0] = billboard_texture(gf->billboard);
    return read_more_names(f, gf->names + 1, gf->textures + 1, 3);
}

// -1 is the lowest value kept. With 4 checkpoints, 9 becomes 3 and -5 becomes -1. Without
// checkpoints the upper bound is itself -1, so every value ends there; timing_gates_read therefore
// has to run before flaggers_read.
static int clamp_checkpoint(int c)
{
    if (c < -1) return -1;
    return c > g_checkpoint_count - 1 ? g_checkpoint_count - 1 : c;
}

// The result tells flaggers_read whether to go on: 0 when the record does not match or has a bad
// name or number, 1 otherwise.
static int read_flagger(VFile *f)
{
    float v[5];
    int cp[4];
    char name[TRACK_NAME_MAX], yellow[TRACK_NAME_MAX];
    if (vfile_scanf(f, " [ %f %f %f ] %f %f %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &cp[0],
                    &cp[1], &cp[2], &cp[3]) != 9 ||
        !scan_billboard_name(f, name, "flaggers") || !scan_name(f, yellow, "flaggers") ||
        !track_all_finite(v, 5))
        return 0;
    TrackFlagger fl = {};
    fl.billboard = billboard_add(v[0], v[1], v[2], v[3], v[4], name);
    // The record is dropped but reading goes on. Each stored flagger thus has a billboard, which
    // flaggers_write_to relies on.
    if (fl.billboard < 0) return 1;
    fl.texture = billboard_texture(fl.billboard);
    fl.yellow_texture = track_texture_load(yellow);
    for (int i = 0; i < 4; i++)
        fl.checkpoints[i] = clamp_checkpoint(cp[i]);
    fl.name = track_intern(name);
    fl.yellow_name = track_intern(yellow);
    track_array_append(&g_flaggers, &fl);
    return 1;
}

void flaggers_read(const char *path)
{
    flaggers_reset();
    VFile *f = vfile_open(path, "rb");
    if (!f) return;
    // The three parts have a fixed order, and && keeps a later part from being read at the wrong
    // place after an earlier one failed.
    if (read_start_board(f) && read_global_flagger(f))
        while (read_flagger(f)) {
        }
    vfile_close(f);
}

static const TrackBillboard *billboard_of(int index)
{
    return (const TrackBillboard *)grow_array_at(&g_billboards, index);
}

// A null name cannot be printed with %s, and leaving it out would shift all fields behind it at
// the next read.
static int names_complete(const char *const *names, int count)
{
    for (int i = 0; i < count; i++)
        if (!names[i]) return 0;
    return 1;
}

int flaggers_write(void)
{
    return flaggers_write_to(or_null(track_folder_name()));
}

// With no start board the file is written empty, and reading it gives the reset state again. A
// start board without a complete global flagger is saved alone, and the flaggers are then left
// out.
int flaggers_write_to(const char *folder)
{
    VFile *f = open_for_save(folder, "flaggers");
    if (!f) return 0;
    const TrackStartBoard *sb = &g_start_board;
    const TrackBillboard *b = billboard_of(sb->billboard);
    // Each part is read only after the one before it, so a save stops at the first missing.
    if (b && names_complete(sb->names, 5)) {
        // The two places and move_time come from the start board, size and width from its
        // billboard, which alone holds them.
        vfile_printf(f, "[%s %s %s] [%s %s %s] %s %s %s\n", vfile_float_text(sb->a[0]).text,
                     vfile_float_text(sb->a[1]).text, vfile_float_text(sb->a[2]).text,
                     vfile_float_text(sb->b[0]).text, vfile_float_text(sb->b[1]).text,
                     vfile_float_text(sb->b[2]).text, vfile_float_text(b->size).text,
                     vfile_float_text(b->width).text, vfile_float_text(sb->move_time).text);
        vfile_printf(f, "%s %s %s %s %s\n", sb->names[0], sb->names[1], sb->names[2], sb->names[3],
                     sb->names[4]);
        const TrackGlobalFlagger *gf = &g_global_flagger;
        b = billboard_of(gf->billboard);
        if (b && names_complete(gf->names, 4)) {
            vfile_printf(f, "[%s %s %s] %s %s %s %s %s %s\n", vfile_float_text(b->x).text,
                         vfile_float_text(b->y_offset).text, vfile_float_text(b->z).text,
                         vfile_float_text(b->size).text, vfile_float_text(b->width).text,
                         gf->names[0], gf->names[1], gf->names[2], gf->names[3]);
            for (int i = 0; i < g_flaggers.count; i++) {
                const TrackFlagger *fl = (const TrackFlagger *)grow_array_at(&g_flaggers, i);
                // Used without a null test, because read_flagger stores no flagger whose billboard
                // could not be added. Code that removes or reorders billboards has to keep these
                // indices valid.
                b = billboard_of(fl->billboard);
                vfile_printf(f, "[%s %s %s] %s %s %d %d %d %d %s %s\n", vfile_float_text(b->x).text,
                             vfile_float_text(b->y_offset).text, vfile_float_text(b->z).text,
                             vfile_float_text(b->size).text, vfile_float_text(b->width).text,
                             fl->checkpoints[0], fl->checkpoints[1], fl->checkpoints[2],
                             fl->checkpoints[3], fl->name, fl->yellow_name);
            }
        }
    }
    return close_save(f, "flaggers");
}
