#pragma once
// Start-up and shut-down of the whole image library. The program (and every
// test or benchmark that uses the library) calls IEInitializeLibrary once
// before anything else of the library and IEFinalizeLibrary at the end.
// Nested calls are counted; only the first start and the last end act.
//
// Start-up order: SIGXFSZ ignored when it has its default action (so that a
// save past the process's file size limit fails with its reason instead of
// ending the process; IgnoreFileSizeSignal), the input/output unit (debug log, temporary folder, LZW
// hooks, the format registry, the colour conversion hook), the
// shared globals (grey weights, the loader lock), the utility unit (file
// storage threshold, cosine table), the processing unit (the 3 x 3 kernel
// list, the bit-expansion table, the "PICTOR RAW FORMAT" clipboard format),
// the view unit (screen depth and
// resolution, default resolution 300 dpi, system metrics, the inverting
// pen). Shut-down runs the units in the opposite order.
// The utility unit's step also reads the system language and fills the word
// table (iewords.h); its shut-down releases the table.
// The list of preset pictures (iepresetim.h) is built after it and freed
// with it.
void IEInitializeLibrary();
void IEFinalizeLibrary();
