#pragma once
// Where test and benchmark programs find the source tree and their build
// folder. Both are read at run time: the build folder is the nearest folder
// above the running program that holds CMakeCache.txt, and the source tree is
// the one that cache names. The compiled objects therefore do not depend on
// where a checkout lies, and a fresh clone reuses the compiler cache.
//
// This header is included in front of every test and benchmark source by the
// build (see cmake/Velmora.cmake), so the macros below read like the
// compile-time strings they replace: std::string(VELMORA_BUILD_DIR) + "/x".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace vpaths {

struct Dirs {
  std::string source;
  std::string build;
};

inline std::string ParentOf(const std::string& p) {
  const auto slash = p.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : p.substr(0, slash);
}

inline const Dirs& Locate() {
  static const Dirs dirs = [] {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n > 0) {
      exe[n] = '\0';
      for (std::string dir = ParentOf(exe);; dir = ParentOf(dir)) {
        std::ifstream cache(dir + "/CMakeCache.txt");
        std::string line;
        const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
        while (cache && std::getline(cache, line))
          if (line.compare(0, key.size(), key) == 0) return Dirs{line.substr(key.size()), dir};
        if (dir == "/") break;
      }
    }
    std::fprintf(stderr, "This program must run from inside its CMake build folder: no CMakeCache.txt above %s\n",
                 n > 0 ? exe : "it");
    std::exit(2);
  }();
  return dirs;
}

inline const std::string& TestDataDir() {
  static const std::string dir = Locate().source + "/tests/data";
  return dir;
}

inline const std::string& DefaultCorporaDir() {
  static const std::string dir = Locate().source + "/tests/corpora";
  return dir;
}

}  // namespace vpaths

#define VELMORA_SOURCE_DIR (::vpaths::Locate().source.c_str())
#define VELMORA_BUILD_DIR (::vpaths::Locate().build.c_str())
#define VELMORA_TEST_DATA (::vpaths::TestDataDir().c_str())
#define VELMORA_DEFAULT_CORPORA (::vpaths::DefaultCorporaDir().c_str())
