#pragma once

#include <string>
#include <variant>

#include "options/command_line_options.h"
#include "options/given_options.h"

namespace tav {

// The options as given, checked against each other and each value read once into its type: the
// options, or the usage error, one line without a line end that names the option at fault, for
// example "--resume needs --report FILE". A proxy address in it is MaskedProxyAddress(), so it never
// holds a password. Of the proxies given, the first is taken (the reader refuses a second before).
std::variant<CommandLineOptions, std::string> CheckOptions(const GivenOptions& given);

}  // namespace tav
