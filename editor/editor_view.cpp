// editor_view.cpp -- the editor's picture: the track from straight above, overlays, the panel
//
// The view is orthographic: the screen height shows Q = world size / 2^Zoom feet around the
// view centre, world x to the right and world z downwards. Overlays are drawn flat on the
// ground plane (y = 0) in that world frame with the depth test passing everything, so they
// always show over the ground.
#include "editor/editor_local.h"

#include <math.h>
#include <stdio.h>

#include <GL/gl.h>

#include "foundation/font/font.h"
#include "foundation/gl/gl.h"
#include "foundation/model/model.h"
#include "foundation/util.h"
#include "frontend/frame.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

static const float PI = 3.14159265358979f;

// Marker size unit: 1% of the screen's world height, at least a foot.
static float marker_unit(void)
{
    // The pick radius is therefore half a unit, which is also the 0.5 * u centre radius of the
    // marker rings below: a handle looks about as large as the area that picks it.
    return editor_pick_radius() * 2;
}

// Colour and line state come from the caller. GL_LINE_LOOP joins the last vertex to the first, so
// the 64 points stop one short of the full turn.
static void circle(float x, float z, float radius)
{
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 64; i++) {
        float a = (float)i * (2 * PI / 64);
        glVertex3f(x + radius * cosf(a), 0, z + radius * sinf(a));
    }
    glEnd();
}

// Draws a flat band centred on radius, with half of width on either side: radius 0.5 and width
// 0.375 cover 0.3125 to 0.6875. A strip does not close itself, so i runs to 64 inclusive and
// repeats the first pair of vertices.
void editor_draw_ring(float x, float z, float radius, float width)
{
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i <= 64; i++) {
        float a = (float)i * PI / 32, c = cosf(a), s = sinf(a);
        glVertex3f(x + (radius - width / 2) * c, 0, z + (radius - width / 2) * s);
        glVertex3f(x + (radius + width / 2) * c, 0, z + (radius + width / 2) * s);
    }
    glEnd();
}

// The arrow starts at the origin and points along -z, which is up the screen before the caller's
// rotation. With radius 0.5, length 4 and width 0.25 the shaft runs from z = -0.5 to -3, the head
// from -3 to its tip at -3.5, and the handle ring is centred at -4. Callers set the colour,
// position and scale.
void editor_draw_arrow(float radius, float length, float width)
{
    editor_draw_ring(0, 0, radius, width);
    editor_draw_ring(0, -length, radius, width);
    float hw = width / 2, tip = -length + radius;
    glBegin(GL_QUADS);
    glVertex3f(-hw, 0, -radius);
    glVertex3f(hw, 0, -radius);
    glVertex3f(hw, 0, tip + radius);
    glVertex3f(-hw, 0, tip + radius);
    glEnd();
    glBegin(GL_TRIANGLES); // the head, just short of the handle ring
    glVertex3f(-3 * hw, 0, tip + radius);
    glVertex3f(3 * hw, 0, tip + radius);
    glVertex3f(0, 0, tip);
    glEnd();
}

// The inner circle bounds the area where editor_brush_apply uses full weight; between the circles
// the weight falls smoothly to 0. With focus 50 and radius 100, a sample at distance 75 has u =
// 0.5 and weight 1 - 0.75 + 0.25 = 0.5.
static void draw_brush(float cx, float cz)
{
    glColor4f(1, 1, 1, 1);
    glDisable(GL_TEXTURE_2D);
    if (g_editor_focus.value > 0) circle(cx, cz, editor_focus_radius());
    circle(cx, cz, editor_brush_radius());
}

