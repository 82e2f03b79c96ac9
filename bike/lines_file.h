// lines_file.h -- the learned racing lines of a track on disk: "lines_novice", "lines_amateur",
// "lines_expert" in the track's folder
//
// Plain text: "ct03 %d\n" (slot segments), then per slot segment "%d\n" (its lines), and per
// line "%d %d %d %d %d %d %d %d %d\n" (point_count, seg_ticks, span_ticks, tested,
// best_seg_ticks, best_span_ticks, sum_seg_ticks, sum_span_ticks, mishaps) followed by
// point_count lines "[%f %f %f] %f %f\n" (x, y, z, speed, lean). Slot positions, picked ticks
// and line ids are not stored. A file is outside input: a record out of range is broken, and
// reading stops at the first broken record, keeping what came before.
#pragma once

#include "bike/autopilot.h"

struct VFile;

enum { LINES_SKILLS = 3 };

extern int g_learn_lines; // 0 ("--nolearn"): lines are learned but never written; default 1
extern int g_lines_skill; // 0 novice, 1 amateur, 2 expert, -1 none (no lines loaded)
// "lines_novice", "lines_amateur", "lines_expert".
extern const char *const g_lines_file_names[LINES_SKILLS];

// Writes every slot segment of g_line_slots to "@" + g_track_folder + "/" + file_name (a safe
// save: a failed write keeps the old file and is reported by the file layer). Does nothing and
// returns 0 while g_learn_lines is 0, without a track folder or when the file cannot be opened.
// 1 when the file was saved.
int lines_file_write(const char *file_name);
// Reads one line record (the nine numbers and the points) into slot, freeing the points it
// had and giving it a new line id; with a null slot the record is read and dropped. 1 when a
// whole, sound record was read; 0 for a short or broken one (point_count outside 1..4096,
// a point that is not five finite numbers, a time outside 0..1000000, a negative count or
// sum): the slot is then left as it was. Statistics too large are halved, then capped.
int lines_read_line(VFile *file, LineSlot *slot);
// Reads "@" + g_track_folder + "/" + file_name into the slots (the slots are not emptied
// first): the header must give exactly g_line_segments segments; each segment's lines fill
// slots 0, 1, ... in file order, lines past the 45th are read and dropped. With g_verbosity
// "%d: %d\n" (segment, lines) is logged. The first failed read ends the reading, keeping what
// was read. Returns the number of lines stored.
int lines_file_read(const char *file_name);
// 1 when a and b lie strictly on different sides of the line through p and q (x/z plane); a
// zero cross product counts as non-negative.
int lines_points_straddle(const float p[3], const float q[3], const float a[3], const float b[3]);
