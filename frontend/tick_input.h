// tick_input.h -- each tick's input: events to bindings, menu keys and commands; axes to the
// nine channels; channels to the local rider's bike
//
// Fills the main loop's read_events, read_axes, apply_controls and its queries. Works on a copy
// of g_control_table taken by tick_input_init, and reads the window's events stamped up to the
// tick's moment of real time.
#pragma once

#include "frontend/bindings.h"
#include "frontend/mainloop.h"

struct TickInput {
    VoklWindow *window;
    ControlMapping table[CONTROL_MAPPINGS + 1]; // the loop's copy of g_control_table
    float channels[CHANNEL_COUNT];
    int mouse_left_held; // the last state of the "cursor-left" menu key
    int sticky_toggle;   // "Sticky Sit/Dab": the dab held by the last rising edge
    float prev_dab;      // channel 6 of the previous tick
    int remembered_page; // g_menu_page as the last event saw it
};
extern TickInput g_tick_input;

// Takes the window and the copy of the control table (after bindings_bind_all).
void tick_input_init(VoklWindow *window);
// Sets the loop's input hooks and queries (quit, local view, menu open, connect requested).
void tick_input_install(MainLoop *loop);

// With the frame's own event handling (frontend/frame.cpp, after frame_install_hooks): fills
// its page hooks (channels, the key step, the capture, the command bindings) and the loop's
// read_axes and apply_controls, for the game window g_window.
void tick_input_connect_frame(MainLoop *loop);

// One event of a tick, in the loop's order of checks (exposed for the tests).
void tick_input_event(MainLoop *loop, int code, int pressed);
// Re-seats every bike on the ground the editor may have changed: raised a quarter foot at a
// time while it touches, at most to 20 ft above the highest ground.
void tick_input_reseat_bikes(void);
