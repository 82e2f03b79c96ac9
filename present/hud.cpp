// hud.cpp -- the in-race instruments, the track map, intro titles and the overlay lines
//
// Lap arithmetic follows the standings (F first-lap gates, N normal-lap gates): n gates passed
// are lap 0 while n < F, else (n - F) / N + 1. A layout without normal-lap gates completes no
// laps and shows no blue flags.
#include "present/hud.h"

#include "bike/bike.h"
#include "bike/lap_progress.h"
#include "bike/rider_slots.h"
#include "foundation/font/font.h"
#include "foundation/gl/gl.h"
#include "foundation/model/model.h"
#include "foundation/util.h"
#include "present/present_local.h"
#include "present/render.h"
#include "race/net_client.h"
#include "race/net_state.h"
#include "race/race.h"
#include "race/series.h"
#include "race/standings.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

unsigned g_hud_tach_texture;
unsigned g_hud_shifter_texture;
unsigned g_hud_pitboard_texture;
int g_draw_fps;
int g_draw_time;
int g_draw_ping = 1;
int g_draw_render_stats;
// Each entry keeps the highest value seen for one counter, in the order that hud_overlay_draw
// passes them to stat_line: ground polygons first, shader changes last.
int g_render_stat_max[6];

// These four scales are multiplied by the half height of the view, so the instruments keep their
// share of the screen height and their proportions whatever the width.
static const float TACH_SCALE = 0.23340251273656992f;
static const float PITBOARD_SCALE = 0.6227179039811686f;
static const float MAP_SCALE = 0.46680502547313985f;
static const float LEAN_SCALE = 0.9336100509462797f;
static const double LEAN_WARNING = 0.6283185307179586; // rad, 36 degrees
static const double BLUE_FLAG_WINDOW = 3;              // s behind on track
static const double BLUE_FLAG_RECENT = 15;             // s since the rider was at that place
static const int BLUE_FLAG_TEXT = 1024;

// ---- lap arithmetic ----

static Bike *slot_bike(int slot)
{
    // Gives null both for a slot out of range and for an empty one, so callers can pass standings
    // slots or the view slot unchecked and test just the result.
    return slot >= 0 && slot < RIDER_SLOTS ? g_bikes[slot] : nullptr;
}

static int laps_of(int gates)
{
    // The second test also guards the division below. With 10 first-lap gates and 12 normal ones,
    // 9 gates give lap 0, 10 to 21 give 1 and 22 gives 2.
    if (gates < g_first_lap_gates || g_normal_lap_gates <= 0) return 0;
    return (gates - g_first_lap_gates) / g_normal_lap_gates + 1;
}

static int standings_index(int slot)
{
    for (int i = 0; i < g_standing_count; i++)
        if (g_standings[i].slot == slot) return i;
    // A slot that is not in the standings gets the index one past the end. hud_gap_seconds answers
    // 0 for it and hud_blue_flag_text tests for it, so keep those range checks if this value
    // changes.
    return g_standing_count;
}

// The leader is measured against second place and everyone else against the rider one place ahead.
// The result is the other rider's tick minus the own one, so a leader at tick 500 with second
// place at 620 and a 0.01 s step reads +1.2, while second place reads -1.2.
float hud_gap_seconds(int index)
{
    if (g_standing_count < 2 || index < 0 || index >= g_standing_count) return 0;
    const StandingEntry *own = &g_standings[index];
    const StandingEntry *other = &g_standings[index == 0 ? 1 : index - 1];
    Bike *a = slot_bike(own->slot), *b = slot_bike(other->slot);
    if (!a || !b) return 0;
    int t_own, t_other;
    // With equal gate counts the ticks stored in the standings are compared; these can be later
    // than the real gate ticks when a rider was penalized. Otherwise both riders are timed at the
    // last gate they have both passed: with 14 and 17 gates that is index 13.
    if (own->gates == other->gates) {
        t_own = own->tick, t_other = other->tick;
    } else {
        int gate = (own->gates < other->gates ? own->gates : other->gates) - 1;
        t_own = laptime_gate_tick(a, gate), t_other = laptime_gate_tick(b, gate);
    }
    // A tick of 0 or less counts as no time, so the gap becomes 0 instead of a huge number.
    if (t_own <= 0 || t_other <= 0) return 0;
    return (float)((t_other - t_own) * g_timestep);
}

