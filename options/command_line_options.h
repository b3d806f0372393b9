#pragma once

#include <optional>
#include <string>
#include <vector>

#include "options/option_ranges.h"
#include "options/plain_options.h"
#include "options/proxy_address.h"
#include "timing/waits.h"

namespace tav {

// What the command line asks for, checked (CheckOptions), each value in the type it is used as.
// Without any option the program behaves and writes as it always has.
struct CommandLineOptions : PlainOptions {
  std::optional<int> page_timeout;    // --page-timeout SECONDS
  std::optional<int> slots;           // --parallel N
  std::optional<ProxyAddress> proxy;  // --proxy URL, or the one of --proxy-file FILE

  // The page timeout in seconds: --page-timeout's, or kDefaultPageTimeout without it.
  int PageTimeoutSeconds() const { return page_timeout.value_or(kDefaultPageTimeout); }

  // The pages a run keeps in flight at once: --parallel's, or 1 without it (a run of one page at a
  // time).
  int Slots() const { return slots.value_or(kFewestSlots); }
};

}  // namespace tav
