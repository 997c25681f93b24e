#pragma once
// The program block's two halves, shared by the program and its tests.

// The units' start-ups in their documented order: the picture classes, the
// components' resources, the image library, the blend routines chosen by
// the processor test, the folder browser and the components' cursors.
// Later calls do nothing.
void StartVelmoraUnits();

// Creates the application's 33 forms, the main window first.
void CreateVelmoraForms();