float hud_results_gap(int index)
{
    // The leader's row shows 0 here, not the lead over second place that hud_gap_seconds would
    // give.
    return index > 0 ? fabsf(hud_gap_seconds(index)) : 0.0f;
}

float hud_best_lap(const Bike *bike, int *lap)
{
    float best = 0;
    int number = 0;
    int n = laps_of(laptime_gate_count(bike));
    // Lap 1 is left out, so a rider with a single completed lap has no best lap yet.
    for (int k = 2; k <= n; k++) {
        float t = laptime_lap_time(bike, k);
        // A lap time of 0 means no time: it cannot replace a real best and does not set the
        // number. Times of 0, 61.2 and 60.8 for laps 2 to 4 end with 60.8 and lap 4. On a tie the
        // earlier lap stays.
        if (best == 0 || (t != 0 && t < best)) best = t, number = t != 0 ? k : number;
    }
    if (lap) *lap = best > 0 ? number : 0;
    return best;
}

// "%d:%02d.%d" (tenths) or "%d:%02d.%03d" (thousandths) of seconds truncated to ms.
static void format_time(char *out, int size, const char *prefix, double seconds, int thousandths,
                        const char *suffix)
{
    // The cast cuts rather than rounds: 83.4567 s becomes 83456 ms, printed as 1:23.4 in tenths or
    // 1:23.456 in thousandths. Minutes are not split into hours.
    long ms = (long)(seconds * 1000);
    if (ms < 0) ms = 0;
    if (thousandths)
        snprintf(out, (size_t)size, "%s%ld:%02ld.%03ld%s", prefix, ms / 60000, ms / 1000 % 60,
                 ms % 1000, suffix);
    else
        snprintf(out, (size_t)size, "%s%ld:%02ld.%ld%s", prefix, ms / 60000, ms / 1000 % 60,
                 ms % 1000 / 100, suffix);
}

int hud_pitboard_texts(int slot, char *lap_pos, int lap_pos_size, char *gap, int gap_size,
                       char *last, int last_size, char *best, int best_size)
{
    Bike *bike = slot_bike(slot);
    // All four texts are emptied before the bike test, because draw_pitboard ignores the return
    // value and draws whatever the buffers hold. Each buffer therefore needs room for at least one
    // character.
    lap_pos[0] = gap[0] = last[0] = best[0] = '\0';
    if (!bike) return 0;
    int index = standings_index(slot);
    // The lap shown is the one being ridden, hence the completed laps plus 1. Time trials show
    // just the position.
    if (g_time_trial)
        snprintf(lap_pos, (size_t)lap_pos_size, "P%d", index + 1);
    else
        snprintf(lap_pos, (size_t)lap_pos_size, "L%d P%d", laps_of(laptime_gate_count(bike)) + 1,
                 index + 1);
    snprintf(gap, (size_t)gap_size, "%+.1f ", hud_gap_seconds(index));
    double t_last, t_best;
    if (g_time_trial) {
        t_last = g_last_lap_ticks * g_timestep;
        t_best = g_best_lap_ticks * g_timestep;
    } else {
        int n = laps_of(laptime_gate_count(bike));
        // Lap 1 is not reported as a last lap, in line with hud_best_lap. A time of 0 leaves its
        // text empty, which tells draw_pitboard to leave out that row.
        t_last = n >= 2 ? laptime_lap_time(bike, n) : 0;
        t_best = hud_best_lap(bike, nullptr);
    }
    if (t_last > 0) format_time(last, last_size, "Last - ", t_last, 0, " ");
    if (t_best > 0) format_time(best, best_size, "Best - ", t_best, 0, "");
    return 1;
}

