#pragma once

// The built program on a run that ends by itself, as a user starts it from cron: `--site`, `--start`,
// `--exit-when-done`, `--report`, in a folder of its own with private HOME and XDG folders, on the
// display of this process (DISPLAY). The test build's end page goes to an address given by the caller,
// so that nothing leaves loopback.

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace tav::bench {

struct UnattendedRunSettings {
  std::string program;             // the test build (tav_fastclock)
  std::vector<std::string> lines;  // of web.txt, each a prefix the site is appended to
  std::string site = "bench.test";
  std::string end_page;                // the address of the end page
  double clock_speed = 1;              // 1: the real clock
  std::vector<std::string> arguments;  // more options, e.g. --parallel 16, --page-timeout 160, --proxy URL
};

// PSS of the program and every process below it, how many processes that is, and the processor time
// they have used so far: each one's own and that of its ended children, so that a process that has
// ended (a web process, the sandbox around it) still counts with its parent.
struct TreeSample {
  double at = 0;  // Now()
  long pss_kb = 0;
  double cpu_seconds = 0;
  std::size_t processes = 0;
};

class UnattendedRun {
 public:
  // Starts the program; throws std::runtime_error if there is no display or it cannot be started.
  explicit UnattendedRun(const UnattendedRunSettings& settings);
  ~UnattendedRun();
  UnattendedRun(const UnattendedRun&) = delete;
  UnattendedRun& operator=(const UnattendedRun&) = delete;

  bool Running() { return program_->Running(); }
  bool WaitForExit(double timeout) { return program_->WaitForExit(timeout); }
  void Stop() { program_->Stop(); }
  // SIGKILL to the program's process group (and what of its tree left the group), then starts it again
  // at once with the same command line and `--resume`, on the same report and folders. Returns how many
  // processes of the tree were outside the group.
  std::size_t KillAndResume();
  TreeSample Sample() const;
  // The cells of every row of the report after its head, in the order written.
  std::vector<std::vector<std::string>> ReportRows() const;
  // The last `bytes` of what the program wrote to its standard output and error.
  std::string LogTail(std::size_t bytes) const;

 private:
  RunFolder folder_;
  std::vector<std::string> argv_;
  Environment environment_;
  std::string log_file_;
  std::unique_ptr<Process> program_;
};

// Prints `what` and whether it passed, on a line of its own; returns `pass`.
bool PrintCheck(bool pass, const std::string& what);

// How many rows of a report have each outcome (its sixth cell), as "failed 3, ok 12".
std::string OutcomeTally(const std::vector<std::vector<std::string>>& rows);

}  // namespace tav::bench
