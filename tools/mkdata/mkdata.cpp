// mkdata.cpp -- the game-data generator: writes the data folder the game runs from
//
// Usage: mkdata FOLDER. Writes into FOLDER the shared archive "zzzz.saf" (collision shapes, ground
// pictures, sky, sprites), "fonts.saf" (the bitmap fonts, "colors/white.png") and the track folder
// "hollowmere" with every track file. The same bytes
// come out on every run: fixed seeds, no clock, and the archive made only of text, PNM pictures
// and PNG pictures with stored deflate blocks. Where the game has a writer for a file (shading,
// shadows, timing gates, billboards, statues, flaggers, the map picture) the generator fills the
// game's own records and calls it, so the files are exactly what the game itself would save.
//
// The generator's one search folder is FOLDER, so every "@" name it writes lands there.
#include "foundation/files/files.h"
#include "foundation/files/vfile.h"
#include "foundation/image/image.h"
#include "foundation/util.h"
#include "tools/mkdata/mkdata_local.h"
#include "tools/mkdata/mkdata_mesh.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

static const char TRACK_FOLDER[] = "hollowmere";
static const char TRACK_LONG_NAME[] = "Hollowmere";
// Towards the sun, before normalising: 46 degrees up, a little west of north, so it stands off
// the course's east-west straights and above a level view; riders see it (and its flares) only
// looking north and up, as off a jump's face.
static const float SUN_VECTOR[3] = {-0.24f, 0.719f, -0.652f};
// The sun the shared archive's sky pictures were drawn with: the game-data digest covers them,
// so they stay as first shipped, and the track names its own sky in "art.saf".
static const float ARCHIVE_SUN_VECTOR[3] = {0.62f, 0.36f, 0.50f};
// The fog is the sky's colour at the horizon, so far ground fades into the sky it meets.
static const float FOG[3] = {200 / 255.0f, 216 / 255.0f, 232 / 255.0f};
static const float FOG_DENSITY =
    0.0007f; // per ft: far banks a mile off keep a third of their colour
static const float SUN_COLOR[3] = {1.0f, 0.96f, 0.88f};
static const float AMBIENT[3] = {0.50f, 0.52f, 0.58f};
static const float SHADOW_REACH = 400.0f; // ft a shadow ray is followed at most
static const char *const SKY_NAMES[6] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm",
                                         "sky-w.ppm", "sky-u.ppm", "sky-env.ppm"};
static const char *const TRACK_SKY_NAMES[6] = {"sky/hollowmere_n.ppm", "sky/hollowmere_e.ppm",
                                               "sky/hollowmere_s.ppm", "sky/hollowmere_w.ppm",
                                               "sky/hollowmere_u.ppm", "sky/hollowmere_env.ppm"};
static const char *const SKY_KEYS[6] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u", "sky_env"};
enum { TRACK_SKY_SIZE = 256 }; // pixels a face of the track's sky

using Member = ArchiveFile;

static struct {
    std::string folder;            // output folder, ending in "/"
    float sun[3];                  // unit vector towards the sun
    float archive_sun[3];          // the same for the shared archive's sky pictures
    TerrainField *terrain;         // the game's field record, filled from the course
    std::vector<uint16_t> samples; // stored height values
    float min_height, max_height;  // as the header gives them back
} s_gen;                           // the run's state

// ---- output ----

static int make_folder(const std::string &path)
{
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return 1;
    fprintf(stderr, "mkdata: can't create '%s': %s\n", path.c_str(), strerror(errno));
    return 0;
}

// Writes a whole file through the file layer's safe save. 1 on success.
static int write_bytes(const std::string &path, const std::string &bytes)
{
    VFile *f = vfile_open(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "mkdata: can't open '%s'\n", path.c_str());
        return 0;
    }
    size_t written = vfile_write(f, bytes.data(), bytes.size());
    if (!vfile_close(f) || written != bytes.size()) {
        fprintf(stderr, "mkdata: can't write '%s'\n", path.c_str());
        return 0;
    }
    return 1;
}

static std::string track_path(const char *name)
{
    return s_gen.folder + TRACK_FOLDER + "/" + name;
}

static std::string track_data_name(const char *name)
{
    return std::string("@") + TRACK_FOLDER + "/" + name;
}

