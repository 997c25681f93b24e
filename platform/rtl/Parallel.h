// Work on the rows of a picture spread over the machine's cores.
#pragma once

#include <cstdint>
#include <functional>

// Runs Body(First, Last) over bands of the rows [0, Rows) that together
// cover each row once, on up to one thread per core; returns when every
// band is done. Work of fewer than about a million units (Rows x
// UnitsPerRow, e.g. pixels) runs as one band on the calling thread, where
// threads would cost more than they save. An exception thrown by a band is
// thrown again here, after the other bands have ended. Body must not depend
// on the order of the bands.
void ForEachRowBand(int32_t Rows, int64_t UnitsPerRow, const std::function<void(int32_t First, int32_t Last)>& Body);

// The number of bands ForEachRowBand would use for this work.
int32_t RowBandCount(int32_t Rows, int64_t UnitsPerRow);
