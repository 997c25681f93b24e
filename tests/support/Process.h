#pragma once
// Running shell commands with a time limit, for peer decoders and tools.
#include <cstdint>
#include <string>
#include <vector>

namespace vtest {

struct CommandResult {
  int ExitCode = -1;      // the command's exit status, -1 when killed
  int Signal = 0;         // the signal that ended it, 0 if none
  bool TimedOut = false;  // killed after the time limit
  bool Truncated = false; // stdout went past the size limit
  std::vector<uint8_t> Stdout;
  std::string Stderr;     // at most 64 KiB kept
  bool Ok() const { return ExitCode == 0 && !TimedOut && Signal == 0; }
};

// Runs `sh -c command`, feeding `input` on stdin, capturing stdout and stderr.
// After timeoutMs the whole process group is killed.
CommandResult RunCommand(const std::string& command, int timeoutMs = 30000,
                         const std::vector<uint8_t>& input = {}, size_t maxStdout = size_t(1) << 30);

// Runs this test program again, on the tests that filter (a --gtest_filter
// value) selects, in a fresh process started as from a shell: signals at
// their default actions, CTest's sharding left out. Its stdout holds
// GoogleTest's report.
CommandResult RunThisTestProgram(const std::string& filter, int timeoutMs = 300000);

// 'text' quoted for sh.
std::string ShellQuote(const std::string& text);

// True when `name` is found on PATH.
bool HaveProgram(const std::string& name);

}  // namespace vtest
