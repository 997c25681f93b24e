// Runs a fuzz target's entry point once over each file named (folders are
// read file by file, in name order), without libFuzzer:
//   fuzz_replay TARGET FILE_OR_FOLDER...
// The checking build links every target into this one program, so that each
// one is compiled with the tests and its seeds are played under the
// sanitizers. A crash or a sanitizer report ends the run as it would end a
// fuzzing run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/ReplayTargets.h"

namespace {

std::vector<std::filesystem::path> Inputs(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      std::vector<std::filesystem::path> inside;
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) inside.push_back(e.path());
      std::sort(inside.begin(), inside.end());
      files.insert(files.end(), inside.begin(), inside.end());
    } else {
      files.push_back(p);
    }
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const FuzzTarget* target = nullptr;
  for (size_t i = 0; argc > 1 && i < kFuzzTargetCount; ++i)
    if (std::string_view(argv[1]) == kFuzzTargets[i].Name) target = &kFuzzTargets[i];
  if (!target) {
    std::fprintf(stderr, "usage: %s TARGET FILE_OR_FOLDER...\nthe targets:", argv[0]);
    for (size_t i = 0; i < kFuzzTargetCount; ++i) std::fprintf(stderr, " %s", kFuzzTargets[i].Name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  // The target sees the command line a fuzzing run would give it: the
  // program's name and the files.
  argv[1] = argv[0];
  --argc;
  ++argv;
  if (target->Initialize) target->Initialize(&argc, &argv);
  const auto files = Inputs(argc, argv);
  if (files.empty()) {
    std::fprintf(stderr, "%s: no input files\n", argv[0]);
    return 2;
  }
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", f.c_str());
      return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    target->TestOneInput(bytes.data(), bytes.size());
  }
  std::printf("%zu inputs played\n", files.size());
  return 0;
}
