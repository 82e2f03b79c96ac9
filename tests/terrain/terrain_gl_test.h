// terrain_gl_test.h -- fixtures of the terrain's drawing tests: a GL context and flat pictures
//
// Tile and decal pictures are flat colours chosen by name ("...t3.png" is colour 3 of
// FLAT_COLOURS), handed to the terrain through its texture and image hooks, so the tests know
// every texel without files of pictures.
#pragma once

#include "tests/common/gl_test_context.h"
#include "tests/terrain/terrain_test.h"
#include "foundation/gl/gl.h"
#include "foundation/image/image.h"
#include "world/terrain/terrain_local.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <map>

static const uint8_t FLAT_COLOURS[8][4] = {
    {200, 40, 40, 255}, {40, 200, 40, 255},   {40, 40, 200, 255}, {220, 200, 60, 255},
    {120, 80, 40, 255}, {250, 250, 250, 255}, {10, 10, 10, 255},  {90, 160, 200, 255},
};
enum { FLAT_PICTURE_SIZE = 64 };

// Colour index of a flat picture name: the digit before the extension; -1 for "missing".
inline int flat_colour_of(const char *name)
{
    if (strstr(name, "missing")) return -1;
    const char *dot = strrchr(name, '.');
    if (!dot || dot == name || dot[-1] < '0' || dot[-1] > '9') return 0;
    return (dot[-1] - '0') % 8;
}

// An RGBA block with its chain, every texel the colour.
inline uint8_t *flat_block(int colour, int *w, int *h)
{
    *w = *h = FLAT_PICTURE_SIZE;
    size_t bytes = image_chain_bytes(*w, *h, 4);
    uint8_t *p = (uint8_t *)malloc(bytes);
    for (size_t k = 0; k + 4 <= bytes; k += 4)
        memcpy(p + k, FLAT_COLOURS[colour], 4);
    return p;
}

// The pictures handed out this run, freed at the end of each test.
struct FlatCache {
    std::map<std::string, int> textures;
    std::map<std::string, uint8_t *> images;
    void clear()
    {
        for (auto &kv : textures) {
            GLuint id = (GLuint)kv.second;
            glDeleteTextures(1, &id);
        }
        for (auto &kv : images)
            free(kv.second);
        textures.clear();
        images.clear();
    }
};
inline FlatCache &flat_cache()
{
    static FlatCache c;
    return c;
}

inline int flat_texture_load(const char *name)
{
    int colour = flat_colour_of(name);
    if (colour < 0) return 0;
    auto it = flat_cache().textures.find(name);
    if (it != flat_cache().textures.end()) return it->second;
    int w, h;
    uint8_t *p = flat_block(colour, &w, &h);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    size_t at = 0;
    for (int level = 0, s = w;; level++, s /= 2) {
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, s, s, 0, GL_RGBA, GL_UNSIGNED_BYTE, p + at);
        at += (size_t)s * s * 4;
        if (s == 1) break;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    free(p);
    flat_cache().textures[name] = (int)id;
    return (int)id;
}

inline int flat_image_load(const char *name, uint8_t **pixels, int *w, int *h)
{
    int colour = flat_colour_of(name);
    if (colour < 0) return 0;
    auto it = flat_cache().images.find(name);
    if (it == flat_cache().images.end())
        it = flat_cache().images.emplace(name, flat_block(colour, w, h)).first;
    *pixels = it->second;
    *w = *h = FLAT_PICTURE_SIZE;
    return 1;
}

// A track folder and the one GL context: the drawing hooks installed as start-up does, the
// pictures flat.
class TerrainGl : public TerrainFolder
{
  protected:
    vltest::GlContext *gl = nullptr;
    int saved_size = 0, saved_skip = 0, saved_mipmaps = 0, saved_shaders = 0;

    void SetUp() override
    {
        TerrainFolder::SetUp();
        gl = vltest::gl_test_context();
        if (!gl) GTEST_SKIP() << "no OpenGL context";
        static bool caps = (gl_detect_caps(), true);
        (void)caps;
        terrain_install();
        g_terrain_hooks.texture_load = flat_texture_load;
        g_terrain_hooks.image_load = flat_image_load;
        saved_size = g_ground_texture_size;
        saved_skip = g_ground_texture_skip;
        saved_mipmaps = g_ground_mipmaps;
        saved_shaders = g_terrain_shaders;
    }
    void TearDown() override
    {
        terrain_free(g_terrain);
        g_ground_texture_size = saved_size;
        g_ground_texture_skip = saved_skip;
        g_ground_mipmaps = saved_mipmaps;
        g_terrain_shaders = saved_shaders;
        g_no_vertex_arrays = 0;
        g_terrain_fan_observer = nullptr;
        if (gl) flat_cache().clear();
        TerrainFolder::TearDown();
    }

    // A track of n with the heights f(i, j) in 0..65535, `tiles` flat tile types laid as
    // tile_of(a, b).
    template <class F, class T>
    void write_field(int n, F height, int tiles, T tile_of, uint8_t shading = 128)
    {
        int samples = (2 << n) + 1, w = 1 << n;
        std::vector<uint16_t> v((size_t)samples * samples);
        for (int j = 0; j < samples; j++)
            for (int i = 0; i < samples; i++)
                v[(size_t)j * samples + i] = (uint16_t)height(i, j);
        write_track(n, v, tiles);
        write("shadingx2.ppm", pnm(samples, samples, 3, shading));
        std::string map((size_t)w * w, '\0');
        for (int b = 0; b < w; b++)
            for (int a = 0; a < w; a++)
                map[(size_t)b * w + a] = (char)tile_of(a, b);
        write("tilemap", map);
    }

    static void look_down(TerrainField *t, float x, float y, float z)
    {
        t->camera_pos[0] = x, t->camera_pos[1] = y, t->camera_pos[2] = z;
        t->view_dir[0] = 0, t->view_dir[1] = -1, t->view_dir[2] = 0;
    }
};
