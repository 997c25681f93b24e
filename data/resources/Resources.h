// The application's compiled-in glyphs and icon: "PFLIST16", "PFLIST24",
// "STEPS_OPEN", "STEPS_FRAMES", "STEPS_EFFECTS", "STEPS_SAVE", "STEPS_PRINT"
// (bitmaps) and "MAINICON" (icon). The program calls
// RegisterVelmoraResources once at start-up, before any form loads a glyph.
#pragma once

void RegisterVelmoraResources();
