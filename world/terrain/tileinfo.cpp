// tileinfo.cpp -- tile types: "tileinfo" statements, the older "texturelist", transition codes
//
// "tileinfo" is a list of statements that fill one current tile type; "addtile" commits it as
// the next type and resets the current one to the defaults, so statements after the last
// "addtile" describe nothing and are dropped. Every bad statement only warns. Curves are kept
// sorted by abscissa with the unused points after the given ones, so the contact code can stop
// at the first zero abscissa.

#include "world/terrain/terrain_local.h"

#include <ctype.h>
#include <stddef.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "foundation/files/vfile.h"
#include "foundation/util.h"

// Fills the terrain's per-type tables from either of two text formats and then works out which
// tile types are transitions between others. Both readers build a TileType from the defaults, load
// its picture through the terrain hooks and hand it to terrain_tile_commit, which copies it into
// the parallel arrays at the next index. They stop when the tables are full, a check the commit
// relies on. terrain_compute_transitions runs last, because a picture name may refer to a tile
// type listed after it.
enum { LINE_BYTES = 1024 };

static const float ABSCISSA_MIN = 1.0f / 1048576.0f; // 2^-20: a file never ends a curve early
// Colour and fade values are wrapped to a byte; larger ones are clamped first so the integer
// conversion stays defined.
static const float BYTE_SOURCE_LIMIT = 1073741824.0f;

static const float ERODE_DEFAULTS[TERRAIN_ERODE_PARAMS] = {1, 50, 150, 2, 4, 0.25f, 10, 15};
// Paired by position with ERODE_DEFAULTS and with the erode array of a tile type, so a new entry
// must go to the same index in each.
static const char *const ERODE_NAMES[TERRAIN_ERODE_PARAMS] = {
    "erode_depth",  "erode_lower",     "erode_upper",     "erode_displacement",
    "erode_radius", "erode_max_slope", "erode_off_speed", "erode_on_speed"};

// The number keys of a roost statement, in matching order, and where each one goes.
enum RoostStore { STORE_FLOAT, STORE_BYTE, STORE_FADE };
// Describes where a parsed number is written inside RoostType. store must agree with the field's
// type, because the write goes through a raw byte offset: a whole float for STORE_FLOAT, one byte
// for the other two.
struct RoostKey {
    const char *key; // with its "="
    RoostStore store;
    size_t offset;
};
// Keys are compared as prefixes of a word. The "=" at the end keeps "r=" from matching
// "randomize=5".
static const RoostKey ROOST_KEYS[] = {
    {"count=", STORE_FLOAT, offsetof(RoostType, count)},
    {"dig=", STORE_FLOAT, offsetof(RoostType, dig)},
    {"slip_threshold=", STORE_FLOAT, offsetof(RoostType, slip_threshold)},
    {"slow_angle=", STORE_FLOAT, offsetof(RoostType, slow_angle)},
    {"fast_angle=", STORE_FLOAT, offsetof(RoostType, fast_angle)},
    {"slow_speed=", STORE_FLOAT, offsetof(RoostType, slow_speed)},
    {"fast_speed=", STORE_FLOAT, offsetof(RoostType, fast_speed)},
    {"size=", STORE_FLOAT, offsetof(RoostType, size)},
    {"grow=", STORE_FLOAT, offsetof(RoostType, grow)},
    {"drag=", STORE_FLOAT, offsetof(RoostType, drag)},
    {"vscale=", STORE_FLOAT, offsetof(RoostType, vscale)},
    {"randomize=", STORE_FLOAT, offsetof(RoostType, randomize)},
    {"r=", STORE_BYTE, offsetof(RoostType, r)},
    {"g=", STORE_BYTE, offsetof(RoostType, g)},
    {"b=", STORE_BYTE, offsetof(RoostType, b)},
    {"a=", STORE_BYTE, offsetof(RoostType, a)},
    {"fade_r=", STORE_FADE, offsetof(RoostType, fade_r)},
    {"fade_g=", STORE_FADE, offsetof(RoostType, fade_g)},
    {"fade_b=", STORE_FADE, offsetof(RoostType, fade_b)},
    {"fade_a=", STORE_FADE, offsetof(RoostType, fade_a)},
};

