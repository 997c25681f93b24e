#pragma once
// The program block's two halves, shared by the program and its tests.
#include <cstdint>

class TIcon;

// The units' start-ups in their documented order, after SIGXFSZ is ignored
// (IgnoreFileSizeSignal: a save past a file size limit fails and says why
// instead of ending the program): the picture classes, the
// components' resources, the image library, the blend routines chosen by
// the processor test, the folder browser and the components' cursors.
// Later calls do nothing.
void StartVelmoraUnits();

// Creates the application's 33 forms, the main window first.
void CreateVelmoraForms();

// The sizes the program's icon "MAINICON" holds.
inline constexpr int32_t kProgramIconSizes[] = {16, 32, 48, 256};
// Loads "MAINICON" into Icon, showing its Size x Size entry; EResNotFound
// before the units have started.
void LoadProgramIcon(TIcon* Icon, int32_t Size);
