// Peer tools and suites a test needs: skip outside CI, fail under it.
#include "tests/support/PeerTool.h"

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>

#include "tests/support/Process.h"

namespace vtest {

namespace peertool_cpp {
// Decides what becomes of a test whose outside program or Python module is absent, and carries the
// skips through to the exit code. The header's macro calls NoteMissingPeer only when it skips, so
// this counter stays untouched by failures under CI. ExitCodeAfterTests reads it, so it must run
// after the tests.
std::atomic<int> gMissing{0};
}  // namespace peertool_cpp

bool UnderCI() {
  const char* ci = std::getenv("CI");
  if (!ci || !*ci) return false;
  const std::string v = ci;
  return v != "0" && v != "false" && v != "FALSE" && v != "False";
}

std::string MissingPrograms(std::initializer_list<std::string> programs) {
  std::string missing;
  for (const std::string& p : programs)
    if (!HaveProgram(p)) missing += (missing.empty() ? "" : ", ") + p;
  return missing;
}

bool HavePythonModules(std::initializer_list<std::string> modules) {
  std::string imports;
  for (const std::string& m : modules) imports += "import " + m + "\n";
  // One script holds all the imports, so the first that fails ends python3 with an error.
  return RunCommand("/usr/bin/python3 -c " + ShellQuote(imports) + " >/dev/null 2>&1", 30000).Ok();
}

std::string NoteMissingPeer(const std::string& what) {
  ++peertool_cpp::gMissing;
  return what;
}

// The macro returns from this function only, so the caller's test carries on.
void ReportMissingPeer(const std::string& what) { VELMORA_REQUIRE_PEER(false, what); }

bool CheckPeerProgram(const std::string& program) {
  static std::mutex lock;
  static std::map<std::string, bool> known;
  bool present;
  {
    std::lock_guard<std::mutex> hold(lock);
    auto it = known.find(program);
    // Absence is cached too, but each call for an absent program still reports it.
    present = it != known.end() ? it->second : (known[program] = HaveProgram(program));
  }
  if (!present) ReportMissingPeer("peer tool not on PATH: " + program);
  return present;
}

int MissingPeerCount() { return peertool_cpp::gMissing.load(); }

int ExitCodeAfterTests(int result) {
  // A real failure keeps its own code, whatever was skipped.
  if (result != 0 || MissingPeerCount() == 0) return result;
  const char* code = std::getenv("VELMORA_SKIP_CODE");
  std::cout << "[ PEERS    ] " << MissingPeerCount()
            << " test(s) skipped for a missing peer tool or suite (CI=true makes that a failure)" << std::endl;
  if (!code || !*code) return result;
  return std::atoi(code);
}

}  // namespace vtest