static const char *const DEFAULT_ROOST_TEXTURE = "@roost.png";

// ---- defaults, pictures, commit ----

static int texture_by_hook(const char *name)
{
    // Without a loader hook the result is 0, the same value used for a rejected name.
    return g_terrain_hooks.texture_load ? g_terrain_hooks.texture_load(name) : 0;
}

void terrain_roost_defaults(RoostType *r, int kind)
{
    *r = RoostType{};
    r->kind = kind;
    r->count = 10;
    r->dig = 1;
    r->slip_threshold = 4;
    // The two angles are in radians: a quarter turn when slow and a sixteenth of a half turn when
    // fast.
    r->slow_angle = 1.5707964f;
    r->fast_angle = 0.19634955f;
    r->slow_speed = 0;
    r->fast_speed = 64;
    r->size = 0.25f;
    r->grow = 4;
    r->drag = 0.5f;
    r->vscale = 1;
    r->randomize = 15;
    r->r = r->g = r->b = r->a = 255;
    r->fade_a = 254; // -2 per tick
}

void terrain_tile_type_defaults(TileType *type)
{
    *type = TileType{};
    // Every point gets the default value, but only the first gets a nonzero abscissa below. The
    // counts stay 0, so the first point a file gives overwrites this default instead of following
    // it.
    for (int k = 0; k < TERRAIN_CURVE_POINTS; k++) {
        type->friction[k] = 1.0f;
        type->roll_resist[k][0] = 5.0f;
        type->roll_resist[k][1] = 15.0f;
    }
    type->friction_at[0] = 1.0f;
    type->roll_resist_at[0] = 1.0f;
    for (RoostType &r : type->roost)
        terrain_roost_defaults(&r, ROOST_NONE);
    memcpy(type->erode, ERODE_DEFAULTS, sizeof type->erode);
}

static int picture_name_ok(const char *name)
{
    // The leading '@' is not part of the file name, so it is left out of the check.
    const char *bare = name[0] == '@' ? name + 1 : name;
    if (vfile_data_name_ok(bare)) return 1;
    msg_print("tileinfo warning: bad picture name '%.900s'\n", name);
    return 0;
}

void terrain_tile_load_picture(const TerrainField *t, TileType *type, const char *name)
{
    // The name is kept even when it is rejected below, since the transition codes are computed
    // from names and not from loaded pictures.
    type->picture = string_intern(name);
    type->texture = 0;
    type->pixels = nullptr;
    type->width = type->height = 0;
    if (!picture_name_ok(name)) return;
    // Mode 1 needs the pixels in memory for composing; modes 2 and 3 need a texture handle. In
    // other modes only the name is recorded.
    if (t->render_mode == 1) {
        if (g_terrain_hooks.image_load)
            if (!g_terrain_hooks.image_load(name, &type->pixels, &type->width, &type->height))
                type->pixels = nullptr;
    } else if (t->render_mode == 2 || t->render_mode == 3) {
        type->texture = texture_by_hook(name);
    }
}

// Exchange sort of the first count points by ascending abscissa; values move with them.
static void sort_points(float *at, float *values, int stride, int count)
{
    // With abscissas 3, 1, 2 the first pass swaps to 1, 3, 2 and the second to 1, 2, 3. A count of
    // 0 or 1 changes nothing, so the default point stays in place.
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++) {
            if (!(at[j] < at[i])) continue;
            float a = at[i];
            at[i] = at[j];
            at[j] = a;
            for (int c = 0; c < stride; c++) {
                float v = values[i * stride + c];
                values[i * stride + c] = values[j * stride + c];
                values[j * stride + c] = v;
            }
        }
}

