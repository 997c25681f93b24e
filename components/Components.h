#pragma once
// The interface components' start-up. StartComponents registers what the
// components load by name: the cursor resources "VX_HANDCUR" and
// "VX_DRAGCUR", the bitmap resources "VXSPINUP", "VXSPINDOWN", "FEDITBMP",
// "LBOK" to "LBALL" and "LBARROW", and the clipboard format for icons.
// The program calls it once at start, after the platform is up and before
// any component is made; later calls do nothing.
void StartComponents();
