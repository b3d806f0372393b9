#pragma once

#include <optional>
#include <string>
#include <vector>

#include "options/plain_options.h"
#include "options/proxy_address.h"

namespace tav {

// The options as the command line gives them, before anything is checked: the parser fills the fields
// of the options it found (OptionTable), an absent option leaving its field as it is here.
struct GivenOptions : PlainOptions {
  std::optional<std::string> page_timeout;  // --page-timeout SECONDS
  std::optional<std::string> parallel;      // --parallel N
  std::vector<std::string> proxies;         // --proxy URL, each time it was given
  std::optional<std::string> proxy_file;    // --proxy-file FILE
  bool version = false;                     // --version

  // The address that --proxy-file's file holds, once the reader has read and parsed it.
  std::optional<ProxyAddress> proxy_from_file;

  // Whether a proxy was asked for, on the command line or in a file.
  bool proxy_given() const { return !proxies.empty() || proxy_from_file.has_value(); }
};

}  // namespace tav
