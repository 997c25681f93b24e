#pragma once
// Conformance suites of real files. A suite is a folder under the corpus
// root (env VELMORA_CORPORA, else the project's tests/corpora) holding
// MANIFEST.tsv (relpath, bytes, sha256, expect, ...) and optionally
// PEERCHECK.tsv (relpath, expect, one column per peer: "ok" or "FAIL(n)").
//
// Typical test:
//   TEST(PngConformance, Suite) {
//     VELMORA_REQUIRE_CORPUS(suite, "pngsuite");
//     vtest::ConformanceOptions opt;
//     opt.Extensions = {".png"};
//     opt.Peer = "imagemagick";
//     vtest::RunConformance(*suite, opt, [](const std::vector<uint8_t>& bytes, const std::string&) {
//       return DecodeWithOurReader(bytes);  // an RgbaImage, or throws an Exception
//     });
//   }
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/PeerTool.h"
#include "tests/support/Process.h"
#include "tests/support/TestImage.h"

namespace vtest {

struct CorpusEntry {
  std::string RelPath;
  int64_t Bytes = -1;
  std::string Sha256;
  std::string Expect;  // good, bad, edge, questionable, ref
  std::string FullPath;
  std::map<std::string, std::string> Columns;  // every manifest column by name
  std::map<std::string, std::string> Peers;    // PEERCHECK results by peer name
};

// The corpus root: $VELMORA_CORPORA, else the project's tests/corpora.
std::string CorporaRoot();

class CorpusSuite {
 public:
  // Reads the suite's manifest; nullopt with the reason when the root, the
  // suite or its manifest is missing.
  static std::optional<CorpusSuite> Open(const std::string& suite, std::string* whyMissing = nullptr);
  // Reads a suite from an explicit folder.
  static std::optional<CorpusSuite> OpenDir(const std::string& dir, std::string* whyMissing = nullptr);

  const std::string& Name() const { return name_; }
  const std::string& Dir() const { return dir_; }
  const std::vector<CorpusEntry>& Entries() const { return entries_; }
  // Entries with this class ("good", "bad", ...) and, when given, one of the
  // file extensions (compared without regard to case, with the dot: ".png").
  std::vector<CorpusEntry> Select(const std::string& expect, const std::vector<std::string>& extensions = {}) const;

