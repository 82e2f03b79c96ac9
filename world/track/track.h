// track.h -- the loaded track: lighting, timing gates, billboards, statues, flaggers, digest
//
// One track is loaded at a time (track_load) and released whole (track_free). The object lists
// live in static records for the whole run; their contents live as long as the track. The
// first 2000 billboards are the thrown-dirt particles' and the start-gate statues come first in
// g_statues: the editable objects start at g_billboards_first_editable and
// g_statues_first_editable.
//
// World code may not call the bike, race, drawing or editor code, so what a track needs from
// those (textures, models, collision shapes, the statue grid, terrain orientation, the loading
// screen, the editor, the racing-line slots) is reached through g_track_hooks, which their
// owners fill at start-up. Every hook may be null: a track then loads, is read and written and
// digested without a window, its objects simply having no textures, models or shapes.
#pragma once

#include <stdint.h>

#include "platform/vokl.h"
#include "world/terrain/terrain.h"

struct ModelMesh;
struct CollisionShape;

enum {
    TRACK_MAX_START_GATES = 160,
    TRACK_MAX_CHECKPOINTS = 256,
    TRACK_MAX_LAP_ENTRIES = 256, // per lap list
    LAP_GATE_UNTIMED = 100000,   // added to a checkpoint index: passed but not timed
    LINE_SLOTS_PER_SEGMENT = 45,
    TRACK_DYNAMIC_BILLBOARDS = 2000, // billboards 0..1999 belong to the thrown-dirt particles
    TRACK_NAME_MAX = 1024,           // bytes of a name in a track file, NUL included
    TRACK_DESC_MAX = 255,            // bytes of "desc" read for the long name
    STATUE_GRID_SIDE = 8,
    LENS_FLARE_ELEMENTS = 8,
};

// A heading of this or more marks a statue that stands upright, not turned to the ground.
inline constexpr float TRACK_UPRIGHT_HEADING = 3.25f;

// ---- hooks into later subsystems ----

struct TrackHooks {
    // Texture cache: the id of the named texture (loading it), 0 when it cannot be loaded.
    int (*texture_load)(const char *name);
    // Texture cache: bytes of texture memory in use (for the log only).
    unsigned long (*texture_memory)(void);
    // Shader programs are in use: statues then look for normal and specular maps.
    int (*shaders_in_use)(void);
    // Model cache: the named model, null when it cannot be loaded. Owned by the cache.
    ModelMesh *(*model_load)(const char *name);
    // Shape cache: a new own copy of the named shape, null when missing; freed with free().
    CollisionShape *(*shape_instance_new)(const char *name);
    // Race world: the rotation (row by row) of an object standing at (x, z) with the heading
    // in radians. Null: the identity.
    void (*orient_on_terrain)(float out[9], float x, float z, float heading);
    // Race world: refile every statue into g_statue_grid (index order).
    void (*statue_grid_rebuild)(void);
    // Loading screen: begins a frame, draws the text, ends it; 0 when no frame could be begun.
    int (*loading_screen)(const char *text);
    // Editor: set up / shut down its state for the loaded track (installed only with the editor).
    void (*editor_track_init)(void);
    void (*editor_track_shutdown)(void);
    // Racing lines: allocate (all empty) / release the line slots and best sequences for this
    // many segments, and reset the line serial number.
    void (*line_slots_alloc)(int segments);
    void (*line_slots_free)(void);
    // Drawing: apply g_fog_density and g_fog_color to the renderer's fog.
    void (*fog_apply)(void);
};
extern TrackHooks g_track_hooks;

// ---- the track folder ----

// Folder names of the known tracks and, parallel, their long names (track_desc_read or the
// folder name), g_track_count of each; filled by the front end's track scan.
extern const char **g_track_folders;
extern const char **g_track_long_names;
extern int g_track_count;

// The display name of the loaded track (interned), null when none is loaded.
extern const char *g_track_long_name;

// The "Terrain Rendering Method" setting: 0 Software, 1 Hardware/Copy, 2 Hardware/Direct,
// 3 Shaders/Copy, 4 Shaders/Direct.
extern int g_terrain_render_method;

