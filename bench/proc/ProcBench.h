#pragma once
// The transition effects' half of the processing benchmark
// (transitions_bench.cpp), which the program's main (proc_bench.cpp) calls.
#include <string>

// Registers the transition cases and their checks (the shown view and its
// frames are made here).
void RegisterTransitionCases();
// The frames' size and the peers, for the setup line.
std::string TransitionSetup();
// A 1-second transition of every type on the shown view on the real clock;
// prints the ten slowest by frame time.
void TransitionFrameRates();
// Frees the view and the peers' images.
void FinishTransitionCases();
