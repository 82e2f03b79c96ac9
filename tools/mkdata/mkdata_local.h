// mkdata_local.h -- records and helpers shared by the game-data generator's files
//
// Everything here is deterministic: no clock, no library random numbers, and the bytes of the
// shared archive depend only on integer and IEEE basic arithmetic (+ - * / sqrt), so the same
// archive (and so the same digest) comes out on every machine.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// ---- pictures (mkdata_pictures.cpp) ----

// A picture with rows in file order (row 0 first), depth 1, 3 or 4 bytes a pixel.
struct Picture {
    int width = 0;
    int height = 0;
    int depth = 3;
    std::vector<uint8_t> pixels;
};

Picture picture_new(int width, int height, int depth);
// Binary PPM (P6) or PGM (P5) bytes of an RGB or grey picture.
std::string picture_pnm_bytes(const Picture &picture);
// PNG bytes (RGB or RGBA, 8 bits) with stored deflate blocks: the bytes do not depend on the
// zlib version, only on the pixels.
std::string picture_png_bytes(const Picture &picture);

enum { TILE_PICTURE_SIZE = 128 };
// The ground picture of tile mask m (0..15, bit 8 = corner at lower x and lower z, 4 = higher x
// and lower z, 2 = lower x and higher z, 1 = higher x and higher z; a set bit shows grass, a clear
// one dirt). Row 0 is the lower z edge, column 0 the lower x edge; the inner 7/8 is one period.
Picture picture_tile(int mask);
Picture picture_tile_dirt_alt(void); // "tiles/dirt-alt1.ppm"
// The other plain pictures the tile map mixes in so no one tile repeats across the ground:
// 0 "tiles/dirt-alt2.ppm", 1 "tiles/grass-alt1.ppm", 2 "tiles/grass-alt2.ppm"; each meets the
// first picture of its material seamlessly at the tile's edges.
Picture picture_tile_variant(int variant);
// Tile types after dirt (0), grass (1) and the 14 transitions (2..15), in "tileinfo" order.
enum { TILE_DIRT_ALT1 = 16, TILE_GRASS_ALT1, TILE_GRASS_ALT2, TILE_DIRT_ALT2, TILE_TYPES };
// Sky box face 0..4 (n, e, s, w, up) and, for face 5, the environment picture, looking toward the
// sun direction given (unit vector); size pixels square (a multiple of 128).
Picture picture_sky(int face, const float sun[3], int size = 128);
Picture picture_roost(void);
Picture picture_tree(int kind);
// Kind 0 a pine, 1 a leafy tree, 2 a bush, at close-up size, straight alpha with the colour bled
// into the clear pixels; the foot at the bottom middle.
Picture picture_plant(int kind);
Picture picture_flag(int kind);
Picture picture_start_board(int state);

// ---- fonts (mkdata_fonts.cpp) ----

struct ArchiveFile {
    std::string name; // data name without the "@"
    std::string bytes;
};
// The three bitmap fonts and "colors/white.png" for "fonts.saf"; false (with a message on
// stderr) when FreeType or the DejaVu font cannot be had.
bool fonts_build(std::vector<ArchiveFile> *out);

// ---- archives (mkdata_art.cpp) ----

// A ".saf" archive: header lines "size name", a "-" line, then the members back to back.
std::string saf_bytes(const std::vector<ArchiveFile> &members);
// Adds members to "art.saf" (art tuned by eye, from any generator file).
void art_add(const std::vector<ArchiveFile> &members);
// The bytes of "art.saf": every member added, in name order.
std::string art_archive_bytes(void);

// ---- HUD, title and lens flares (mkdata_hud.cpp) ----

// "tach.png", "shifter.png", "pitboard.png", "title.ppm" and "flares/*.png" for "art.saf".
std::vector<ArchiveFile> hud_pictures_build(void);
// The "flare_element" lines and the "flare_vector" along the sun for the "lighting" file.
std::string hud_flare_lighting_lines(const float sun[3]);

// ---- shapes (mkdata_shapes.cpp) ----

struct ShapeFile {
    const char *name; // data name without the "@"
    std::string text;
};
// The collision shapes of every bike part and of the starting gate.
std::vector<ShapeFile> shapes_build(void);

