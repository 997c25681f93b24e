#pragma once
// The hourglass over the whole application while a piece of work runs, and
// the hook through which an on-screen backend shows the application-wide
// cursor (Screen->Cursor) the moment it changes: while the program works,
// no input arrives that would let the backend look at it.
#include <functional>

#include "platform/vcl/Controls.h"

// Hook is told each change of Screen's cursor; an empty hook removes it.
void SetScreenCursorHook(std::function<void(TCursor)> Hook);
// Called by Screen when its cursor changes.
void ScreenCursorChanged(TCursor Cursor);

// Sets the hourglass when made and puts the cursor before it back when it
// goes (also when an exception leaves the work).
class TBusyCursor {
 public:
  TBusyCursor();
  ~TBusyCursor();
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;

 private:
  TCursor FSaved;
};
