// Shell commands with a time limit.
#include "tests/support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace vtest {

// Single quotes make sh take everything literally except another single quote, so each one closes
// the string, adds an escaped quote and opens the string again: it's becomes 'it'\''s'. Empty text
// gives '', which is still one argument.
std::string ShellQuote(const std::string& text) {
  std::string r = "'";
  for (char c : text) {
    if (c == '\'') r += "'\\''";
    else r += c;
  }
  return r + "'";
}

CommandResult RunThisTestProgram(const std::string& filter, int timeoutMs) {
  char self[4096];
  // readlink writes no terminating zero, so one byte of the buffer is held back for the one added
  // below.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    CommandResult r;
    r.Stderr = "cannot find the test program";
    return r;
  }
  self[n] = 0;
  // CTest's sharding would leave the child a share of the filter's tests.
  return RunCommand("exec env -u GTEST_SHARD_INDEX -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_STATUS_FILE " +
                        ShellQuote(self) + " " + ShellQuote("--gtest_filter=" + filter),
                    timeoutMs);
}

// The shell does the lookup and both outputs are discarded, so the answer rests on the exit status
// alone, within ten seconds.
bool HaveProgram(const std::string& name) {
  return RunCommand("command -v " + ShellQuote(name) + " >/dev/null 2>&1", 10000).Ok();
}

// Runs the command in a process group of its own and serves its three pipes from one poll loop, so
// neither side can block the other on a full pipe. The loop normally ends when both outputs close;
// the child is then reaped. If a pipe cannot be made, the default result comes back, with ExitCode
// -1.
CommandResult RunCommand(const std::string& command, int timeoutMs, const std::vector<uint8_t>& input,
                         size_t maxStdout) {
  CommandResult r;
  int in[2], out[2], err[2];
  // Close-on-exec keeps this process's pipe ends out of the child. A child holding the write end
  // of its own stdin would never see end of file there. The dup2 actions below give it plain
  // copies as 0, 1 and 2.
  if (pipe2(in, O_CLOEXEC) != 0) return r;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return r;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    return r;
  }
  // posix_spawn avoids copying the (large, sanitizer-shadowed) address space.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Writing to a command that stopped reading must give EPIPE here, not end
  // the test program; the command itself gets the default SIGPIPE back, and
  // the default SIGXFSZ, which the libraries' start-ups ignore: it starts as
  // from a shell.
  static const bool ignorePipe = (signal(SIGPIPE, SIG_IGN), true);
  (void)ignorePipe;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  // Group 0 makes the child leader of a new group whose id is its pid, which is what lets the kill
  // below reach the shell's own children too.
  posix_spawnattr_setpgroup(&attr, 0);
  std::string cmd = command;
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), cmd.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, "/bin/sh", &fa, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // The child's ends must be closed here as well: while this process held a write end, reading the
  // outputs would never reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    r.Stderr = "cannot start /bin/sh";
    return r;
  }
  // A blocking write of a large input could stall while the command itself waits for its output to
  // be read.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool outOpen = true, errOpen = true;
  char buf[65536];
  while (outOpen || errOpen) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      r.TimedOut = true;
      break;
    }
    pollfd fds[3];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outOpen) { fds[n] = {out[0], POLLIN, 0}; outIdx = n++; }
    if (errOpen) { fds[n] = {err[0], POLLIN, 0}; errIdx = n++; }
    if (in[1] >= 0) { fds[n] = {in[1], POLLOUT, 0}; inIdx = n++; }
    int pr = poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(left, 1000)));
    if (pr < 0 && errno != EINTR) break;
    if (pr <= 0) continue;
    // Any event leads to a read, since a hang-up may be reported without POLLIN; the read then
    // returns 0 and closes this side.
    if (outIdx >= 0 && fds[outIdx].revents) {
      ssize_t k = read(out[0], buf, sizeof buf);
      // A chunk that would pass the limit is dropped whole: with a limit of 100 and 60 bytes held,
      // a chunk of 50 leaves 60 and sets Truncated.
      if (k <= 0) outOpen = false;
      else if (r.Stdout.size() + static_cast<size_t>(k) > maxStdout) {
        r.Truncated = true;
        outOpen = false;
      } else r.Stdout.insert(r.Stdout.end(), buf, buf + k);
    }
    if (errIdx >= 0 && fds[errIdx].revents) {
      ssize_t k = read(err[0], buf, sizeof buf);
      // Stderr is still read once enough is kept, or the command would block on a full pipe.
      if (k <= 0) errOpen = false;
      else if (r.Stderr.size() < 65536) r.Stderr.append(buf, static_cast<size_t>(k));
    }
    if (inIdx >= 0 && fds[inIdx].revents) {
      ssize_t k = write(in[1], input.data() + written, input.size() - written);
      if (k > 0) written += static_cast<size_t>(k);
      // EAGAIN only means the pipe is full for now. Another error, such as EPIPE, counts the input
      // as delivered, so stdin is closed while the outputs are still collected.
      if (k < 0 && errno != EAGAIN) written = input.size();
      if (written >= input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
  }
  if (r.TimedOut || r.Truncated) kill(-pid, SIGKILL);
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) r.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.Signal = WTERMSIG(status);
  if (r.TimedOut || r.Signal) r.ExitCode = -1;
  return r;
}

}  // namespace vtest
