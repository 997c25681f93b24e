#pragma once
// The components' extra screen cursors.
#include <cstdint>

constexpr int16_t crVxHand = 14000;      // cursor resource "VX_HANDCUR"
constexpr int16_t crVxDragHand = 14001;  // cursor resource "VX_DRAGCUR"

// Puts the two cursors into the screen's cursor table (start-up step; the
// resources themselves are registered when the program starts).
void LoadVxCursors();
