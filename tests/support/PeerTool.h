#pragma once
// Peer tools (ImageMagick, Pillow, exiftool, netpbm, libtiff's tools...)
// and conformance suites that a test needs but the machine may lack.
//
// Outside CI a missing peer skips the test with a message naming it. Under
// CI (env CI set, as CI sets CI=true) every peer is installed by
// scripts/setup.sh and every suite ships with the project, so a missing one
// fails the test with its name instead.
//
// GoogleTest counts a skipped test as passed in the program's exit code, so
// each test program ends through ExitCodeAfterTests: when every test passed
// but a peer or suite was missing, it returns the code in env
// VELMORA_SKIP_CODE (77 under CTest), which CTest reports as a skipped test.
//
//   TEST(Exif, AgreesWithExiftool) {
//     VELMORA_REQUIRE_PROGRAMS("exiftool");
//     ...
//   }
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

namespace vtest {

// True when env CI is set to anything but "", "0" or "false".
bool UnderCI();

// The names of the programs not found on PATH, joined by ", "; empty when
// all are there. A name with a slash is checked as a path.
std::string MissingPrograms(std::initializer_list<std::string> programs);

// True when python3 can import every named module ("PIL", "numpy").
bool HavePythonModules(std::initializer_list<std::string> modules);

// Counts a missing peer or suite for ExitCodeAfterTests; returns `what`,
// the skip message.
std::string NoteMissingPeer(const std::string& what);

// For helpers that cannot end the test (a peer decoder, a conformance run):
// records `what` as a failure under CI, else as the test's skip (GoogleTest
// reports a test with a skip and no failure as skipped); the test goes on.
void ReportMissingPeer(const std::string& what);

// For peer helpers that run a program: true when it is on PATH (looked up
// once per program and run); else reports it with ReportMissingPeer and
// returns false.
bool CheckPeerProgram(const std::string& program);

// The number of NoteMissingPeer calls so far.
int MissingPeerCount();

// The test program's exit code: `result` (what RUN_ALL_TESTS returned),
// or env VELMORA_SKIP_CODE when result is 0 and a peer or suite was missing.
int ExitCodeAfterTests(int result);

}  // namespace vtest

// Ends the current test (or the void helper it is in) when `present` is
// false: a failure naming `what` under CI, a skip elsewhere. `what` says
// what is missing ("exiftool is not on PATH").
#define VELMORA_REQUIRE_PEER(present, what)                                                          \
  do {                                                                                               \
    if (!(present)) {                                                                                \
      const std::string velmora_peer_what_ = (what);                                                 \
      if (::vtest::UnderCI()) {                                                                      \
        GTEST_FAIL() << velmora_peer_what_ << " (CI is set: peers and suites are required)";        \
      }                                                                                              \
      GTEST_SKIP() << ::vtest::NoteMissingPeer(velmora_peer_what_);                                  \
    }                                                                                                \
  } while (0)

// The same for programs looked up on PATH: VELMORA_REQUIRE_PROGRAMS("tiffcp", "tiffdump").
#define VELMORA_REQUIRE_PROGRAMS(...)                                                                \
  do {                                                                                               \
    const std::string velmora_missing_programs_ = ::vtest::MissingPrograms({__VA_ARGS__});          \
    VELMORA_REQUIRE_PEER(velmora_missing_programs_.empty(),                                         \
                         "peer tool not on PATH: " + velmora_missing_programs_);                     \
  } while (0)
