// console.h -- the console line (menu page 16): chat, commands, history, log scrolling
#pragma once

#include "foundation/ui/ui.h"

extern UiTextField g_console_line; // "> ", 119 characters, insert mode
extern int g_console_scroll;       // lines the log view is scrolled back, 0..950
extern double g_chat_last_time;    // g_now of the last chat line sent

// The page's key handler: Enter runs the line, up and down browse the 100-line history,
// page up and down scroll the log, every other key edits the line.
void menu_keys_console(int key);
// Runs one line: 1 when it was handled (the caller keeps it in the history and clears it), 0
// when not (an unknown command, chat held back by the two-second limit).
int console_execute(const char *line);
// The name the recording is saved under; 0 after a message when none is recorded or the name
// is too long.
int console_name_demo(const char *text);
// Offers "@outgoing/" + the word after "sendfile" to the server.
void console_send_file(const char *line);
