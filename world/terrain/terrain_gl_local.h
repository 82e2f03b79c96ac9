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
