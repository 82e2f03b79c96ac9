// editor.h -- the track editor: reshape and repaint the loaded track, place its objects
//
// The editor is a mode of the game present only with "--editor". It edits the track loaded at
// the moment: the track loader calls editor_init after a load and editor_shutdown before the
// release (through g_track_hooks, filled by editor_install). While the main loop shows the
// editor view it draws editor_render instead of the world, offers every input event to
// editor_handle_key first, and runs editor_update once per tick instead of the race tick.
#pragma once

struct VoklWindow;
struct TerrainField;

// Fills every hook the editor answers: the track loader's (every loaded track is edited in
// `window`) and the main loop's editor view (keys, tick, drawing in g_frontend_editor). Called
// once by start-up's wiring block, only when the editor option is given.
void editor_install(VoklWindow *window);

// Starts editing the track just loaded into terrain: view, modes, undo ring (the loaded ground
// is its first snapshot), gradients from "edinfo". Out of memory ends the program.
void editor_init(VoklWindow *window, TerrainField *terrain);
// Frees what editor_init allocated; the panel's widgets keep their values for the next track.
void editor_shutdown(void);

// One editor tick (1/128 s): hover, view drag, the held tool.
void editor_update(void);

// One input event (code as the event queue gives it). 1 when the editor used it, 0 when the
// main loop shall handle it (Tab always).
int editor_handle_key(int code, int pressed);

// Draws one frame: the track from above, the tool's overlays and the tool panel.
void editor_render(void);

// The world point (x, z) under window pixel (px, py), y downwards.
void editor_screen_to_world(float px, float py, float *x, float *z);

// Feet: the ground height at a world point, by the terrain's one height rule.
float editor_height_at(const TerrainField *terrain, float x, float z);

// Copies the heights into the stroke base and the next undo slot when they changed since the
// last snapshot; otherwise nothing.
void editor_take_snapshot(void);

// Writes the gradients to the track's "edinfo". 1 on success; 0 after "Can't open 'edinfo'" or
// a failed save (the old file stays).
int editor_write_edinfo(void);