static void draw_snap_cell(float cx, float cz)
{
    const TerrainField *t = g_editor.terrain;
    float cell = t->spacing, s = editor_strength();
    // This doubling has to agree with the loop in editor_snap_apply, or the outline would show
    // another cell than the one a press changes. With spacing 1 and strength 5 the cell grows 1,
    // 2, 4, 8 and stops; it can never exceed log2_tiles doublings.
    for (int e = 0; e < t->log2_tiles && cell < s; e++)
        cell *= 2;
    // Rounds down to a multiple of the cell: with a cell of 8, cx = 13 gives x0 = 8. Nothing is
    // clamped here, so off the field the outline follows the cursor, while editor_snap_apply
    // clamps to the nearest cell on the field.
    float x0 = floorf(cx / cell) * cell, z0 = floorf(cz / cell) * cell;
    glColor4f(1, 1, 1, 1);
    glBegin(GL_LINE_LOOP);
    glVertex3f(x0, 0, z0);
    glVertex3f(x0 + cell, 0, z0);
    glVertex3f(x0 + cell, 0, z0 + cell);
    glVertex3f(x0, 0, z0 + cell);
    glEnd();
}

// The wider black ring goes first and the narrower white one over it, leaving a black edge of
// 0.0625 * u on both sides that keeps the marker visible on light and dark ground. Swapping the
// two would hide the white ring.
static void draw_end_rings(float x, float z, float u, float a)
{
    glColor4f(0, 0, 0, a);
    editor_draw_ring(x, z, 0.5f * u, 0.375f * u);
    glColor4f(1, 1, 1, a);
    editor_draw_ring(x, z, 0.5f * u, 0.25f * u);
}

void editor_draw_gradient(int index)
{
    const EditorGradient *g = (const EditorGradient *)grow_array_at(&g_editor.gradients, index);
    if (!g) return;
    float u = marker_unit();
    int selected = index == g_editor.sel_gradient;
    // Only the gradient that can be dragged now, the selected one in placement mode, is opaque;
    // the rest are faint.
    float a = selected && g_editor.mode == EDMODE_GRADIENT_PLACEMENT ? 1.0f : 0.25f;
    // Blending is left on when this returns; draw_overlays turns it off after the last overlay.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, a);
    glBegin(GL_LINES);
    glVertex3f(g->x0, 0, g->z0);
    glVertex3f(g->x1, 0, g->z1);
    // The cross, 2 * u each way, marks only the start point, so the direction of the axis can be
    // read although both ends carry the same rings.
    glVertex3f(g->x0 - 2 * u, 0, g->z0);
    glVertex3f(g->x0 + 2 * u, 0, g->z0);
    glVertex3f(g->x0, 0, g->z0 - 2 * u);
    glVertex3f(g->x0, 0, g->z0 + 2 * u);
    glEnd();
    draw_end_rings(g->x0, g->z0, u, a);
    draw_end_rings(g->x1, g->z1, u, a);
    if (selected) {
        // The circle shows the axis length, or in Gradient Edit the distance of the selected
        // profile point. On the side the axis points to, it is where editor_gradient_radial_value
        // reaches that point of the profile; behind the start that function measures distance from
        // the axis line instead.
        float radius = hypotf(g->x1 - g->x0, g->z1 - g->z0);
        const EditorProfilePoint *p =
            (const EditorProfilePoint *)grow_array_at(&g->points, g_editor.sel_point);
        if (g_editor.mode == EDMODE_GRADIENT_EDIT && p) radius = p->distance;
        glColor4f(1, 1, 1, 0.25f);
        circle(g->x0, g->z0, radius);
    }
}

