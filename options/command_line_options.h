#pragma once

#include <optional>
#include <string>
#include <vector>

#include "timing/waits.h"

namespace tav {

// The range that --page-timeout allows, in seconds; without the option the run keeps its
// kDefaultPageTimeout.
inline constexpr int kShortestPageTimeout = 1;
inline constexpr int kLongestPageTimeout = 86400;

// The range that --parallel allows: how many pages a run may have in flight at once.
inline constexpr int kFewestSlots = 1;
inline constexpr int kMostSlots = 32;

// What the command line asks for. The application's option parser fills the fields from the options
// it found (an absent option leaves its field as it is here); Validate() then says whether they fit
// together. Without any option the program behaves and writes as it always has.
struct CommandLineOptions {
  std::optional<std::string> report;        // --report FILE
  bool resume = false;                      // --resume
  bool recheck = false;                     // --recheck
  std::optional<std::string> site;          // --site SITE
  bool multi_site = false;                  // --multi-site
  bool extra_slow = false;                  // --extra-slow
  bool start = false;                       // --start
  bool exit_when_done = false;              // --exit-when-done
  std::optional<std::string> page_timeout;  // --page-timeout SECONDS, as it was typed
  std::optional<std::string> proxy;         // --proxy URL, as it was typed
  std::optional<std::string> parallel;      // --parallel N, as it was typed
  std::optional<std::string> html;          // --html FILE, the report page
  std::vector<std::string> from_reports;    // --from-report FILE, each time it was given

  // The usage error, one line without a line end that names the option at fault, for example
  // "--resume needs --report FILE"; nothing when the options are fine. A proxy address in it is
  // MaskedProxyAddress(), so it never holds a password.
  std::optional<std::string> Validate() const;

  // The page timeout in seconds: --page-timeout's number, or kDefaultPageTimeout without it. Requires
  // Validate() to have found no error.
  int PageTimeoutSeconds() const;

  // The pages a run keeps in flight at once: --parallel's number, or 1 without it (a run of one page
  // at a time). Requires Validate() to have found no error.
  int Slots() const;
};

}  // namespace tav