 private:
  std::string name_, dir_;
  std::vector<CorpusEntry> entries_;
};

// Ends the current test when the suite is not there: outside CI a skip with
// the reason (under VELMORA_CORPUS_SKIP_CODE the program ends at once
// instead, see ExitIfSuiteMissing); under CI, where the suites ship with the
// project, a failure.
#define VELMORA_REQUIRE_CORPUS(var, suiteName)                     \
  std::string var##_why;                                           \
  auto var = ::vtest::CorpusSuite::Open(suiteName, &var##_why);    \
  if (!var) ::vtest::ExitIfSuiteMissing(var##_why);                \
  VELMORA_REQUIRE_PEER(var.has_value(), var##_why)

// When env VELMORA_CORPUS_SKIP_CODE holds an exit code and CI is not set,
// prints the reason and ends the program with that code at once. CTest runs
// each suite's tests apart with this set and reports the code as a skipped
// test, so that a missing suite never shows as passed. Otherwise returns.
void ExitIfSuiteMissing(const std::string& why);

// True when the named peer of PeerDecode can run here (its program, or
// python3 with Pillow, is installed); `what` then stays untouched, else
// it says what is missing. A name PeerDecode does not know counts as there.
bool PeerAvailable(const std::string& peer, std::string* what = nullptr);

// The file's bytes; throws std::runtime_error when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::string Sha256Hex(const std::vector<uint8_t>& bytes);
// Checks size and checksum against the manifest; empty when they match.
std::string VerifyEntry(const CorpusEntry& e, const std::vector<uint8_t>& bytes);

// Decodes a file with a named peer to RGBA (first frame or page). Peers:
// "imagemagick", "imagemagick-srgb" (ImageMagick turning CMYK and CIE
// L*a*b* pictures into sRGB, where its plain output hands their own
// channels out; the manifest's "imagemagick" column stands for it),
// "netpbm", "pillow", "djpeg", "opj_decompress", and
// "opj_decompress_native" (its samples at their own precision, each reduced
// to its top 8 bits, alpha dropped). nullopt with
// the reason when the peer fails, is missing or is not one of these; a
// missing peer also skips the test (fails it under CI, see PeerTool.h).
std::optional<RgbaImage> PeerDecode(const std::string& peer, const std::string& path, std::string* error = nullptr,
                                    int timeoutMs = 30000);

// Our decoder: returns the image or throws (an Exception for a rejected file).
using Decoder = std::function<RgbaImage(const std::vector<uint8_t>& bytes, const std::string& path)>;

struct DecodeOutcome {
  enum Kind { Decoded, RaisedOurError, RaisedOtherError, Crashed, TimedOut };
  Kind Result = Crashed;
  std::string Message;  // error message, signal or exit description
  RgbaImage Image;
  double Seconds = 0;
};
const char* KindName(DecodeOutcome::Kind k);

// Runs the decoder in a child process under a time limit, so that a crash or
// a hang is reported for the file instead of ending the test program. With
// env VELMORA_CORPUS_INPROCESS=1 it runs in-process (for debugging). The
// child ends without the exit-time leak check; env VELMORA_CORPUS_LEAKCHECK=1
// checks each decode for leaks (reported as Crashed), at the cost of two
// heap scans per file.
DecodeOutcome RunDecoderIsolated(const Decoder& decode, const std::vector<uint8_t>& bytes, const std::string& path,
                                 int timeoutMs = 20000);

// The largest channel difference accepted for a file, and the rule that
// justifies it (empty for an exact match).
struct Allowance {
  int Tolerance = 0;
  std::string Rule;
};

// One row of a format's table of allowances: what the file is (Applies,
// on facts read from the file), the allowance and its rule.
template <typename Facts>
struct AllowanceRow {
  const char* What;
  bool (*Applies)(const Facts&);
  int Tolerance;
  const char* Rule;
};

// The allowance of the first row that applies; none for a file no row names.
template <typename Facts, size_t N>
Allowance FirstAllowance(const AllowanceRow<Facts> (&Table)[N], const Facts& F) {
  for (const AllowanceRow<Facts>& a : Table)
    if (a.Applies(F)) return {a.Tolerance, std::string(a.What) + ": " + a.Rule};
  return {};
}

struct ConformanceOptions {
  std::vector<std::string> Extensions;  // only these files (".png"); empty: all but "ref"
  std::string Peer;                     // compare good files with this peer; empty: no comparison
  int Tolerance = 0;                    // largest channel difference accepted
  // When set, each file's allowance in place of Tolerance, chosen by what
  // the file is; its rule is shown in the file's report line.
  std::function<Allowance(const CorpusEntry&)> AllowanceOf;
  int TimeoutMs = 20000;
  bool CheckChecksums = true;
  // Files to leave out, with the reason shown in the report.
  std::map<std::string, std::string> Skip;
  // Optional extra filter.
  std::function<bool(const CorpusEntry&)> Filter;
};

struct FileReport {
  std::string RelPath;
  std::string Expect;
  bool Passed = false;
  bool Skipped = false;
  std::string Detail;
};

// Runs every selected file: "good" must decode (and match the peer when
// the peer accepted the file; a peer that is not installed skips the test
// outside CI and fails it under CI, see PeerTool.h), "bad" must raise our error, "edge" and
// "questionable" may do either; none may crash or hang. Each failing file
// adds a test failure naming it; a summary is printed. Set
// VELMORA_CORPUS_VERBOSE=1 to print every file.
std::vector<FileReport> RunConformance(const CorpusSuite& suite, const ConformanceOptions& options,
                                       const Decoder& decode);

}  // namespace vtest