// The selected gradient's profile, distance along +x and height along -z from its start.
static void draw_profile_graph(float cx)
{
    const EditorGradient *g = editor_selected_gradient();
    if (!g || g->points.count == 0) return;
    (void)cx;
    const EditorProfilePoint *first = (const EditorProfilePoint *)grow_array_at(&g->points, 0);
    const EditorProfilePoint *last =
        (const EditorProfilePoint *)grow_array_at(&g->points, g->points.count - 1);
    float d0 = first->distance, d1 = last->distance, u = marker_unit();
    // Only what lies on screen is sampled: a profile from a file may be a billion feet long.
    float q = g_editor.terrain->world_size / exp2f((float)g_editor_zoom.value);
    // Width of the view in feet, from its height q and the screen's aspect. With q = 1024 on a
    // 1600 x 800 screen w is 2048; a view centred at x = 1024 and a gradient starting at x0 = 500
    // then give view_lo = -500 and view_hi = 1548, both measured from the gradient's start like
    // the profile distances.
    float w = q * (float)g_screen_size[0] / (float)(g_screen_size[1] > 0 ? g_screen_size[1] : 1);
    float view_lo = g_editor.view[0] - w / 2 - g->x0, view_hi = g_editor.view[0] + w / 2 - g->x0;
    float lo = fmaxf(d0, view_lo), hi = fminf(d1, view_hi);
    glPushMatrix();
    glTranslatef(g->x0, 0, g->z0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 0.25f);
    glBegin(GL_QUADS);
    // The backdrop spans the whole profile unclipped, since it costs four vertices at any length.
    glVertex3f(d0, 0, 0);
    glVertex3f(d1, 0, 0);
    glVertex3f(d1, 0, -100);
    glVertex3f(d0, 0, -100);
    glEnd();
    // False when the profile lies off screen to the side or has no length, as with a single point.
    // The point markers further down are still drawn.
    if (lo < hi) {
        for (int pass = 0; pass < 2; pass++) {
            // Pass 0 draws the 10 foot grid and pass 1 the fainter 2.5 foot grid over it. The
            // limit of 40 is what the fine grid needs to reach 100 (40 * 2.5); the coarse one
            // leaves through the break after k = 10.
            float step = pass == 0 ? 10.0f : 2.5f;
            glColor4f(0, 0, 0, pass == 0 ? 0.25f : 1.0f / 16);
            glBegin(GL_LINES);
            for (int k = 0; k <= 40; k++) {
                float h = (float)k * step;
                if (h > 100) break;
                glVertex3f(lo, 0, -h);
                glVertex3f(hi, 0, -h);
            }
            // Grid lines are counted from d0, not from the screen edge, so they stay put while the
            // view scrolls. With d0 = 3, lo = 17 and step 10, k starts at ceil(1.4) = 2 and the
            // first line is at 23.
            for (float k = ceilf((lo - d0) / step);; k++) {
                float d = d0 + k * step;
                if (!(d <= hi)) break;
                glVertex3f(d, 0, 0);
                glVertex3f(d, 0, -100);
            }
            glEnd();
        }
        glColor4f(0, 0, 0, 1);
        glBegin(GL_LINE_STRIP);
        for (float k = 0;; k++) {
            float d = lo + k * 0.25f;
            if (!(d < hi)) break;
            glVertex3f(d, 0, -editor_profile_value(d));
        }
        // The quarter-foot steps need not land on hi, so the curve's end is added by hand: from 0
        // to 1.1 the loop stops at 1.0 and this vertex closes the gap.
        glVertex3f(hi, 0, -editor_profile_value(hi));
        glEnd();
    }
    for (int i = 0; i < g->points.count; i++) {
        const EditorProfilePoint *p = (const EditorProfilePoint *)grow_array_at(&g->points, i);
        float x = p->distance, z = -p->height;
        int sel = i == g_editor.sel_point;
        // The selected point swaps the two colours: white edge with a black ring, where the others
        // have a black edge with a white ring.
        glColor4f(sel ? 1.0f : 0.0f, sel ? 1.0f : 0.0f, sel ? 1.0f : 0.0f, 1);
        editor_draw_ring(x, z, 0.5f * u, 0.375f * u);
        glColor4f(sel ? 0.0f : 1.0f, sel ? 0.0f : 1.0f, sel ? 0.0f : 1.0f, 1);
        editor_draw_ring(x, z, 0.5f * u, 0.25f * u);
    }
    glPopMatrix();
}

// ---- object overlays (modes 11-15) ----

static void set_colour(float grey, float a = 1)
{
    glColor4f(grey, grey, grey, a);
}

