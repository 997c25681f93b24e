#pragma once
// The image library's input/output unit: its debug log and its start-up and
// shut-down steps.
#include <functional>
#include <string>

#include "platform/rtl/SysUtils.h"

// File name of the debug log; empty means no logging.
extern std::string IEDebugLogFile;
// Where the log reads the date and time of each line (the system clock
// unless replaced, for example by a test).
extern std::function<TDateTime()> IEDebugLogClock;

// Appends one line: short date, a blank, long time, " : ", Message, CR LF.
// Nothing while IEDebugLogFile is empty; EInOutError when the file cannot be
// opened or written. Lines from several threads do not interleave.
void IEWriteDebugLog(const std::string& Message);

// Start-up and shut-down steps of this unit (run by IEInitializeLibrary and
// IEFinalizeLibrary).
void IEPictorIOStartup();
void IEPictorIOShutdown();
