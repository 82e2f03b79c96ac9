// font_local.h -- what the font files share among themselves
#pragma once

#include "foundation/font/font.h"

// The pen x after a tab at x (line heights): the next multiple of 8 space advances beyond it.
double text_tab_stop(double x);
