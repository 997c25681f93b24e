#pragma once
#include <cstddef>
// The framing benchmark's cases live in several files. Each file has one
// function that registers its checks and benchmarks; main starts the
// application and then calls them in this order.

namespace framing_bench {

void RegisterBorderCases();      // border_bench.cpp
void RegisterArtisticCases();    // artistic_bench.cpp
void RegisterLayerFrameCases();  // layerframes_bench.cpp
void RegisterDialogCases();      // dialog_bench.cpp
// The peak memory of the program through dialog I (open, preview, OK), in
// a process that has only started the program; false when there is no
// dialog I (dialog_bench.cpp).
bool RunDialogPeak(size_t I);

// Artistic Frames' oak tile at its percentage chosen in the shown dialog,
// and Magick++ building the same frame (artistic_bench.cpp).
void ChooseArtisticTile();
void ArtisticPeer();

}  // namespace framing_bench