// Each gate is a half disc on the side its direction points to. The outline starts at the centre,
// sweeps from phi - 90 to phi + 90 degrees, and the line loop closes it back along the diameter.
// For direction (1, 0) phi is 90 degrees and the arc passes through (px + r, pz).
static void draw_gates(void)
{
    float u = marker_unit();
    for (int i = 0; i < g_checkpoint_count; i++) {
        const TrackCheckpoint *c = &g_checkpoints[i];
        set_colour(i == g_editor.sel_gate ? 1.0f : 0.0f);
        float px = c->pos[0], pz = c->pos[2], r = c->radius;
        float len = hypotf(c->dir[0], c->dir[2]);
        float phi = atan2f(c->dir[0], c->dir[2]);
        glBegin(GL_LINE_LOOP);
        glVertex3f(px, 0, pz);
        for (int k = 0; k <= 32; k++) {
            float a = phi - PI / 2 + (float)k * PI / 32;
            glVertex3f(px + r * sinf(a), 0, pz + r * cosf(a));
        }
        glEnd();
        // A gate with no horizontal direction has its far end at P.
        float f = len > 0 ? r / len : 0;
        editor_draw_ring(px, pz, 0.5f * u, 0.25f * u);
        // Scaling by r / len puts this ring on the middle of the arc whatever the length of dir: a
        // horizontal direction of (3, 4) with r = 50 gives f = 10 and an offset of (30, 40).
        editor_draw_ring(px + c->dir[0] * f, pz + c->dir[2] * f, 0.5f * u, 0.25f * u);
    }
    // The numbers get a pass of their own so that no later gate's outline is drawn over them.
    for (int i = 0; i < g_checkpoint_count; i++) {
        char text[16];
        snprintf(text, sizeof text, "%d", i);
        glPushMatrix();
        glTranslatef(g_checkpoints[i].pos[0], 0, g_checkpoints[i].pos[2]);
        glRotatef(-90, 1, 0, 0); // the text faces up out of the ground, reading on screen
        glScalef(25, 25, 25);
        text_draw_white(text);
        glPopMatrix();
    }
    glDisable(GL_TEXTURE_2D);
}

static void draw_billboard_rings(const TrackBillboard *b, float colour, float ring)
{
    float u = marker_unit();
    set_colour(colour);
    // The circle's diameter is the billboard's scaled width: width 20 and size 1.5 give a radius
    // of 15 feet.
    circle(b->x, b->z, b->width * b->size / 2);
    set_colour(ring);
    editor_draw_ring(b->x, b->z, 0.5f * u, 0.375f * u);
    set_colour(colour);
    editor_draw_ring(b->x, b->z, 0.5f * u, 0.25f * u);
}

// The angle is in radians. At 0 the arrow points up the screen, and positive angles turn it
// counter-clockwise, so a quarter turn points left. Scaling by the marker unit lets
// editor_draw_arrow work in units of u, and the wider first arrow forms the edge of the second.
static void draw_arrow_marker(float x, float z, float angle, int selected)
{
    float u = marker_unit();
    glPushMatrix();
    glTranslatef(x, 0, z);
    glRotatef(angle * 180 / PI, 0, 1, 0);
    glScalef(u, u, u);
    set_colour(selected ? 0.0f : 0.5f);
    editor_draw_arrow(0.5f, 4, 0.375f);
    set_colour(selected ? 1.0f : 0.0f);
    editor_draw_arrow(0.5f, 4, 0.25f);
    glPopMatrix();
}

// With no decal selected nothing matches, so hiding different decals then hides them all.
static int decal_kind_matches(const TerrainDecal *d, const TerrainDecal *sel)
{
    return sel && d->texture == sel->texture && d->pixels == sel->pixels && d->name == sel->name;
}

