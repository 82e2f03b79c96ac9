// game_data_digest.cpp -- the digest that identifies the game data, kept in one place
//
// RIPEMD-160 of the first MiB of "zzzz.saf" as tools/mkdata writes it; a test checks that the
// two agree. Regenerate this value whenever the archive's contents change.
#include "foundation/files/files.h"

const char g_game_data_digest[] = "92a3fde486fe1edf33ba5bb8d8ab7f0c2b0c7a0e";