// Texture id of the track's "map.png", 0 when missing.
extern int g_track_map_texture;

// RIPEMD-160 of the files that decide how a race on the loaded track runs.
extern uint8_t g_track_hash[20];

// ---- lighting ----

struct TrackLighting {
    float sun_vector[3]; // towards the sun, unit length after a read
    float sun_color[3];
    float ambient[3];
    float global_ambient[3];
    float near_plane;     // ft, 1/1024 .. 0.875
    float far_plane;      // ft, near_plane .. 1048576
    int dynamic_lighting; // 0 or 1
};
extern TrackLighting g_lighting;

enum { SKY_N, SKY_E, SKY_S, SKY_W, SKY_U, SKY_ENV, SKY_TEXTURES };
extern int g_sky_textures[SKY_TEXTURES]; // texture ids, 0 = none

extern float g_fog_color[4]; // r, g, b, a; kept from track to track
extern float g_fog_density;  // fog is drawn while above 0

struct LensFlare {
    float point[3]; // a point, or a direction when is_direction
    int draw_state[2];
    float offsets[LENS_FLARE_ELEMENTS][2];
    float colours[LENS_FLARE_ELEMENTS][3];
    float sizes[LENS_FLARE_ELEMENTS];
    int textures[LENS_FLARE_ELEMENTS];
    int element_count;
    int is_direction;
    int draw_state2;
};
extern GrowArray g_lens_flares; // LensFlare

// Reads the "lighting" file at path into g_lighting, the sky, the flares and the fog (see the
// defaults in track_lighting.cpp). A missing file leaves the defaults, no sky and no fog.
void lighting_read(const char *path);

// ---- timing gates and the lap layout ----

struct TrackCheckpoint {
    float pos[3];
    float dir[3];    // the way riders cross it
    float radius;    // ft
    int yellow_flag; // recomputed every frame by the drawing
};
extern TrackCheckpoint *g_checkpoints; // malloc'd, null without timing gates
extern int g_checkpoint_count;         // 0 = no timing gates

// First-lap entries, then normal-lap entries: checkpoint indices, + LAP_GATE_UNTIMED when the
// gate is passed but not timed. Null without timing gates.
extern int *g_lap_gates;
extern int g_first_lap_gates, g_normal_lap_gates; // entries of each list
extern int g_first_lap_timed, g_normal_lap_timed; // timed entries of each list

struct TrackStartGates {
    float pos[TRACK_MAX_START_GATES][3];
    float angle[TRACK_MAX_START_GATES]; // radians, -pi .. pi
    int statue[TRACK_MAX_START_GATES];  // its statue in g_statues, -1 when it could not be added
    int count;
};
extern TrackStartGates g_start_gates;

// Reads "timing_gates" at path: start gates (adding their statues), checkpoints and the lap
// lists. Timing gates exist only with a checkpoint and a timed entry in both lists; otherwise
// the track has none (its start gates stay). A missing file leaves no gates.
void timing_gates_read(const char *path);

// Writes "@" + g_track_folder + "/timing_gates". 1 on success; 0 after a message, the old file
// then being whole.
int timing_gates_write(void);
// The same into any folder given as a data name or a path prefix ("@tracks/x", "/tmp/x").
int timing_gates_write_to(const char *folder);

// ---- billboards ----

struct TrackBillboard {
    float x, y, z; // y = terrain height at (x, z) + y_offset
    float size;
    float y_offset; // ft above the ground
    float width;
    float sort_key; // set by the drawing
    int texture;    // texture id, 0 = none (hidden)
    uint8_t r, g, b;
    uint8_t a;        // 255; the thrown dirt uses it as alpha
    const char *name; // texture name without the colour prefix (interned), null for none
};
extern GrowArray g_billboards;      // TrackBillboard
extern GrowArray g_billboard_order; // int, two per billboard, for the draw-order pass
extern int g_billboards_first_editable;

// Appends a billboard; name may be null and may begin with a colour prefix "#rrggbb#".
// Returns its index, or -1 (lists unchanged) when a list cannot grow.
int billboard_add(float x, float y_offset, float z, float size, float width, const char *name);

// Reads "billboards" at path (records until one does not match).
void billboards_read(const char *path);