static void draw_decal_outlines(float cx, float cz)
{
    TerrainField *t = g_editor.terrain;
    if (!t->decals.data || t->decals.count == 0) return;
    // The query takes a square around the cursor and yields indices into t->decals. The distance
    // test below trims it to a circle of 100 feet: a decal 80 feet off along both axes is in the
    // square but 113 feet away, and is skipped.
    const GrowArray *near = terrain_decals_in_rect(t, cx - 100, cz - 100, cx + 100, cz + 100);
    if (!near) return;
    const TerrainDecal *sel = (const TerrainDecal *)grow_array_at(&t->decals, g_editor.sel_decal);
    for (int k = 0; k < near->count; k++) {
        int i = *(const int *)grow_array_at(near, k);
        const TerrainDecal *d = (const TerrainDecal *)grow_array_at(&t->decals, i);
        if (!d || hypotf(d->x - cx, d->z - cz) > 100) continue;
        if (g_editor_hide_different.current == 1 && !decal_kind_matches(d, sel)) continue;
        draw_arrow_marker(d->x, d->z, d->angle, i == g_editor.sel_decal);
    }
}

static void draw_object_overlays(int mode, float cx, float cz)
{
    switch (mode) {
    case EDMODE_TIMING_GATE:
        draw_gates();
        break;
    case EDMODE_BILLBOARDS: {
        for (int i = g_billboards_first_editable; i < g_billboards.count; i++)
            draw_billboard_rings((const TrackBillboard *)grow_array_at(&g_billboards, i), 0, 0.5f);
        const TrackBillboard *sel =
            (const TrackBillboard *)grow_array_at(&g_billboards, g_editor.sel_billboard);
        // The selected billboard is drawn a second time after the others, so overlapping markers
        // cannot cover its highlight.
        if (sel) draw_billboard_rings(sel, 1, 0);
        break;
    }
    case EDMODE_STATUES:
        for (int i = 0; i < g_statues.count; i++) {
            const TrackStatue *s = (const TrackStatue *)grow_array_at(&g_statues, i);
            draw_arrow_marker(s->x, s->z, s->heading, i == g_editor.sel_statue);
        }
        break;
    case EDMODE_DECALS:
        draw_decal_outlines(cx, cz);
        break;
    default:
        break;
    }
}

static void draw_statue_wireframes(void)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glColor4f(0, 0, 0, 1);
    for (int i = 0; i < g_statues.count; i++) {
        const TrackStatue *s = (const TrackStatue *)grow_array_at(&g_statues, i);
        if (!s->model) continue;
        const float *r = s->orientation;
        // OpenGL reads matrices column by column, while orientation holds its rows one after
        // another, so the rotation is transposed here. The position fills the last column.
        float m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0,
                       r[2], r[5], r[8], 0, s->x, s->y, s->z, 1};
        glPushMatrix();
        glMultMatrixf(m);
        for (const ModelMesh *mesh = s->model; mesh; mesh = mesh->next)
            model_draw_wireframe(mesh);
        glPopMatrix();
    }
}

static void draw_overlays(float cx, float cz)
{
    int mode = g_editor.mode;
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    switch (mode) {
    case EDMODE_SNAP:
        draw_snap_cell(cx, cz);
        break;
    case EDMODE_LINEAR_PAINT:
    case EDMODE_LINEAR_ADD:
    case EDMODE_RADIAL_PAINT:
    case EDMODE_RADIAL_ADD:
        for (int i = 0; i < g_editor.gradients.count; i++)
            editor_draw_gradient(i);
        draw_brush(cx, cz);
        break;
    case EDMODE_GRADIENT_PLACEMENT:
        for (int i = 0; i < g_editor.gradients.count; i++)
            editor_draw_gradient(i);
        break;
    case EDMODE_GRADIENT_EDIT:
        for (int i = 0; i < g_editor.gradients.count; i++)
            editor_draw_gradient(i);
        draw_profile_graph(cx);
        break;
    case EDMODE_TIMING_GATE:
    case EDMODE_BILLBOARDS:
    case EDMODE_STATUES:
    case EDMODE_DECALS:
        draw_object_overlays(mode, cx, cz);
        break;
    default:
        draw_brush(cx, cz);
        break; // the height brushes and the tile painter
    }
    // The gradient and profile overlays leave blending on; it must not carry over into the panel
    // or the next frame's ground.
    glDisable(GL_BLEND);
}

