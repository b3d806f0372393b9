#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "options/given_options.h"

namespace tav {

// Where an option's value goes: a flag, the first value given, or a value each time it is given.
using OptionField = std::variant<bool GivenOptions::*, std::optional<std::string> GivenOptions::*,
                                 std::vector<std::string> GivenOptions::*>;

// One option of the command line, as --help tells it.
struct OptionSpec {
  const char* name;  // without its dashes
  OptionField field;
  const char* value_name;  // what --help calls its value; none for a flag
  std::string help;
  bool utf8;          // its value must be UTF-8 text (a file name need not be)
  bool many = false;  // it may be given more than once; any other option with a value may not
};

// Every option of the program, in the order --help lists them. The option parser and --help are made
// from it.
std::span<const OptionSpec> OptionTable();

}  // namespace tav
