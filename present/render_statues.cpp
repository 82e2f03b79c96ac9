// render_statues.cpp -- the track's statues: a lit pass with their maps, then the reflections
#include "foundation/gl/gl.h"
#include "foundation/util.h"
#include "foundation/model/model.h"
#include "present/render.h"
#include "world/track/track.h"

#include <math.h>

// Texture units as the passes left them, so each map is rebound only when it changes.
struct StatueUnits {
    // A value of 0 means no map is bound, and for units 1 and 2 also that GL_TEXTURE_2D is
    // disabled there. Both passes share one record, so it must stay true to the GL state between
    // them.
    unsigned colour, normal, specular;
};

// *current has to be the record for this same unit, since a match skips the GL calls. Texturing is
// switched when the unit goes between empty and bound, not when one map replaces another. Unit 0
// is made active again at the end because the colour texture is bound without selecting a unit
// first.
static void bind_unit(int unit, unsigned *current, unsigned texture)
{
    if (*current == texture) return;
    qglActiveTextureARB(GL_TEXTURE0_ARB + unit);
    if (texture && !*current) glEnable(GL_TEXTURE_2D);
    if (!texture && *current) glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    qglActiveTextureARB(GL_TEXTURE0_ARB);
    *current = texture;
    g_stat_texture_changes++;
}

// The program for the maps bound: specular, normal, or plain lit.
static void lit_program(const StatueUnits *u)
{
    // The specular map decides first: a statue with both maps gets program 5, one with just a
    // normal map 3, one with neither 1.
    gl_use_program(u->specular ? 5 : u->normal ? 3 : 1);
}

// Turns about the vertical axis alone, so the statue stays upright. The result is written into the
// statue and is kept for later passes and frames. With the camera straight along +x, x = 1 and z =
// 0, so the third axis becomes (1, 0, 0) and right becomes (0, 0, -1).
static void face_camera(TrackStatue *s, const float camera[3])
{
    float dx = camera[0] - s->x, dz = camera[2] - s->z;
    float len = sqrtf(dx * dx + dz * dz);
    if (!(len > 0)) return; // straight above: keep the old rotation, never a NaN one
    float x = dx / len, z = dz / len;
    // columns right = (z, 0, -x), up = (0, 1, 0), third = (x, 0, z); stored row by row
    float m[9] = {z, 0, x, 0, 1, 0, -x, 0, z};
    for (int k = 0; k < 9; k++)
        s->orientation[k] = m[k];
}

void render_statue(TrackStatue *s, const float camera[3], int reflective)
{
    float dx = s->x - camera[0], dy = s->y - camera[1], dz = s->z - camera[2];
    float dist = sqrtf(dx * dx + dy * dy + dz * dz);
    double detail = g_render_settings.model_detail->value;
    // At detail 10 or less the draw distance is 20 * detail^2 ft: 2000 ft at 10, 500 ft at 5.
    // Above 10 there is no distance limit.
    if (detail <= 10 && dist > 20 * detail * detail) return;
    if (s->facing != 0) {
        // Squaring both sides compares the sizes without regard to sign, so the statue starts to
        // turn once dist * g_lod_scale exceeds the gap between facing and g_lod_bias. Nearer than
        // that it keeps its stored rotation.
        float c = s->facing - g_lod_bias, r = dist * g_lod_scale;
        if (c * c < r * r) face_camera(s, camera);
    }
    if (!s->model) return;
    const float *o = s->orientation;
    // OpenGL takes matrices column by column while orientation is stored by rows, hence the 0, 3,
    // 6 order. The position fills the last column.
    float m[16] = {o[0], o[3], o[6], 0, o[1], o[4], o[7], 0,
                   o[2], o[5], o[8], 0, s->x, s->y, s->z, 1};
    float pos[3] = {s->x, s->y, s->z};
    glPushMatrix();
    glMultMatrixf(m);
    // With lighting off in the reflection pass, the current colour is what tints the texture, so
    // it must be white.
    glColor4f(1, 1, 1, 1);
    if (reflective)
        model_draw_reflective(s->model, camera, pos, s->orientation);
    else
        model_draw(s->model, camera, pos, s->orientation);
    glPopMatrix();
}

void render_lit_pass_state(void)
{
    float white[4] = {1, 1, 1, g_rider_alpha};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, white);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

static void lit_pass(const float camera[3], StatueUnits *u)
{
    render_lit_pass_state();
    // Program 1 matches a record with no maps, so the first statue needs no switch unless it has a
    // normal or specular map.
    if (g_use_shaders) gl_use_program(1);
    for (int i = 0; i < g_statues.count; i++) {
        TrackStatue *s = (TrackStatue *)grow_array_at(&g_statues, i);
        if (!s->model || !s->texture) continue;
        if ((unsigned)s->texture != u->colour) {
            glBindTexture(GL_TEXTURE_2D, (GLuint)s->texture);
            u->colour = (unsigned)s->texture;
            g_stat_texture_changes++;
        }
        if (g_use_shaders) {
            unsigned n = u->normal, sp = u->specular;
            bind_unit(1, &u->normal, (unsigned)s->normal_map);
            bind_unit(2, &u->specular, (unsigned)s->specular_map);
            // Units are compared before and after, so neighbouring statues with the same maps keep
            // their program.
            if (n != u->normal || sp != u->specular) lit_program(u);
        }
        render_statue(s, camera, 0);
    }
    if (g_use_shaders) {
        // The reflection pass expects units 1 and 2 empty and program 2 current, and this sets up
        // both.
        bind_unit(2, &u->specular, 0);
        bind_unit(1, &u->normal, 0);
        gl_use_program(2);
    }
}

static void reflection_pass(const float camera[3], StatueUnits *u)
{
    glDisable(GL_LIGHTING);
    // Source and destination are added at full weight, so the reflection brightens the lit statue
    // already drawn instead of covering it.
    glBlendFunc(GL_ONE, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, (GLuint)g_sky_textures[SKY_ENV]);
    for (int i = 0; i < g_statues.count; i++) {
        TrackStatue *s = (TrackStatue *)grow_array_at(&g_statues, i);
        if (!s->model || !s->texture || !model_has_reflective(s->model)) continue;
        if (g_use_shaders) {
            // Program 4 goes with a normal map and 2 without. A change from one normal map to
            // another keeps 4, so only the two transitions through 0 switch programs.
            unsigned before = u->normal;
            bind_unit(1, &u->normal, (unsigned)s->normal_map);
            if (!before && u->normal) gl_use_program(4);
            if (before && !u->normal) gl_use_program(2);
        }
        render_statue(s, camera, 1);
    }
    if (g_use_shaders) bind_unit(1, &u->normal, 0);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (g_use_shaders) gl_use_program(0);
}

void render_statues(const float camera[3])
{
    // The zeros must match GL on entry: unit 0 is unbound just below, while units 1 and 2 are
    // taken to be empty already.
    StatueUnits units = {0, 0, 0};
    glBindTexture(GL_TEXTURE_2D, 0);
    lit_pass(camera, &units);
    reflection_pass(camera, &units);
    glBindTexture(GL_TEXTURE_2D, 0);
}