// Lists the riders who are about to lap this one. Each rider ahead in the standings is placed on
// this rider's own earlier path round the track, and the time between the two passages of the same
// gate tells how close behind he is.
void hud_blue_flag_text(int slot, char *out, int size)
{
    out[0] = '\0';
    Bike *me = slot_bike(slot);
    int N = g_normal_lap_gates, own = standings_index(slot);
    if (!me || g_standing_count < 2 || N <= 0 || own >= g_standing_count) return;
    int M = laptime_gate_count(me);
    // A rider still on the first lap gets no flags.
    if (M < g_first_lap_gates) return;
    for (int i = 0; i < own; i++) {
        Bike *other = slot_bike(g_standings[i].slot);
        if (!other) continue;
        int A = laptime_gate_count(other);
        if (A <= M) continue;
        // k is the smallest number of laps that brings the other rider's gate count down to M or
        // less. With N = 10, M = 12 and A = 25, k is 2 and A - N * k is 5, so his latest gate is
        // the place this rider passed at index 4. With A = 22, k is 1 and the index is 11, this
        // rider's own latest gate.
        int k = (A - M - 1) / N + 1;
        int t1 = laptime_gate_tick(me, A - N * k - 1);
        int other_last = laptime_gate_tick(other, A - 1), own_last = laptime_gate_tick(me, M - 1);
        if (t1 < 0 || other_last < t1) continue;
        // Measured between two of this rider's own gates: if more than 15 s of his riding lie
        // between that place and his latest gate, the other rider is not reported.
        if ((own_last - t1) * g_timestep > BLUE_FLAG_RECENT) continue;
        // e is how long after this rider the other one reached the same place. Ticks 1000 and 1200
        // with a 0.01 s step give 2 s, which is inside the window; equal ticks give 0 and are left
        // out.
        double e = (other_last - t1) * g_timestep;
        if (!(e > 0 && e <= BLUE_FLAG_WINDOW)) continue;
        size_t len = strlen(out);
        // One entry takes at most 13 characters, as in " 12345 (3.0) ", so reserving 40 means the
        // list ends after a whole entry and is not cut in the middle of one.
        if (len + 40 > (size_t)(size < BLUE_FLAG_TEXT ? size : BLUE_FLAG_TEXT) - 1) break;
        snprintf(out + len, (size_t)size - len, " %.5s (%.1f) ", bike_get_number(other), e);
    }
}

int hud_intro_texts(char *title, int title_size, char *length, int length_size, float *alpha)
{
    double t = g_tick * g_timestep;
    title[0] = length[0] = '\0';
    // From 3 s on, alpha is left unset, so a caller has to test the return value before using it.
    if (!(t < 3)) return 0;
    // Fully opaque up to 2 s, then a linear fade: at 2.5 s alpha is 0.5.
    double a = 3 - t;
    *alpha = (float)(a < 0 ? 0 : a > 1 ? 1 : a);
    // During a series event its name takes the place of the track name and the length text stays
    // empty, so draw_intro draws one line. Both indices are checked before the tables are read.
    if (g_series_racing >= 0 && g_series_racing < g_series_count && g_series_racing_event >= 0 &&
        g_series_racing_event < g_series[g_series_racing].event_count) {
        const char *name = g_series[g_series_racing].events[g_series_racing_event].name;
        snprintf(title, (size_t)title_size, "%s", name ? name : "");
        return 1;
    }
    snprintf(title, (size_t)title_size, "%s", g_track_long_name ? g_track_long_name : "");
    // Rounds to the nearest minute: 90 s reads as 2 minutes, while a limit of 20 s rounds to 0 and
    // the race is described by its laps alone.
    int minutes = (int)(g_time_limit_ticks * g_timestep / 60 + 0.5);
    if (minutes < 1)
        snprintf(length, (size_t)length_size, "%d laps", g_race_laps);
    else if (g_race_laps == 0)
        snprintf(length, (size_t)length_size, "%d minutes", minutes);
    else
        snprintf(length, (size_t)length_size, "%d minutes + %d laps", minutes, g_race_laps);
    return 1;
}

// ---- drawing helpers ----

static void textured_quad(unsigned texture, float x0, float y0, float x1, float y1, float s0,
                          float t0, float s1, float t1)
{
    // Blending stays on after the call, and so does texturing when there is a texture. Callers
    // that go on with flat shapes must switch them off, as draw_tachometer does before its needle.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (texture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    // The texture is modulated by the current colour, so white keeps the image as it is. Without a
    // texture this gives a plain white quad.
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS); // (x0, y0) is the top-left corner, texture (s0, t0)
    glTexCoord2f(s0, t0), glVertex2f(x0, y0);
    glTexCoord2f(s0, t1), glVertex2f(x0, y1);
    glTexCoord2f(s1, t1), glVertex2f(x1, y1);
    glTexCoord2f(s1, t0), glVertex2f(x1, y0);
    glEnd();
}