void terrain_tile_commit(TerrainField *t, const TileType *in)
{
    // Works on a copy, so sorting and the erosion correction do not change the caller's tile type.
    TileType type = *in;
    sort_points(type.friction_at, type.friction, 1, type.friction_count);
    sort_points(type.roll_resist_at, &type.roll_resist[0][0], 2, type.roll_resist_count);
    if (type.erode[ERODE_LOWER] == type.erode[ERODE_UPPER]) {
        // The wheel effects divide by upper - lower.
        msg_print("tileinfo warning: erode_lower equals erode_upper, defaults kept\n");
        type.erode[ERODE_LOWER] = ERODE_DEFAULTS[ERODE_LOWER];
        type.erode[ERODE_UPPER] = ERODE_DEFAULTS[ERODE_UPPER];
    }
    // There is no bounds check here: callers must make sure tile_count is below TERRAIN_MAX_TILES.
    // The index taken is the tile type number shared by all the arrays below.
    int k = t->tile_count++;
    memcpy(t->friction[k], type.friction, sizeof type.friction);
    memcpy(t->friction_at[k], type.friction_at, sizeof type.friction_at);
    memcpy(t->roll_resist[k], type.roll_resist, sizeof type.roll_resist);
    memcpy(t->roll_resist_at[k], type.roll_resist_at, sizeof type.roll_resist_at);
    memcpy(t->roost[k], type.roost, sizeof type.roost);
    memcpy(t->roost_names[k], type.roost_names, sizeof type.roost_names);
    memcpy(t->erode[k], type.erode, sizeof type.erode);
    t->tile_names[k] = type.picture;
    t->tile_textures[k] = type.texture;
    t->tile_pixels[k] = type.pixels;
    t->tile_widths[k] = type.width;
    t->tile_heights[k] = type.height;
}

// ---- "tileinfo" statements ----

static int finite_all(const float *v, int n)
{
    // Needed after sscanf, because %f also accepts "inf" and "nan".
    for (int k = 0; k < n; k++)
        if (!isfinite(v[k])) return 0;
    return 1;
}

static void statement_friction(TileType *type, const char *arg)
{
    float v[2];
    // The value comes first and its abscissa second. Checks run before a point is taken, so a bad
    // line uses up no slot.
    if (sscanf(arg, "%f %f", &v[0], &v[1]) != 2 || !finite_all(v, 2)) {
        msg_print("tileinfo warning: bad friction parameters\n");
        return;
    }
    if (type->friction_count >= TERRAIN_CURVE_POINTS) {
        msg_print("tileinfo warning: too many friction points\n");
        return;
    }
    int k = type->friction_count++;
    type->friction[k] = v[0] < 0 ? 0 : v[0];
    // Zero marks the end of a curve, so an abscissa of zero or less is raised to the smallest
    // allowed one. "friction 0.8 0" is stored as 0.8 at 2^-20.
    type->friction_at[k] = v[1] <= ABSCISSA_MIN ? ABSCISSA_MIN : v[1];
}

static void statement_roll_resist(TileType *type, const char *arg)
{
    float v[3];
    if (sscanf(arg, "%f %f %f", &v[0], &v[1], &v[2]) != 3 || !finite_all(v, 3)) {
        msg_print("tileinfo warning: bad roll_resist parameters\n");
        return;
    }
    if (type->roll_resist_count >= TERRAIN_CURVE_POINTS) {
        msg_print("tileinfo warning: too many roll_resist points\n");
        return;
    }
    // One point holds two resistance values and a shared abscissa; negative resistances become 0.
    int k = type->roll_resist_count++;
    type->roll_resist[k][0] = v[0] < 0 ? 0 : v[0];
    type->roll_resist[k][1] = v[1] < 0 ? 0 : v[1];
    type->roll_resist_at[k] = v[2] <= ABSCISSA_MIN ? ABSCISSA_MIN : v[2];
}

