// wiring.h -- every forward call of the game, filled in one block at start-up
//
// A subsystem calls the ones after it only through hook records (function pointers named for
// what they do). Each subsystem that answers fills all of its entries in its own install
// function; wiring_install calls them in the subsystems' order, so that block is the whole map
// of who answers whom. wiring_entries lists every entry, with why the game may leave it null.
#pragma once

struct MainLoop;
struct CmdlineOptions;

enum { WIRING_ENTRIES_MAX = 128 };

// One hook entry after the wiring: its record and name, whether it is filled, and why the
// game may leave it null (null when the game needs it).
struct WiringEntry {
    const char *name;
    int set;
    const char *may_be_null;
};

// Fills every hook of the game (the loop's own into loop->hooks), after the window, the
// bindings and the physics world are up and before the first race. Entries that only some
// starts need ("--editor", "--record-audio") are filled only then.
void wiring_install(MainLoop *loop, const CmdlineOptions *options);

// Copies every hook entry, in the records' order, into out (at most max); returns the count.
int wiring_entries(const MainLoop *loop, WiringEntry *out, int max);

// Logs each entry still null, with the reason when the game may leave it so; returns how many
// of them the game needs (0 when the wiring is whole).
int wiring_log_unset(const MainLoop *loop);