static void draw_tachometer(const Bike *bike, float hw, float hh)
{
    float s = TACH_SCALE * hh;
    glLoadIdentity();
    // Moves to the bottom right corner of the view; the later shift by (-1, 1), made after
    // scaling, puts the dial's -1..1 square just inside that corner.
    glTranslatef(hw, -hh, -1);
    glScalef(s, s, s);
    glTranslatef(-1, 1, 0);
    textured_quad(g_hud_tach_texture, -1, 1, 1, -1, 0, 0, 1, 1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glPushMatrix();
    // The needle is modelled pointing up and turns clockwise with rising speed: 0 rpm gives -135
    // degrees, 8000 gives 0 and 16000 gives +135.
    glRotatef((float)((bike_engine_rpm(bike) * 0.000046875 - 0.375) * 360), 0, 0, -1);
    glColor3f(0.75f, 0, 0);
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0.75f), glVertex2f(-0.1f, 0.25f), glVertex2f(0.1f, 0.25f);
    glEnd();
    glPopMatrix();
    int g = bike_get_gear(bike);
    if (g < 0) g = 0;
    // The atlas is a 3 by 3 grid read row by row: gear 4 is column 1, row 1. The limit above keeps
    // a negative gear from giving negative texture coordinates, and gear 9 wraps back to the first
    // cell.
    float u = (float)(g % 3) / 3, v = (float)(g / 3 % 3) / 3, third = 1.0f / 3;
    if (g_hud_shifter_texture) // without the atlas a plain square would hide the needle
        textured_quad(g_hud_shifter_texture, -third, third, third, -third, u, v, u + third,
                      v + third);
}

static void draw_pitboard(int slot, const Bike *bike, float hw, float hh)
{
    char lap_pos[64], gap[64], last[64], best[64];
    hud_pitboard_texts(slot, lap_pos, sizeof lap_pos, gap, sizeof gap, last, sizeof last, best,
                       sizeof best);
    float s = PITBOARD_SCALE * hh;
    glLoadIdentity();
    glTranslatef(-hw, -hh, -1);
    glScalef(s, s, s);
    // Draws just the middle band of the image. Each t equals 1 - y, so the board is cropped but
    // not stretched.
    textured_quad(g_hud_pitboard_texture, 0, 0.8125f, 1, 0.125f, 0, 0.1875f, 1, 0.875f);
    glTranslatef(0.37109375f, 0.6796875f, 0);
    glScalef(0.0703125f, 0.0703125f, 1);
    text_draw(0, 0, 0, 1, bike_get_number(bike));
    glTranslatef(0, -2, 0);
    // The moves and scales from here on add up, so each later step is measured in this enlarged
    // text size. Changing one shifts every line below it.
    glScalef(1.25f, 1.25f, 1);
    text_draw(0, 0, 0, 1, lap_pos);
    glTranslatef(0, -1, 0);
    text_draw(0, 0, 0, 1, gap);
    glTranslatef(-2, -1, 0);
    // The step down happens only when there is a last lap, so a best time without one moves up
    // into its place.
    if (last[0]) {
        text_draw(0, 0, 0, 1, last);
        glTranslatef(0, -1, 0);
    }
    if (best[0]) text_draw(0, 0, 0, 1, best);
}

static void draw_blue_flags(int slot, float hw, float hh)
{
    char text[BLUE_FLAG_TEXT];
    hud_blue_flag_text(slot, text, sizeof text);
    if (!text[0]) return;
    // A fifteenth of the half height makes 30 text rows over the view; width is the view's width
    // in the same unit, so the strip spans the bottom row from edge to edge.
    float s = hh / 15, width = 2 * hw / s;
    glLoadIdentity();
    glTranslatef(-hw, -hh, -1);
    glScalef(s, s, 1);
    ui_fill_rect(0, 0.5f, 1, 0.5f, 0, 0, width, 1);
    text_draw_centered_shadow(1, 1, 1, 1, 0, width, text);
}

static void draw_remote_name(int slot, float hw, float hh)
{
    // The local rider's own name is not shown. The range test has to come before g_net_rider_info
    // is indexed.
    if (!net_online() || slot == g_net_slot || slot < 0 || slot >= RIDER_SLOTS) return;
    const char *name = g_net_rider_info[slot].name;
    if (!name || !name[0]) return;
    ui_begin_overlay(30);
    glTranslatef(0, -28, 0);
    text_draw_centered_shadow(1, 1, 1, 1, 0, 2 * hw / (2 * hh / 30), name);
    ui_end();
}

