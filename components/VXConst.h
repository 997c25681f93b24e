#pragma once
// The components' extra screen cursors.
#include <cstdint>

constexpr int16_t crVxHand = 14000;      // cursor resource "VX_HANDCUR"
constexpr int16_t crVxDragHand = 14001;  // cursor resource "VX_DRAGCUR"

// Registers the cursor resources "VX_HANDCUR" and "VX_DRAGCUR" (part of
// StartComponents).
void RegisterVxCursors();
// Puts the two cursors into the screen's cursor table (once the screen
// exists; the resources come from StartComponents).
void LoadVxCursors();