// OpenGL transforms a light position by the modelview matrix current at the call, so this has to
// run after editor_render has set up the view and before any lit model is drawn. The fourth
// component of 0 makes the light directional.
static void apply_light(void)
{
    float pos[4] = {g_lighting.sun_vector[0], g_lighting.sun_vector[1], g_lighting.sun_vector[2],
                    0};
    float amb[4] = {g_lighting.ambient[0], g_lighting.ambient[1], g_lighting.ambient[2], 1};
    float dif[4] = {g_lighting.sun_color[0], g_lighting.sun_color[1], g_lighting.sun_color[2], 1};
    float glob[4] = {g_lighting.global_ambient[0], g_lighting.global_ambient[1],
                     g_lighting.global_ambient[2], 1};
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, dif);
    glLightfv(GL_LIGHT0, GL_SPECULAR, dif);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, glob);
}

void editor_render(void)
{
    TerrainField *t = g_editor.terrain;
    if (!t) return;
    float cx, cz;
    editor_mouse_world(&cx, &cz);
    // The terrain gets the cursor's ground position as its camera, not the view centre. It is set
    // before the texture updates below so that they work from this frame's position.
    t->camera_pos[0] = cx;
    t->camera_pos[1] = 0;
    t->camera_pos[2] = cz;
    t->view_dir[0] = t->view_dir[1] = t->view_dir[2] = 0;
    if (t->render_mode != 0)
        for (int i = 0; i < 8; i++)
            terrain_update_ground_textures(t);

    float hw = g_view_half_extent[0], hh = g_view_half_extent[1];
    glViewport(0, 0, g_screen_size[0], g_screen_size[1]);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-hw, hw, -hh, hh, -1000, 1000);
    if (g_use_shaders) {
        static const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        gl_set_envmat(IDENTITY);
    }
    glEnable(GL_DEPTH_TEST);
    // The test stays enabled though everything passes, because disabling it would also stop depth
    // writes, and the statues are later tested against the depth left here.
    glDepthFunc(GL_ALWAYS);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Tips the world so that +y faces the viewer and +z runs down the screen.
    glRotatef(90, 1, 0, 0);
    glTranslatef(0, -1, 0);
    // Makes world_size / 2^Zoom feet fill the projection's height of 2 * hh. With world size 4096,
    // Zoom 2 and hh = 1 the scale is 1/512, so 1024 feet span the 2 units. The translation by the
    // view centre comes after the scale and is therefore in feet.
    float scale = 2 * exp2f((float)g_editor_zoom.value) * hh / t->world_size;
    glScalef(scale, scale, scale);
    glTranslatef(-g_editor.view[0], 0, -g_editor.view[1]);

    if (t->render_mode != 0) {
        // The skip value is a global, so it is put back after the ground is drawn.
        int skip = g_ground_texture_skip;
        // Outside Decals mode the coarsest ground textures do: a whole track stays cheap.
        if (g_editor.mode != EDMODE_DECALS) g_ground_texture_skip = 6;
        terrain_draw(t);
        g_ground_texture_skip = skip;
    }
    apply_light();
    // Statues are solid and need real depth testing, against the ground and against each other;
    // their texels below 0.75 alpha are dropped.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, 0.75f);
    draw_statue_wireframes();
    if (g_frontend_editor.statues_draw) g_frontend_editor.statues_draw();
    // The alpha test has to end before the overlays: with the 0.75 threshold still active, the
    // gradient lines and grid at alpha 0.25 would vanish.
    glDisable(GL_ALPHA_TEST);
    // Without this, overlays on the y = 0 plane would be hidden wherever the ground rises above
    // it. From here on, whatever is drawn later covers what came before, so the panel goes last.
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_LIGHTING);

    draw_overlays(cx, cz);
    editor_draw_panel();
}