void hud_arc_band(float a0, float a1, float r0, float r1, const float c0[4], const float c1[4])
{
    // A half turn gets about 32 segments and a quarter turn 16 (15.5 cut to 15, plus 1). Because n
    // + 1 is at least 1, an empty band divides by 1 and draws nothing visible.
    int n = (int)(fabsf(a0 - a1) * 31 / (float)M_PI);
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i <= n + 1; i++) {
        float a = a0 + (a1 - a0) * i / (n + 1);
        glColor4fv(c0);
        // Sine on x and cosine on y measure angles clockwise from straight up, which the limits in
        // hud_lean_band rely on.
        glVertex2f(r0 * sinf(a), r0 * cosf(a));
        glColor4fv(c1);
        glVertex2f(r1 * sinf(a), r1 * cosf(a));
    }
    glEnd();
}

void hud_lean_band(double lean)
{
    float s = LEAN_SCALE * g_view_half_extent[1];
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    glScalef(s, s, 1);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    static const float RED0[4] = {1, 0, 0, 0}, RED1[4] = {1, 0, 0, 0.25f};
    static const float BLACK0[4] = {0, 0, 0, 0}, BLACK1[4] = {0, 0, 0, 0.25f};
    int warn = fabs(lean) > LEAN_WARNING;
    const float *c0 = warn ? RED0 : BLACK0, *c1 = warn ? RED1 : BLACK1;
    float half = (float)M_PI / 2;
    // The band runs from the horizontal to the lean angle: a lean of +30 degrees fills -60 to -90
    // on the left side, -30 fills 60 to 90 on the right. At 0 it has no width.
    if (lean >= 0)
        hud_arc_band((float)lean - half, -half, 0.5f, 1.0f, c0, c1);
    else
        hud_arc_band(half, (float)lean + half, 0.5f, 1.0f, c0, c1);
    glDisable(GL_BLEND);
}

void hud_lean_indicator(const Bike *bike)
{
    if (!g_terrain || !g_terrain->heights) return; // no ground loaded
    PFrame f = pframe_of_body(bike_get_frame_body(bike));
    float n[3];
    terrain_triangle_normal_at(g_terrain, (float)f.pos.x, (float)f.pos.z, n);
    PVec w = pv(n);
    // The lean is measured against the ground triangle under the bike, not against gravity, so a
    // bike square to a banked turn reads 0. The part of the normal along the bike's third axis is
    // left out, so pitch alone does not show as lean.
    hud_lean_band(atan2(pdot(w, f.axis[0]), pdot(w, f.axis[1])));
}

// Only emits vertices, so it must be called between glBegin(GL_QUADS) and glEnd. Positions are
// fractions of the world size, in the y = 0 plane of the map.
static void map_square(float x, float z, float half)
{
    glVertex3f(x - half, 0, z - half), glVertex3f(x - half, 0, z + half);
    glVertex3f(x + half, 0, z + half), glVertex3f(x + half, 0, z - half);
}

// The viewed rider's arrow (x, z) points turned so local z runs along dir.
static void map_arrow(float x, float z, float a, float b)
{
    // Two triangles make up each arrow. The black pair is larger and drawn first, so that it shows
    // as an outline round the red pair; this depends on the depth test being off.
    static const float BLACK[2][3][2] = {
        {{0, -0.03515625f}, {-0.03515625f, 0.03515625f}, {0.03515625f, 0.03515625f}},
        {{0, -0.03515625f}, {-0.0234375f, 0.05859375f}, {0.0234375f, 0.05859375f}}};
    static const float RED[2][3][2] = {
        {{0, -0.0234375f}, {-0.0234375f, 0.0234375f}, {0.0234375f, 0.0234375f}},
        {{0, -0.0234375f}, {-0.01171875f, 0.046875f}, {0.01171875f, 0.046875f}}};
    glBegin(GL_TRIANGLES);
    for (int layer = 0; layer < 2; layer++) {
        const float(*tri)[3][2] = layer ? RED : BLACK;
        if (layer)
            glColor3f(1, 0, 0);
        else
            glColor3f(0, 0, 0);
        for (int t = 0; t < 2; t++)
            for (int v = 0; v < 3; v++) {
                float px = tri[t][v][0], pz = tri[t][v][1];
                // (a, b) must have length 1 or the arrow changes size. (0, 1) leaves the points
                // unturned; (1, 0) carries local z onto x. The tip lies at negative local z, so it
                // points against (a, b).
                glVertex3f(x + px * b + pz * a, 0, z - px * a + pz * b);
            }
    }
    glEnd();
}

