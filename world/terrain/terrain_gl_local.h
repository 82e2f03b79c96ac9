// terrain_gl_local.h -- helpers shared by the terrain's OpenGL files
#pragma once

#define GL_GLEXT_PROTOTYPES 1 // glMultiDrawArrays (1.4) is core on every driver we run on
#include <GL/gl.h>
#include <GL/glext.h>

#include "foundation/gl/gl.h"
#include "foundation/image/image.h"
#include "foundation/texture/texture.h"
#include "world/terrain/terrain_local.h"

// GL state a load-time helper changes and puts back.
struct TerrainGlState {
    GLint unpack_alignment;
    GLint texture; // binding of unit 0's 2D target
};

TerrainGlState terrain_gl_save_state(void);
void terrain_gl_restore_state(const TerrainGlState *state);

// Bytes of a square RGB texture of edge `size`, with its chain when `chain`.
unsigned long terrain_gl_texture_bytes(int size, int chain);

// Sets the filters and wrap of the bound ground texture for the record's mode.
void terrain_gl_ground_filters(const TerrainField *terrain);

// The texture level (0..5 a ring, 6 a block) and texture ids node (L, a, b) is drawn with.
struct TerrainNodeTexture {
    int level;
    int colour, normal, specular;
};
TerrainNodeTexture terrain_node_texture(const TerrainField *terrain, int level, int a, int b);

// ---- ground-texture rendering (terrain_ground.cpp, terrain_soft.cpp) ----

// Sets up rendering into `target` for tiles tx..tx+tiles-1 x tz..: modes 2 and 3 bind the
// target (mode 3) and the square's projection and clear it, 1 when the passes may draw; mode 1
// composes and uploads the whole texture itself and returns 0.
int terrain_begin_texture_render(TerrainField *terrain, int tx, int tz, int tiles, int target);
void terrain_render_colour_pass(TerrainField *terrain, int tx, int tz, int tiles);
void terrain_render_normal_pass(TerrainField *terrain, int tx, int tz, int tiles);
void terrain_render_specular_pass(TerrainField *terrain, int tx, int tz, int tiles);
// Decal quads of kind 0 colour, 1 normal, 2 specular over the region, ascending index order.
void terrain_draw_decal_quads(TerrainField *terrain, int tx, int tz, int tiles, int kind);
// Binds the low-detail texture of the region starting at sample (sx, sz), `samples` wide, and
// sets the texture matrix so that square coordinates -1..1 reach the region's texels.
void terrain_shading_texture_matrix(TerrainField *terrain, int sx, int sz, int samples);
// Mode 1: composes the region in the scratch buffer and uploads it into `target`.
void terrain_compose_software(TerrainField *terrain, int tx, int tz, int tiles, int target);
