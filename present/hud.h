// hud.h -- the in-race HUD (tachometer, gear, pitboard, blue flags, names, lean, map, intro
// titles) and the overlays (results table, status lines, messages)
//
// Both layers draw at z = -1 of the perspective render_set_projection left, in units of
// g_view_half_extent, blended SRC_ALPHA / ONE_MINUS_SRC_ALPHA. They read the race and change
// nothing but their own statistics maxima and the frame-time extremes they reset.
#pragma once

#include "foundation/ui/ui.h"

struct Bike;

// HUD pictures, loaded once at start-up (permanent): "!@tach.png", "!@shifter.png" (3 x 3
// atlas of gear symbols), "!@pitboard.png". 0 = none (the quad is drawn untextured).
extern unsigned g_hud_tach_texture;
extern unsigned g_hud_shifter_texture;
extern unsigned g_hud_pitboard_texture;

// Overlay switches (the settings and console commands set them).
extern int g_draw_fps;
extern int g_draw_time;
extern int g_draw_ping;
extern int g_draw_render_stats;
// Running maxima of the six render counters (ground, model polygons, billboards, decals,
// texture changes, shader changes); the console zeroes them when it switches the lines on.
extern int g_render_stat_max[6];

// The instruments of the rider in slot; the map and intro titles also without a bike.
void hud_draw(int slot);
// Results table, status lines and messages; slot marks that rider's row.
void hud_overlay_draw(int slot);

void hud_lean_indicator(const Bike *bike);
// The band of a lean (radians, + left): red beyond 0.6283185307179586 rad, else black.
void hud_lean_band(double lean);
void hud_arc_band(float a0, float a1, float r0, float r1, const float c0[4], const float c1[4]);

// ---- the texts the HUD shows, worked out apart from the drawing (tests compare them) ----

// "L%d P%d" (or "P%d" in a time trial) of the slot's rider; 0 when the slot has no bike.
int hud_pitboard_texts(int slot, char *lap_pos, int lap_pos_size, char *gap, int gap_size,
                       char *last, int last_size, char *best, int best_size);
// The blue-bar text of riders about to lap the slot's rider (empty when none).
void hud_blue_flag_text(int slot, char *out, int size);
// The intro title's two lines (long name or series event, race length); 0 after 3 s.
int hud_intro_texts(char *title, int title_size, char *length, int length_size, float *alpha);
// The overlay's "Ping - %dms (%dms offset)" line: the lag the server measured for the player's
// server slot and how far the server's tick is ahead of ours, in ms. 0 (nothing shown) unless
// g_draw_ping is on and the client is connected with a server slot.
int hud_ping_text(char *out, int size);
// Seconds of the gap shown on the pitboard for a standings index (0 when not comparable).
float hud_gap_seconds(int index);
// Seconds the results table shows for a standings index: the deficit to the rider ahead,
// 0.000 for the leader (whose pitboard shows his lead instead).
float hud_results_gap(int index);
// Best lap of the bike (laps 2 .. n) in seconds and its number, 0 when none.
float hud_best_lap(const Bike *bike, int *lap);