// The next word of a roost argument into word (quotes removed, quoted separators kept);
// returns the text after it, or null when only separators remain.
static const char *next_roost_word(const char *p, char *word, size_t size)
{
    static const char SEPARATORS[] = " \f\n\r\t\b";
    // The test of *p must come first, since strchr also finds the terminating zero and the loop
    // would run past the end.
    while (*p && strchr(SEPARATORS, *p))
        p++;
    if (!*p) return nullptr;
    size_t len = 0;
    int quoted = 0;
    // Quotes may open in the middle of a word: texture="my dust.png" comes out as the single word
    // texture=my dust.png. A missing closing quote takes in the rest of the line.
    for (; *p && (quoted || !strchr(SEPARATORS, *p)); p++) {
        if (*p == '"') {
            quoted = !quoted;
            continue;
        }
        // Characters that do not fit are dropped but still consumed, so the next call starts at a
        // new word.
        if (len + 1 < size) word[len++] = *p;
    }
    word[len] = 0;
    return p;
}

// A byte from a number: truncated toward zero, low 8 bits kept.
static uint8_t wrap_to_byte(float v)
{
    // Only NaN differs from itself; it becomes 0, because converting it to int is undefined.
    if (!(v == v)) return 0;
    v = terrain_clampf(v, -BYTE_SOURCE_LIMIT, BYTE_SOURCE_LIMIT);
    // Going through int and unsigned gives wrapping instead of saturation: 300 becomes 44 and -2.9
    // becomes 254.
    return (uint8_t)((unsigned)(int)v & 0xff);
}

static void roost_number(RoostType *r, const RoostKey &key, const char *text)
{
    float v = 0;
    if (sscanf(text, "%f", &v) != 1 || !isfinite(v)) {
        // A bad number stores 0 and does not keep the default.
        v = 0;
        // Leaves the "=" out of the printed key.
        int len = (int)strlen(key.key) - 1;
        msg_print("tileinfo warning: bad %.*s\n", len, key.key);
    }
    // A fade of -256 per second is multiplied by 1/128 to -2 and stored as 254, the same byte as
    // the default fade_a.
    uint8_t *field = (uint8_t *)r + key.offset;
    if (key.store == STORE_FLOAT)
        memcpy(field, &v, sizeof v);
    else if (key.store == STORE_BYTE)
        *field = wrap_to_byte(v);
    else
        *field = wrap_to_byte(v * (1.0f / 128.0f)); // given per second, stored per tick
}

static void roost_word(TileType *type, RoostType *r, int slot, const char *word)
{
    if (strncmp(word, "texture=", 8) == 0) {
        const char *name = word + 8;
        type->roost_names[slot] = string_intern(name);
        // A rejected name is still recorded for the slot, but its texture is 0.
        r->texture = picture_name_ok(name) ? texture_by_hook(name) : 0;
        return;
    }
    if (strncmp(word, "splash=", 7) == 0) {
        // Text that is not a number reads as 0, so it leaves the kind as it was, like "splash=0".
        if (atof(word + 7) != 0) r->kind = ROOST_SPLASH;
        return;
    }
    for (const RoostKey &key : ROOST_KEYS) {
        size_t len = strlen(key.key);
        if (strncmp(word, key.key, len) == 0) {
            roost_number(r, key, word + len);
            return;
        }
    }
    msg_print("tileinfo warning: unknown roost parameter '%.40s'\n", word);
}

static void statement_roost(TileType *type, const char *arg)
{
    if (type->roost_count >= TERRAIN_ROOST_TYPES) {
        msg_print("tileinfo warning: too many roost types\n");
        return;
    }
    // The slot is taken before the words are read, so a statement with bad words still adds a
    // roost type.
    int slot = type->roost_count++;
    RoostType *r = &type->roost[slot];
    // Defaults and the standard texture go in first, and each word then overrides one of them.
    // When a key is repeated, the last one wins.
    terrain_roost_defaults(r, ROOST_DIRT);
    type->roost_names[slot] = string_intern(DEFAULT_ROOST_TEXTURE);
    r->texture = texture_by_hook(DEFAULT_ROOST_TEXTURE);
    // As large as the line buffer the argument comes from, so no word is cut short.
    char word[LINE_BYTES];
    for (const char *p = arg; (p = next_roost_word(p, word, sizeof word));)
        roost_word(type, r, slot, word);
}

