// host_local.h -- helpers shared inside the host layer only
#pragma once

#include <SDL.h>
#include <stdint.h>

// host_time_ms of an SDL event stamp (SDL_GetTicks when SDL queued it), never later than now.
uint64_t host_event_ms(Uint32 sdl_timestamp);

// Device records the window pump hands to the joystick and mouse buffers.
void host_joystick_note_button(const SDL_JoyButtonEvent *event);
void host_mouse_note_motion(const SDL_MouseMotionEvent *event);
void host_mouse_note_wheel(const SDL_MouseWheelEvent *event);
void host_mouse_note_button(const SDL_MouseButtonEvent *event);
