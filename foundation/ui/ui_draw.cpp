// ui_draw.cpp -- the interface frames, boxes and the drawing of every widget
#include "foundation/ui/ui.h"

const UiColorPair UI_PAIR_HEADING = {{0.9f, 0.9f, 0.9f, 1.0f}, {0, 0, 0, 0.25f}};
const UiColorPair UI_PAIR_ITEM = {{0.9f, 0.9f, 0.9f, 0.8f}, {0.5f, 0.5f, 0.5f, 0.25f}};
const UiColorPair UI_PAIR_ITEM_HIGHLIGHTED = {{0, 0, 0, 1.0f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const UiColorPair UI_PAIR_TOGGLE_OFF = {{0.9f, 0.9f, 0.9f, 0.8f}, {0.3f, 0.3f, 0.3f, 0.25f}};
const UiColorPair UI_PAIR_TOGGLE_ON = {{0.9f, 0.9f, 0.9f, 0.8f}, {0.2f, 0.2f, 0.2f, 0.25f}};
const UiColorPair UI_PAIR_GREEN = {{0.9f, 0.9f, 0.9f, 0.8f}, {0, 1, 0, 0.3f}};
const UiColorPair UI_PAIR_GREEN_STRONG = {{0.9f, 0.9f, 0.9f, 1.0f}, {0, 1, 0, 0.8f}};
const UiColorPair UI_PAIR_AVAILABLE = {{0.9f, 0.9f, 0.9f, 1.0f}, {0, 1, 0, 0.5f}};
const UiColorPair UI_PAIR_NOT_AVAILABLE = {{0, 0, 0, 1.0f}, {1, 0, 0, 0.5f}};
