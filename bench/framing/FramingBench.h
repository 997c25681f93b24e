#pragma once
// The framing benchmark's cases live in several files. Each file has one
// function that registers its checks and benchmarks; main starts the
// application and then calls them in this order.

namespace framing_bench {

void RegisterBorderCases();      // border_bench.cpp
void RegisterArtisticCases();    // artistic_bench.cpp
void RegisterLayerFrameCases();  // layerframes_bench.cpp
void RegisterDialogCases();      // dialog_bench.cpp

}  // namespace framing_bench