// ---- the course (mkdata_course.cpp) ----

struct GatePlace {
    float x, z, angle; // angle as the gate reader takes it (radians)
};
struct CheckpointPlace {
    float radius;
    float x, y, z;
    float dx, dy, dz;
};
struct BillboardPlace {
    float x, y_offset, z, size, width;
    std::string name;
};
// A place on the course that ground decals mark: a landing or the exit of a berm.
enum { MARK_LANDING, MARK_BERM_EXIT };
struct MarkPlace {
    float x, z;   // ft, on the centre line
    float tx, tz; // unit direction of travel
    float half;   // half width of the course there, ft
    int kind;
};

struct FlaggerPlace {
    float x, z;
    int checkpoint; // the checkpoint whose yellow flag it shows
};

struct Course {
    int log2_tiles = 9;
    float spacing = 2.0f;          // ft between samples
    int samples = 0;               // per side
    int tiles = 0;                 // per side
    std::vector<float> heights;    // samples * samples, row by row (z)
    std::vector<uint8_t> tile_map; // tiles * tiles
    std::vector<uint8_t> dirt;     // per sample: 1 on the riding surface (for the map)
    std::vector<GatePlace> gates;
    std::vector<CheckpointPlace> checkpoints;
    std::vector<int> first_lap, normal_lap; // checkpoint indices (+100000 untimed)
    std::vector<BillboardPlace> billboards;
    std::vector<FlaggerPlace> flaggers;
    float board_a[3], board_b[3]; // start board path (y above the ground)
    float global_flagger[3];
    std::vector<MarkPlace> marks;               // landings, then berm exits, in lap order
    float gate_x = 0, gate_z0 = 0, gate_z1 = 0; // the gate row: x and its extent in z
};

// A point of a course centre line, every 2 ft: position, unit tangent, ft along the line,
// signed curvature (1/ft), half width and the riding surface's height (ft).
struct CentrePoint {
    float x, z, tx, tz, s, curve, half, height;
};
// A jump of the lap: where its take-off starts and its lip is, and where a rider should land
// (ft along the lap, wrapping); for rollers, the stretch they cover (lip_s to land_s).
struct CourseJump {
    float start_s, lip_s, land_s;
    int rollers;
};
struct CourseLines {
    std::vector<CentrePoint> lap, start; // the lap is closed, the start straight joins it
    std::vector<CourseJump> jumps;
    float lap_length;
};

// Builds the whole course: heights, tile map, gates, checkpoints and scenery.
void course_build(Course *course);
// The tile type of a tile mask (the order of "tileinfo").
int course_tile_type(int mask);
float course_height_at(const Course &course, float x, float z);
// The centre lines of the course last built (the racing-line rides follow them).
void course_centre_lines(CourseLines *out);

// ---- ground decals (mkdata_decals.cpp) ----

// The decal pictures with their "_tnorm" and "_tspec" maps, for "art.saf".
std::vector<ArchiveFile> decal_pictures_build(void);
// Appends the course's decals to the field's decal list (made when missing), in file order.
void decals_lay(const Course &course, struct TerrainField *terrain);

// ---- editor gradients (mkdata_edinfo.cpp) ----

// Writes the track's "edinfo": a jump's profile and a berm's cross profile from the ground.
int edinfo_write(const Course &course, struct TerrainField *terrain);

// ---- small deterministic helpers (mkdata_pictures.cpp) ----

uint32_t mk_hash(uint32_t a, uint32_t b, uint32_t c);
// Value noise with period `period` lattice cells over the unit square, in 0..1.
float mk_noise_periodic(float u, float v, int period, uint32_t seed);
// The same, not periodic, on a lattice of unit cells.
float mk_noise(float x, float z, uint32_t seed);
float mk_smoothstep(float e0, float e1, float x);

// ---- points series (mkdata_series.cpp) ----

// The text of "series/hollowmere.series".
std::string series_text(void);

// ---- engine sounds (mkdata_sounds.cpp) ----

// The class ".braap" files, the two "SOUNDTABLE" files and their cells for "sounds.saf".
std::vector<ArchiveFile> sounds_build(void);