// 1 when id names an erosion value (and handles it).
static int statement_erode(TileType *type, const char *id, const char *arg)
{
    for (int k = 0; k < TERRAIN_ERODE_PARAMS; k++) {
        if (strcmp(id, ERODE_NAMES[k]) != 0) continue;
        float v;
        if (sscanf(arg, "%f", &v) != 1 || !isfinite(v))
            msg_print("tileinfo warning: bad %s\n", ERODE_NAMES[k]);
        else
            type->erode[k] = v;
        // Also returned for a bad number, so the caller does not report the identifier as unknown
        // on top of the first warning.
        return 1;
    }
    return 0;
}

// Splits a line into its identifier and argument text (both pointing into line, which is cut);
// 0 for an empty line.
static int split_statement(char *line, char **id, char **arg)
{
    char *p = line + strspn(line, " \t\r\n");
    if (!*p) return 0;
    *id = p;
    p += strcspn(p, " \t\r\n");
    char *end_of_id = p;
    // The argument has to be found before the identifier is terminated: a zero written at its end
    // first would stop this scan and leave the argument empty.
    p += strspn(p, " \t");
    *arg = p;
    // Only the line end is cut, so spaces after the argument stay part of it, which matters for
    // picture names.
    p[strcspn(p, "\r\n")] = 0;
    *end_of_id = 0;
    return 1;
}

int terrain_read_tileinfo(TerrainField *t, VFile *file)
{
    TileType type;
    terrain_tile_type_defaults(&type);
    char line[LINE_BYTES];
    // The count is tested first, so no further line is read once the tables are full.
    while (t->tile_count < TERRAIN_MAX_TILES && vfile_gets(file, line, sizeof line)) {
        char *id, *arg;
        if (!split_statement(line, &id, &arg)) continue;
        if (strcmp(id, "texture") == 0) {
            terrain_tile_load_picture(t, &type, arg);
        } else if (strcmp(id, "friction") == 0) {
            statement_friction(&type, arg);
        } else if (strcmp(id, "roll_resist") == 0) {
            statement_roll_resist(&type, arg);
        } else if (strcmp(id, "roost") == 0) {
            statement_roost(&type, arg);
        } else if (strcmp(id, "addtile") == 0) {
            terrain_tile_commit(t, &type);
            // Starts the next type from the defaults; nothing carries over from the type just
            // committed.
            terrain_tile_type_defaults(&type);
        } else if (!statement_erode(&type, id, arg)) {
            // Reached only after the erosion names have been tried, as statement_erode reports
            // whether it knew the identifier.
            msg_print("tileinfo warning: Unknown identifier '%.950s'\n", id);
        }
    }
    terrain_compute_transitions(t);
    return 1;
}

// ---- "texturelist" ----

int terrain_read_texturelist(TerrainField *t, VFile *file)
{
    char line[LINE_BYTES];
    while (t->tile_count < TERRAIN_MAX_TILES && vfile_gets(file, line, sizeof line)) {
        char *p = line + strspn(line, " \t\r\n\f\v");
        if (!*p) continue;
        float f = 1, a = 5, b = 15;
        int used = 0;
        // The three numbers are optional. %n gives the offset of the name after them: for "0.9 4
        // 12 grass.png" used is 9. It stays 0 if scanning stops before it.
        if (sscanf(p, "%f %f %f %n", &f, &a, &b, &used) == 3 && used > 0 && isfinite(f) &&
            isfinite(a) && isfinite(b)) {
            p += used;
        } else {
            // A partial match may already have overwritten some of the values, so all three are
            // reset and the whole line is taken as the picture name.
            f = 1, a = 5, b = 15;
        }
        // as "tileinfo" does: negative grip or rolling resistance would push a bike along
        f = f < 0 ? 0 : f;
        a = a < 0 ? 0 : a;
        b = b < 0 ? 0 : b;
        p[strcspn(p, "\r\n")] = 0;
        std::string name = std::string("@") + p;
        TileType type;
        terrain_tile_type_defaults(&type);
        // The same values at every point make the curves constant. The counts remain 0, so the
        // commit leaves the single default abscissa where it is.
        for (int k = 0; k < TERRAIN_CURVE_POINTS; k++) {
            type.friction[k] = f;
            type.roll_resist[k][0] = a;
            type.roll_resist[k][1] = b;
        }
        // This format has no roost settings, so each type gets one dirt roost in slot 0.
        terrain_roost_defaults(&type.roost[0], ROOST_DIRT);
        type.roost_names[0] = string_intern(DEFAULT_ROOST_TEXTURE);
        type.roost[0].texture = texture_by_hook(DEFAULT_ROOST_TEXTURE);
        terrain_tile_load_picture(t, &type, name.c_str());
        terrain_tile_commit(t, &type);
    }
    terrain_compute_transitions(t);
    return 1;
}