static std::string format(const char *fmt, ...) VOKL_PRINTF(1, 2);
static std::string format(const char *fmt, ...)
{
    char line[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    return line;
}

// ---- the shared archive ----

static const char *tile_picture_name(int mask, char *out, size_t size)
{
    if (mask == 0)
        snprintf(out, size, "tiles/dirt.ppm");
    else if (mask == 15)
        snprintf(out, size, "tiles/grass.ppm");
    else
        snprintf(out, size, "tiles/dirt-grass-%d%d%d%d.ppm", (mask >> 3) & 1, (mask >> 2) & 1,
                 (mask >> 1) & 1, mask & 1);
    return out;
}

// The masks in tile-type order: dirt, grass, then the transitions.
static int mask_of_type(int type)
{
    return type == 0 ? 0 : type == 1 ? 15 : type - 1;
}

static std::vector<Member> shared_members(void)
{
    std::vector<Member> m;
    for (ShapeFile &s : shapes_build())
        m.push_back({s.name, s.text});
    for (int t = 0; t < 16; t++) {
        char name[64];
        m.push_back({tile_picture_name(mask_of_type(t), name, sizeof name),
                     picture_pnm_bytes(picture_tile(mask_of_type(t)))});
    }
    m.push_back({"tiles/dirt-alt1.ppm", picture_pnm_bytes(picture_tile_dirt_alt())});
    for (int f = 0; f < 6; f++)
        m.push_back({SKY_NAMES[f], picture_pnm_bytes(picture_sky(f, s_gen.archive_sun))});
    m.push_back({"roost.png", picture_png_bytes(picture_roost())});
    m.push_back({"billboards/pine.png", picture_png_bytes(picture_tree(0))});
    m.push_back({"billboards/oak.png", picture_png_bytes(picture_tree(1))});
    static const char *const FLAGS[5] = {"flaggers/green.png", "flaggers/yellow.png",
                                         "flaggers/white.png", "flaggers/checkered.png",
                                         "flaggers/halfway.png"};
    for (int k = 0; k < 5; k++)
        m.push_back({FLAGS[k], picture_png_bytes(picture_flag(k))});
    for (int k = 0; k < 5; k++)
        m.push_back({format("flaggers/board%d.png", k), picture_png_bytes(picture_start_board(k))});
    return m;
}

// ---- terrain files ----

// "terrain.hf" with the samples inline, so no PNG encoder decides its bytes.
static int write_heights(const Course &c)
{
    float lo = c.heights[0], hi = c.heights[0];
    for (float h : c.heights)
        lo = h < lo ? h : lo, hi = h > hi ? h : hi;
    std::string header = format("%d %f %f %f\n", c.log2_tiles, c.spacing, lo, hi);
    // quantise against the limits as the loader will read them back
    sscanf(header.c_str(), "%*d %*f %f %f", &s_gen.min_height, &s_gen.max_height);
    float range = s_gen.max_height - s_gen.min_height;
    std::string bytes = header + ":";
    s_gen.samples.resize(c.heights.size());
    for (size_t i = 0; i < c.heights.size(); i++) {
        float v = (c.heights[i] - s_gen.min_height) * 65535.0f / range + 0.5f;
        uint16_t q = (uint16_t)(v < 0 ? 0 : v > 65535 ? 65535 : v);
        s_gen.samples[i] = q;
        bytes.push_back((char)(q & 255));
        bytes.push_back((char)(q >> 8));
    }
    return write_bytes(track_path("terrain.hf"), bytes);
}

// The game's field record over the stored heights, so that the game's own queries and shading
// see exactly what the loader will.
static void fill_terrain(const Course &c)
{
    TerrainField *t = g_terrain;
    size_t n = (size_t)c.samples * c.samples;
    t->log2_tiles = c.log2_tiles;
    t->samples_per_side = c.samples;
    t->spacing = c.spacing;
    t->tile_size = 2 * c.spacing;
    t->world_size = 2 * c.spacing * c.tiles;
    t->min_height = s_gen.min_height;
    t->max_height = s_gen.max_height;
    t->heights = (float *)xmalloc(n * sizeof(float));
    float range = s_gen.max_height - s_gen.min_height;
    for (size_t i = 0; i < n; i++)
        t->heights[i] = s_gen.min_height + (float)s_gen.samples[i] * range / 65535.0f;
    t->shadows = (uint8_t *)xmalloc(n);
    t->tile_map = (uint8_t *)xmalloc((size_t)c.tiles * c.tiles);
    memcpy(t->tile_map, c.tile_map.data(), c.tile_map.size());
    t->tile_count = TILE_TYPES;
    s_gen.terrain = t;
}

// Shadow amount per sample, from how high the ground toward the sun stands over it: none while
// that horizon is SHADOW_SOFTNESS below the sun, full once it is as far above, and between the
// two in proportion to the angle. A hard shadow (lit or not) ends in a sharp line where a bank's
// face turns toward the sun round a corner of the field, and a far bank then shows a straight
// seam from crest to foot; the soft edge spreads that turn over the face.
static void cast_shadows(const Course &c)
{
    const float SHADOW_SOFTNESS = 0.14f; // radians (8 degrees) each side of the sun
    TerrainField *t = s_gen.terrain;
    float horiz = sqrtf(s_gen.sun[0] * s_gen.sun[0] + s_gen.sun[2] * s_gen.sun[2]);
    float step = c.spacing;
    float dx = s_gen.sun[0] / horiz * step, dz = s_gen.sun[2] / horiz * step;
    float sun_angle = atan2f(s_gen.sun[1], horiz);
    // past this rise per ft nothing can reach over a ray that is already above the sun's band
    float top_slope = tanf(fminf(sun_angle + SHADOW_SOFTNESS, 1.5f));
    for (int j = 0; j < c.samples; j++)
        for (int i = 0; i < c.samples; i++) {
            size_t at = (size_t)j * c.samples + i;
            float x = i * c.spacing, z = j * c.spacing, y = t->heights[at] + 0.2f;
            float horizon = -1e9f; // steepest rise per ft toward the sun
            for (float walked = step; walked <= SHADOW_REACH; walked += step) {
                x += dx, z += dz;
                float rise = (terrain_height_at(t, x, z) - y) / walked;
                horizon = rise > horizon ? rise : horizon;
                if (y + walked * top_slope > t->max_height) break;
            }
            float above = atanf(horizon) - sun_angle; // radians the horizon stands over the sun
            float amount = (above + SHADOW_SOFTNESS) / (2 * SHADOW_SOFTNESS);
            amount = amount < 0 ? 0 : amount > 1 ? 1 : amount;
            t->shadows[at] = (uint8_t)(amount * 255);
        }
}

static int write_shading(const Course &c)
{
    cast_shadows(c);
    TerrainLight light = {};
    memcpy(light.sun_vector, s_gen.sun, sizeof light.sun_vector);
    memcpy(light.sun_color, SUN_COLOR, sizeof light.sun_color);
    memcpy(light.ambient, AMBIENT, sizeof light.ambient);
    terrain_compute_shading(s_gen.terrain, &light);
    return terrain_write_shading(s_gen.terrain, track_data_name("shadingx2.ppm").c_str(), 1) &&
           terrain_write_shading(s_gen.terrain, track_data_name("shading.ppm").c_str(), 0) &&
           terrain_write_shadows(s_gen.terrain, track_data_name("shadows.pgm").c_str());
}

static int write_tile_map(const Course &c)
{
    return write_bytes(track_path("tilemap"), std::string(c.tile_map.begin(), c.tile_map.end()));
}

// Dirt grips hard and throws clods; grass is slicker and rolls heavier; the pictures between
// them lie between the two by their share of grass.
static int write_tileinfo(void)
{
    std::string text;
    for (int t = 0; t < 16; t++) {
        int mask = mask_of_type(t);
        float g =
            (float)(((mask >> 3) & 1) + ((mask >> 2) & 1) + ((mask >> 1) & 1) + (mask & 1)) / 4;
        char name[64];
        text += format("texture @%s\n", tile_picture_name(mask, name, sizeof name));
        text += format("friction %.3f 6\n", 1.15f - 0.25f * g);
        text += format("friction %.3f 30\n", 0.95f - 0.2f * g);
        text += format("roll_resist %.2f %.2f 1\n", 4 + 3 * g, 14 + 8 * g);
        if (g < 0.5f)
            text += "roost count=10 r=122 g=90 b=62\n";
        else
            text += "roost count=5 r=96 g=94 b=54\n";
        text += "addtile\n";
    }
    // Types 16 to 19: the other plain pictures of dirt and grass (the same grip as theirs),
    // which the tile map mixes in and the editor's tile painter takes as plain dirt or grass.
    static const struct {
        const char *picture;
        int grass;
    } PLAIN[4] = {{"tiles/dirt-alt1.ppm", 0},
                  {"tiles/grass-alt1.ppm", 1},
                  {"tiles/grass-alt2.ppm", 1},
                  {"tiles/dirt-alt2.ppm", 0}};
    for (const auto &p : PLAIN) {
        float g = (float)p.grass;
        text += format("texture @%s\n", p.picture);
        text += format("friction %.3f 6\n", 1.15f - 0.25f * g);
        text += format("friction %.3f 30\n", 0.95f - 0.2f * g);
        text += format("roll_resist %.2f %.2f 1\n", 4 + 3 * g, 14 + 8 * g);
        text += p.grass ? "roost count=5 r=96 g=94 b=54\n" : "roost count=10 r=122 g=90 b=62\n";
        text += "addtile\n";
    }
    return write_bytes(track_path("tileinfo"), text);
}

static int write_lighting(void)
{
    std::string text;
    text += format("sun_vector [ %.3f %.3f %.3f ]\n", SUN_VECTOR[0], SUN_VECTOR[1], SUN_VECTOR[2]);
    text += format("sun_color [ %.3f %.3f %.3f ]\n", SUN_COLOR[0], SUN_COLOR[1], SUN_COLOR[2]);
    text += format("ambient [ %.3f %.3f %.3f ]\n", AMBIENT[0], AMBIENT[1], AMBIENT[2]);
    text += "global_ambient [ 0.250 0.250 0.280 ]\n";
    text += format("fog [ %.3f %.3f %.3f ] %.4f\n", FOG[0], FOG[1], FOG[2], FOG_DENSITY);
    for (int f = 0; f < 6; f++)
        text += format("%s @%s\n", SKY_KEYS[f], TRACK_SKY_NAMES[f]);
    text += "near_plane 0.25\n";
    text += "far_plane 5000\n";
    text += "dynamic_lighting 1\n"; // normal-mapped ground under "Shaders/Direct"
    text += hud_flare_lighting_lines(s_gen.sun);
    return write_bytes(track_path("lighting"), text);
}

// ---- track objects, through the game's own writers ----

static void objects_begin(void)
{
    grow_array_init(&g_billboard_order, (int)sizeof(int));
    grow_array_init(&g_billboards, (int)sizeof(TrackBillboard));
    grow_array_init(&g_statues, (int)sizeof(TrackStatue));
    grow_array_init(&g_flaggers, (int)sizeof(TrackFlagger));
    g_billboards_first_editable = 0;
    g_statues_first_editable = 0;
}

// The gate and checkpoint numbers at the six decimals hollowmere's "timing_gates" has always
// held: the writer now keeps every digit a float needs, and the learned lines and the races
// are ridden on the course as it was.
static float six_decimals(float v)
{
    char text[64];
    snprintf(text, sizeof text, "%f", (double)v);
    return strtof(text, nullptr);
}

static int write_timing_gates(const Course &c)
{
    g_start_gates.count = 0;
    for (const GatePlace &g : c.gates) {
        int k = g_start_gates.count++;
        g_start_gates.pos[k][0] = g.x;
        g_start_gates.pos[k][1] = 0; // the gate stands on the ground
        g_start_gates.pos[k][2] = g.z;
        g_start_gates.angle[k] = six_decimals(g.angle);
        g_start_gates.statue[k] = -1;
    }
    g_checkpoint_count = (int)c.checkpoints.size();
    g_checkpoints = (TrackCheckpoint *)xmalloc(sizeof(TrackCheckpoint) * c.checkpoints.size());
    for (size_t k = 0; k < c.checkpoints.size(); k++) {
        const CheckpointPlace &p = c.checkpoints[k];
        g_checkpoints[k] =
            TrackCheckpoint{{six_decimals(p.x), six_decimals(p.y), six_decimals(p.z)},
                            {six_decimals(p.dx), six_decimals(p.dy), six_decimals(p.dz)},
                            six_decimals(p.radius),
                            0};
    }
    g_first_lap_gates = (int)c.first_lap.size();
    g_normal_lap_gates = (int)c.normal_lap.size();
    g_first_lap_timed = g_first_lap_gates;
    g_normal_lap_timed = g_normal_lap_gates;
    g_lap_gates = (int *)xmalloc(sizeof(int) * (c.first_lap.size() + c.normal_lap.size()));
    for (size_t k = 0; k < c.first_lap.size(); k++)
        g_lap_gates[k] = c.first_lap[k];
    for (size_t k = 0; k < c.normal_lap.size(); k++)
        g_lap_gates[c.first_lap.size() + k] = c.normal_lap[k];
    return timing_gates_write();
}

static int write_flaggers(const Course &c)
{
    static const char *const BOARD[5] = {"@flaggers/board0.png", "@flaggers/board1.png",
                                         "@flaggers/board2.png", "@flaggers/board3.png",
                                         "@flaggers/board4.png"};
    static const char *const GLOBAL[4] = {"@flaggers/green.png", "@flaggers/halfway.png",
                                          "@flaggers/white.png", "@flaggers/checkered.png"};
    g_start_board.billboard =
        billboard_add(c.board_a[0], c.board_a[1], c.board_a[2], 6, 0.67f, BOARD[0]);
    memcpy(g_start_board.a, c.board_a, sizeof g_start_board.a);
    memcpy(g_start_board.b, c.board_b, sizeof g_start_board.b);
    g_start_board.move_time = 1.5f;
    for (int k = 0; k < 5; k++)
        g_start_board.names[k] = string_intern(BOARD[k]);
    g_global_flagger.billboard = billboard_add(c.global_flagger[0], c.global_flagger[1],
                                               c.global_flagger[2], 7, 1, GLOBAL[0]);
    for (int k = 0; k < 4; k++)
        g_global_flagger.names[k] = string_intern(GLOBAL[k]);
    for (const FlaggerPlace &p : c.flaggers) {
        TrackFlagger f = {};
        f.billboard = billboard_add(p.x, 0, p.z, 7, 1, "@flaggers/green.png");
        f.checkpoints[0] = p.checkpoint;
        f.checkpoints[1] = f.checkpoints[2] = f.checkpoints[3] = -1;
        f.name = string_intern("@flaggers/green.png");
        f.yellow_name = string_intern("@flaggers/yellow.png");
        grow_array_append(&g_flaggers, &f);
    }
    return flaggers_write();
}

static int write_objects(const Course &c)
{
    objects_begin();
    if (!write_timing_gates(c) || !write_flaggers(c)) return 0;
    g_billboards_first_editable = g_billboards.count;
    for (const BillboardPlace &b : c.billboards)
        billboard_add(b.x, b.y_offset, b.z, b.size, b.width, b.name.c_str());
    for (const StatuePlace &p : statues_place(c))
        statue_add(p.x, 0, p.z, p.heading, p.model, p.texture, p.shape);
    return billboards_write() && statues_write();
}

// The overview map: world x to the right, world z downwards, one pixel per tile; the course
// in light dirt, lit by the shading so its jumps show, on dark grass.
static int write_map(const Course &c)
{
    int w = c.tiles;
    std::vector<uint8_t> rgb((size_t)w * w * 3);
    for (int b = 0; b < w; b++)
        for (int a = 0; a < w; a++) {
            int type = c.tile_map[(size_t)b * w + a];
            size_t centre = ((size_t)(2 * b + 1) * c.samples + 2 * a + 1) * 3;
            float light = s_gen.terrain->shading[centre + 1] / 128.0f;
            float base[3] = {52, 84, 44};
            bool dirt = type == 0 || type == TILE_DIRT_ALT1 || type == TILE_DIRT_ALT2;
            bool grass = type == 1 || type == TILE_GRASS_ALT1 || type == TILE_GRASS_ALT2;
            if (dirt)
                base[0] = 214, base[1] = 184, base[2] = 140;
            else if (!grass)
                base[0] = 150, base[1] = 140, base[2] = 98;
            // memory rows run bottom-up for this writer: the map's top row is z = 0
            uint8_t *px = &rgb[((size_t)(w - 1 - b) * w + a) * 3];
            for (int k = 0; k < 3; k++) {
                float v = base[k] * (0.55f + 0.45f * light);
                px[k] = (uint8_t)(v > 255 ? 255 : v);
            }
        }
    return image_write_png_rgb(track_data_name("map.png").c_str(), rgb.data(), w, w);
}

static int write_track(void)
{
    Course course;
    course_build(&course);
    if (!make_folder(s_gen.folder + TRACK_FOLDER)) return 0;
    g_track_folder = TRACK_FOLDER;
    return write_heights(course) && (fill_terrain(course), 1) && write_tile_map(course) &&
           write_tileinfo() && write_lighting() && write_shading(course) && write_objects(course) &&
           write_map(course) && (decals_lay(course, s_gen.terrain), 1) &&
           terrain_write_decals(s_gen.terrain, (std::string("@") + TRACK_FOLDER).c_str()) &&
           edinfo_write(course, s_gen.terrain) &&
           write_bytes(track_path("desc"), std::string(TRACK_LONG_NAME) + "\n");
}

static void normalise(const float v[3], float out[3])
{
    float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; k++)
        out[k] = v[k] / len;
}