static void draw_map(float hw, float hh)
{
    // The world size test also guards the division that makes the map factor f.
    if (!g_track_map_texture || !g_terrain || !(g_terrain->world_size > 0)) return;
    float s = MAP_SCALE * hh;
    glLoadIdentity();
    glTranslatef(hw, hh, -1);
    glScalef(s, s, s);
    glTranslatef(-1, 0, 0);
    // Turns the x-z plane to face the viewer, with x to the right and z down, so world positions
    // scaled to 0..1 can be used directly as map coordinates.
    glRotatef(90, 1, 0, 0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, (GLuint)g_track_map_texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex3f(0, 0, 0);
    glTexCoord2f(0, 1), glVertex3f(0, 0, 1);
    glTexCoord2f(1, 1), glVertex3f(1, 0, 1);
    glTexCoord2f(1, 0), glVertex3f(1, 0, 0);
    glEnd();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    float f = 1.0f / g_terrain->world_size;
    glBegin(GL_QUADS);
    glColor3f(0, 0, 0);
    // Every bike first gets a black square twice as wide as the coloured one drawn later, which
    // leaves a border. A bike missing from the standings stays plain black.
    for (int s2 = 0; s2 < RIDER_SLOTS; s2++)
        if (g_bikes[s2]) {
            const dReal *p = dBodyGetPosition(bike_get_frame_body(g_bikes[s2]));
            map_square((float)p[0] * f, (float)p[2] * f, 1.0f / 64);
        }
    // Going from last to first puts the leader's square on top where riders overlap.
    for (int i = g_standing_count - 1; i >= 0; i--) {
        Bike *b = slot_bike(g_standings[i].slot);
        if (!b) continue;
        // Tested before the position, so a leader who has finished turns grey rather than green.
        if (b->finished)
            glColor3f(0.25f, 0.25f, 0.25f);
        else if (i == 0)
            glColor3f(0, 1, 0);
        else
            glColor3f(1, 1, 1);
        const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
        map_square((float)p[0] * f, (float)p[2] * f, 1.0f / 128);
    }
    glEnd();
    Bike *viewed = slot_bike(g_view_slot);
    if (viewed) {
        dBodyID body = bike_get_frame_body(viewed);
        const dReal *p = dBodyGetPosition(body), *r = dBodyGetRotation(body);
        // ODE stores rotations as rows of four, so elements 2 and 10 are the x and z parts of the
        // body's local z axis. If that axis is exactly vertical, len is 0 and there is no heading
        // to draw.
        double a = r[2], b = r[10], len = sqrt(a * a + b * b);
        if (len > 0)
            map_arrow((float)p[0] * f, (float)p[2] * f, (float)(a / len), (float)(b / len));
    }
}

static void draw_intro(void)
{
    char title[TRACK_NAME_MAX], length[64];
    float alpha = 0;
    if (!hud_intro_texts(title, sizeof title, length, sizeof length, &alpha)) return;
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    glScalef(0.1f, 0.1f, 1);
    text_draw_centered_shadow(1, 1, 1, alpha, -10, 10, title);
    glTranslatef(0, -1, 0);
    if (length[0]) text_draw_centered_shadow(1, 1, 1, alpha, -10, 10, length);
}

void hud_draw(int slot)
{
    float hw = g_view_half_extent[0], hh = g_view_half_extent[1];
    // The caller's matrix is restored at the end, but the modes switched off here are not, so
    // later 3D drawing must set its own. With the depth test off, whatever is drawn later covers
    // what came before.
    glPushMatrix();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    Bike *bike = slot_bike(slot);
    if (bike) {
        draw_tachometer(bike, hw, hh);
        draw_pitboard(slot, bike, hw, hh);
        draw_blue_flags(slot, hw, hh);
        draw_remote_name(slot, hw, hh);
        if (g_render_settings.lean_indicator->current == 1) hud_lean_indicator(bike);
    }
    // The map and the intro need no bike, so they are still drawn when the slot is empty.
    draw_map(hw, hh);
    draw_intro();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glPopMatrix();
}

// ---- overlays ----

static void line(const char *text)
{
    // The matrix serves as the text cursor: each call leaves it one row lower for the next line.
    text_draw_white_shadow(text);
    glTranslatef(0, -1, 0);
}

// The bike in e->slot must exist; results_table skips entries without one. index is the place in
// the list, while row counts the rows drawn, so the stripes keep alternating when entries are
// skipped.
static void results_row(int index, int slot, const StandingEntry *e, int row, int final)
{
    (void) final;
    Bike *bike = slot_bike(e->slot);
    if (row & 1) ui_fill_rect(1, 1, 1, 0.25f, 0, 0, 19, 1);
    float c = e->slot == slot ? 1.0f : 0.75f;
    char text[64];
    snprintf(text, sizeof text, "%d", index + 1);
    text_draw_right_shadow(c, c, c, 1, 1.5f, text);
    snprintf(text, sizeof text, "%3s", bike_get_number(bike));
    text_draw_right_shadow(c, c, c, 1, 4, text);
    snprintf(text, sizeof text, "L%d", laps_of(e->gates));
    text_draw_right_shadow(c, c, c, 1, 6.25f, text);
    snprintf(text, sizeof text, "%7.3f", hud_results_gap(index));
    text_draw_right_shadow(c, c, c, 1, 11, text);
    int lap = 0;
    float best = hud_best_lap(bike, &lap);
    format_time(text, sizeof text, "", best, 1, "");
    text_draw_right_shadow(c, c, c, 1, 16.5f, text);
    snprintf(text, sizeof text, "(%d)", lap);
    text_draw_right_shadow(c, c, c, 1, 19, text);
}

// The table of finished riders (every rider once final); 1 when it was drawn.
static int results_table(int slot)
{
    int final = g_results_final;
    const StandingEntry *list = final ? g_final_standings : g_standings;
    int count = final ? g_final_standing_count : g_standing_count;
    if (count <= 0) return 0;
    Bike *first = slot_bike(list[0].slot);
    // The list's first rider decides whether there is a table at all: until he has finished,
    // nothing is drawn and the cursor stays where it was.
    if (!first || !first->finished) return 0;
    glPushMatrix();
    glTranslatef(0.25f, -0.25f, 0);
    ui_fill_rect(0, 0, 0, 0.25f, 0, 1, 19, -0.5f);
    text_draw_centered_shadow(1, 1, 1, 1, 0, 19, final ? "Final Results" : "Unofficial Results");
    glTranslatef(0, -1, 0);
    glPushMatrix();
    // The headings are drawn at half size, so column edges 0 to 38 cover the same 19 units as the
    // rows below.
    glScalef(0.5f, 0.5f, 1);
    static const char *const HEAD[6] = {"Pos.", "No.", "Lap", "Gap", "Best Time", "BLap"};
    static const float COL[7] = {0, 4, 8, 12.5f, 23, 33, 38};
    for (int k = 0; k < 6; k++)
        text_draw_centered_shadow(1, 1, 1, 1, COL[k], COL[k + 1], HEAD[k]);
    glPopMatrix();
    glTranslatef(0, -1, 0);
    int row = 0;
    for (int i = 0; i < count; i++) {
        Bike *b = slot_bike(list[i].slot);
        if (!b || (!final && !b->finished)) continue; // a freed time-trial slot has no bike
        results_row(i, slot, &list[i], row++, final);
        glTranslatef(0, -1, 0);
    }
    if (final) {
        char text[128];
        format_time(text, sizeof text,
                    "Total Race Time: ", (list[0].tick - g_race_start_tick) * g_timestep, 1, "");
        text_draw_shadow(0.75f, 0.75f, 0.75f, 1, text);
        glTranslatef(0, -2, 0);
        glPushMatrix();
        glScalef(0.5f, 0.5f, 1);
        for (int i = 0; i < count; i++) {
            Bike *b = slot_bike(list[i].slot);
            if (!b || laptime_gate_count(b) < 1) continue;
            // A penalty shows as a standings tick later than the rider's real last gate. Real tick
            // 5000 against 5500 with a 0.01 s step prints 5.00 seconds, and o is the number of
            // laps lost between the two gate counts.
            int real = laptime_gate_tick(b, laptime_gate_count(b) - 1);
            if (!(real < list[i].tick)) continue;
            int len = snprintf(text, sizeof text, "%3s penalized ", bike_get_number(b));
            int o = laps_of(laptime_gate_count(b)) - laps_of(list[i].gates);
            // snprintf returns the length it wanted, which can exceed the buffer, so len is tested
            // before each append to keep the remaining size from wrapping.
            if (o > 0 && len < (int)sizeof text)
                len += snprintf(text + len, sizeof text - (size_t)len, "%d %s ", o,
                                o == 1 ? "lap" : "laps");
            if (len < (int)sizeof text)
                snprintf(text + len, sizeof text - (size_t)len, "%.2f seconds for cutting track",
                         (list[i].tick - real) * g_timestep);
            text_draw_shadow(1, 0, 0, 1, text);
            glTranslatef(0, -1, 0);
        }
        glPopMatrix();
        glTranslatef(0, -0.5f, 0);
    }
    glPopMatrix();
    // Done after the matrix is restored, so the lines that hud_overlay_draw writes next start to
    // the right of the 19-unit table instead of over it.
    glTranslatef(19.5f, 0, 0);
    return 1;
}

static void stat_line(const char *label, int value, int *max)
{
    if (value > *max) *max = value;
    char text[128];
    snprintf(text, sizeof text, "%s - %d max=%d", label, value, *max);
    line(text);
}

int hud_ping_text(char *out, int size)
{
    // Returns 0 without touching out, so callers must test the result. The slot is checked here
    // because it indexes g_net_lag_ticks below.
    if (!g_draw_ping || !net_online() || g_net_slot < 0 || g_net_slot >= NET_SLOT_NONE) return 0;
    double ms = g_timestep * 1000; // one tick
    // The offset is the server's tick minus the local one: 3 ticks ahead with a 0.01 s step reads
    // 30ms, and it is negative when the local clock leads.
    snprintf(out, (size_t)size, "Ping - %dms (%dms offset)",
             (int)(g_net_lag_ticks[g_net_slot] * ms), (int)((g_net_server_tick - g_tick) * ms));
    return 1;
}

void hud_overlay_draw(int slot)
{
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    ui_begin_overlay(50);
    results_table(slot);
    // Based on the longest frame time recorded since the last call, so it shows the slowest
    // moment, not an average. The reset below runs even when the FPS line is off, which keeps old
    // peaks from lingering.
    int fps = g_frame_time_max > 0 ? (int)(1 / g_frame_time_max) : 0; // 0 on the first frame
    g_frame_time_max = 0;
    g_frame_time_min = 1;
    char text[160];
    if (g_draw_fps) {
        snprintf(text, sizeof text, "FPS - %d", fps);
        line(text);
    }
    if (g_draw_time) {
        int ticks = g_tick - g_race_start_tick;
        // Before the start the difference is negative and the clock is held at 0.
        format_time(text, sizeof text, "Time - ", (ticks > 0 ? ticks : 0) * g_timestep, 0, " ");
        line(text);
    }
    if (hud_ping_text(text, sizeof text)) line(text);
    if (g_draw_render_stats) {
        int ground = g_terrain ? g_terrain->fans_drawn : 0;
        int decals = g_terrain ? g_terrain->texels_rendered : 0;
        stat_line("Ground polygons", ground, &g_render_stat_max[0]);
        stat_line("Model polygons", g_drawn_triangles, &g_render_stat_max[1]);
        stat_line("Billboards", g_stat_billboards, &g_render_stat_max[2]);
        stat_line("Decals", decals, &g_render_stat_max[3]);
        stat_line("Texture Changes", g_stat_texture_changes, &g_render_stat_max[4]);
        stat_line("Shader Changes", g_shader_switches, &g_render_stat_max[5]);
    }
    int shown = g_msg_ring.shown < 5 ? g_msg_ring.shown : 5;
    for (int k = shown; k > 0; k--) {
        // Walks from the oldest of the last five messages to the newest. The remainder can be
        // negative in C++, so the ring size is added: with 16 lines, next = 1 and k = 3 give -2,
        // then 14.
        int i = ((g_msg_ring.next - k) % MSG_RING_LINES + MSG_RING_LINES) % MSG_RING_LINES;
        line(g_msg_ring.lines[i]);
    }
    ui_end();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
}