// ---- transition codes ----

const char *terrain_picture_base_name(const char *name)
{
    // Drops the marker and the folders: "@ground/dirt.png" gives "dirt.png".
    if (name[0] == '@') name++;
    const char *slash = strrchr(name, '/');
    return slash ? slash + 1 : name;
}

// The lowest tile type whose base name up to its first '.' is exactly text[0..len); -1 if none.
static int material_named(const char *text, size_t len, const char *const *names, int count)
{
    for (int t = 0; t < count; t++) {
        const char *n = names[t];
        if (!n) continue;
        // The whole stem must match, so looking for "dirt" does not find "dirt-grass.png".
        size_t stem = strcspn(n, ".");
        if (stem == len && strncmp(n, text, len) == 0) return t;
    }
    return -1;
}

// Reads names of the form first-second-mask. It returns -1 when there is no dash or the first
// material is unknown, -256 when only the second is unknown, and otherwise the first type from bit
// 16, the second from bit 8 and the mask in the low four bits. With dirt as type 0 and grass as
// type 1, "dirt-grass-0110.png" gives 0 + 256 + 6 = 262.
int terrain_tile_transition_code(const char *name, const char *const *names, int count)
{
    const char *dash = strchr(name, '-');
    if (!dash) return -1;
    int a = material_named(name, (size_t)(dash - name), names, count);
    if (a < 0) return -1;
    const char *rest = dash + 1;
    // A variant such as "dirt-alt2.png" counts as plain material, with the same type on both sides
    // and no mask.
    if (strncmp(rest, "alt", 3) == 0 && isdigit((unsigned char)rest[3])) return a << 16 | a << 8;
    const char *dash2 = strchr(rest, '-');
    size_t len = dash2 ? (size_t)(dash2 - rest) : strlen(rest);
    int b = material_named(rest, len, names, count);
    if (b < 0) return -256;
    int mask = 0;
    if (dash2) {
        // Stops at the first character that is not a digit of the mask, so a short name ends it.
        const char *m = dash2 + 1;
        int k = 0;
        // The first digit ends up in bit 3 and the fourth in bit 0, so "0110" becomes 6.
        for (; k < 4 && (m[k] == '0' || m[k] == '1'); k++)
            mask = mask << 1 | (m[k] - '0');
        // Fewer than four digits discard the whole mask, not just the missing part.
        if (k < 4) mask = 0;
    }
    return a << 16 | b << 8 | mask;
}

void terrain_compute_transitions(TerrainField *t)
{
    const char *bases[TERRAIN_MAX_TILES];
    // The names of all types are gathered before any code is computed, so that a transition can
    // refer to a type on either side of it in the list.
    for (int k = 0; k < t->tile_count; k++)
        bases[k] = t->tile_names[k] ? terrain_picture_base_name(t->tile_names[k]) : "";
    for (int k = 0; k < t->tile_count; k++) {
        int code = terrain_tile_transition_code(bases[k], bases, t->tile_count);
        // A type that is no transition gets its own number on both sides: type 3 gives 3 << 16 | 3
        // << 8 = 197376. The -256 result is stored unchanged, so readers of the table must expect
        // a negative code.
        t->tile_transitions[k] = code == -1 ? (k << 16 | k << 8) : code;
    }
}
