#include "process/sandbox_check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

namespace tav {
namespace {

// The engine's launcher is at this fixed place; it does not look it up on PATH.
constexpr const char* kLauncher = "/usr/bin/bwrap";
constexpr const char* kSandboxOff = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";
constexpr int kSecondsAllowed = 5;

constexpr const char* kWayOut =
    " Run TAV where new namespaces may be made (a container needs the right to create them), or read "
    "the README on WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS.";

struct Outcome {
  bool ran = false;  // the launcher ended by itself, with `status`
  int status = 0;
  std::string errors;  // its first line on stderr
};

// Runs the launcher with its stderr on a pipe; gives up after kSecondsAllowed and ends it.
Outcome RunLauncher() {
  Outcome outcome;
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return outcome;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    return outcome;
  }
  if (child == 0) {
    ::dup2(pipe_ends[1], STDERR_FILENO);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
    }
    ::execl(kLauncher, kLauncher, "--unshare-pid", "--unshare-ipc", "--unshare-uts", "--unshare-net",
            "--die-with-parent", "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev", "/bin/true",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSecondsAllowed);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{pipe_ends[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    char buffer[512];
    const ssize_t n = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the launcher and what it started have closed their stderr
    if (outcome.errors.size() < 4096) outcome.errors.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_ends[0]);
  // Its stderr closes a moment before it ends.
  int status = 0;
  pid_t ended = ::waitpid(child, &status, WNOHANG);
  while (ended == 0 && std::chrono::steady_clock::now() < deadline) {
    ::usleep(10'000);
    ended = ::waitpid(child, &status, WNOHANG);
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return outcome;
  }
  outcome.ran = ended == child && WIFEXITED(status);
  outcome.status = outcome.ran ? WEXITSTATUS(status) : -1;
  outcome.errors = outcome.errors.substr(0, outcome.errors.find('\n'));
  return outcome;
}

}  // namespace

std::optional<std::string> WebProcessSandboxProblem() {
  const char* off = std::getenv(kSandboxOff);
  if (off != nullptr && *off != '\0' && std::string(off) != "0") return std::nullopt;
  if (::access(kLauncher, X_OK) != 0) {
    return std::string("The web page sandbox cannot start: its launcher ") + kLauncher +
           " is missing (Debian package bubblewrap)." + kWayOut;
  }
  const Outcome outcome = RunLauncher();
  if (outcome.ran && outcome.status == 0) return std::nullopt;
  std::string cause;
  if (!outcome.ran) {
    cause = std::string("its launcher ") + kLauncher + " gave no answer in " +
            std::to_string(kSecondsAllowed) + " s";
  } else if (!outcome.errors.empty()) {
    cause = outcome.errors;
  } else {
    cause =
        std::string("its launcher ") + kLauncher + " failed with status " + std::to_string(outcome.status);
  }
  return "The web page sandbox cannot start here (" + cause + ")." + kWayOut;
}

}  // namespace tav