// Writes "billboards" of the track folder from g_billboards_first_editable on; billboards
// without a name are left out. 1 on success; 0 after a message.
int billboards_write(void);
int billboards_write_to(const char *folder); // as timing_gates_write_to

// ---- statues ----

struct TrackStatue {
    ModelMesh *model;      // from the model cache, null for none
    CollisionShape *shape; // own copy (freed with the track), null for none
    int texture;
    int normal_map;
    int specular_map;
    float x, y, z; // y = terrain height + y_offset
    float y_offset;
    float heading;        // radians; TRACK_UPRIGHT_HEADING or more: upright
    float orientation[9]; // row by row
    float facing;         // 0 below TRACK_UPRIGHT_HEADING, else 2^heading
    int last_hit_tick;
    // The names as read (interned), null for none: kept so that a save writes back what a
    // failed load could not show.
    const char *model_name;
    const char *texture_name;
    const char *shape_name;
};
extern GrowArray g_statues; // TrackStatue
extern int g_statues_first_editable;

// The statue grid's 8 x 8 cell lists (int statue indices, row = z cell, column = x cell),
// created and freed with the track, filled by the race world.
extern GrowArray g_statue_grid[STATUE_GRID_SIDE * STATUE_GRID_SIDE];

// Appends a statue; every name may be null. Returns its index, or -1 (list unchanged, nothing
// kept) when the list cannot grow.
int statue_add(float x, float y_offset, float z, float heading, const char *model_name,
               const char *texture_name, const char *shape_name);

// After the statue or the ground moved: y from the terrain, orientation from the heading.
void statue_reseat(TrackStatue *statue);

// Reads "statues" at path (records until one does not match; "null" names none).
void statues_read(const char *path);

// Writes "statues" of the track folder from g_statues_first_editable on. 1 on success; 0 after
// a message.
int statues_write(void);
int statues_write_to(const char *folder); // as timing_gates_write_to

// When name ends with old_ending, the texture named with that ending replaced by new_ending
// (through the texture hook); otherwise, or when it does not load, 0.
int texture_load_suffixed(const char *name, const char *old_ending, const char *new_ending);

// ---- flaggers and the start board ----

struct TrackFlagger {
    int billboard;           // index in g_billboards
    int texture;             // normal
    int yellow_texture;      // shown while one of its checkpoints has a yellow flag
    int checkpoints[4];      // -1 = none
    const char *name;        // as read (interned)
    const char *yellow_name; // as read (interned)
};
extern GrowArray g_flaggers; // TrackFlagger

struct TrackStartBoard {
    int billboard; // -1 = none
    int textures[5];
    float a[3], b[3];     // the board moves from A to B; y above the ground
    float move_time;      // s
    const char *names[5]; // as read (interned), null when not read
};
extern TrackStartBoard g_start_board;

struct TrackGlobalFlagger {
    int billboard;   // -1 = none
    int textures[4]; // normal, halfway, white, checkered
    const char *names[4];
};
extern TrackGlobalFlagger g_global_flagger;

// Reads "flaggers" at path: the start board, the global flagger, then the flaggers; each step
// only when the previous one was read in full.
void flaggers_read(const char *path);

// Writes "flaggers" of the track folder from the start board, the global flagger and the
// flaggers, as far as they exist. 1 on success; 0 after a message.
int flaggers_write(void);
int flaggers_write_to(const char *folder); // as timing_gates_write_to

// ---- loading ----

// The track folder to load is g_track_folder (world/terrain/terrain.h).

// Loads the track named by g_track_folder. 1 on success. 0 when the terrain fails: then
// nothing of the track is left loaded and g_track_folder and g_track_long_name are null.
int track_load(void);

// Releases the loaded track: lists emptied to capacity 0, shapes freed, terrain released.
// Safe when nothing is loaded.
void track_free(void);

// The long name of a track folder: the first line of its "desc" (up to a CR, LF, NUL or the
// end, at most TRACK_DESC_MAX bytes) into out (size bytes, NUL-terminated). 0 when "desc"
// cannot be opened (out is then empty).
int track_desc_read(const char *folder, char *out, int size);
