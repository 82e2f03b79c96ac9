// game_data_digest.cpp -- the digest that identifies the game data, kept in one place
//
// RIPEMD-160 of the first MiB of "zzzz.saf" as tools/mkdata writes it; a test checks that the
// two agree. Regenerate this value whenever the archive's contents change.
#include "foundation/files/files.h"

const char g_game_data_digest[] = "b6eeacaca6fcdcbd7d792f35783c712a07bc9e17";