int main(int argc, char **argv)
{
    if (argc != 2 || !argv[1][0]) {
        fprintf(stderr, "usage: mkdata FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    if (folder.back() != '/') folder += "/";
    if (!make_folder(folder)) return 1;
    s_gen.folder = folder;
    // every "@" name the game's writers use goes into the output folder
    g_search_folders[0] = files_path_join(folder.c_str(), "");
    g_search_folders[1] = nullptr;
    g_search_folder_count = 1;

    normalise(SUN_VECTOR, s_gen.sun);
    normalise(ARCHIVE_SUN_VECTOR, s_gen.archive_sun);

    if (!write_bytes(folder + "zzzz.saf", saf_bytes(shared_members()))) return 1;
    std::vector<Member> models;
    for (ModelFile &f : models_build())
        models.push_back({f.name, f.bytes});
    if (!write_bytes(folder + "models.saf", saf_bytes(models))) return 1;
    std::vector<ArchiveFile> fonts;
    if (!fonts_build(&fonts)) return 1;
    std::vector<Member> font_members;
    for (ArchiveFile &f : fonts)
        font_members.push_back({f.name, f.bytes});
    if (!write_bytes(folder + "fonts.saf", saf_bytes(font_members))) return 1;
    std::vector<Member> sound_members;
    for (ArchiveFile &f : sounds_build())
        sound_members.push_back({f.name, f.bytes});
    if (!write_bytes(folder + "sounds.saf", saf_bytes(sound_members))) return 1;
    std::vector<Member> sky;
    for (int f = 0; f < 6; f++)
        sky.push_back(
            {TRACK_SKY_NAMES[f], picture_pnm_bytes(picture_sky(f, s_gen.sun, TRACK_SKY_SIZE))});
    art_add(sky);
    static const char *const TILE_VARIANTS[3] = {"tiles/dirt-alt2.ppm", "tiles/grass-alt1.ppm",
                                                 "tiles/grass-alt2.ppm"};
    for (int k = 0; k < 3; k++)
        art_add({{TILE_VARIANTS[k], picture_pnm_bytes(picture_tile_variant(k))}});
    static const char *const PLANTS[3] = {"billboards/hollowmere_pine.png",
                                          "billboards/hollowmere_oak.png",
                                          "billboards/hollowmere_bush.png"};
    for (int k = 0; k < 3; k++)
        art_add({{PLANTS[k], picture_png_bytes(picture_plant(k))}});
    art_add(decal_pictures_build());
    art_add(hud_pictures_build());
    if (!write_bytes(folder + "art.saf", art_archive_bytes())) return 1;
    if (!write_track()) return 1;
    if (!write_bytes("@series/hollowmere.series", series_text())) return 1;
    return 0;
}
