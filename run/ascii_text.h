#pragma once

#include <cctype>
#include <cstddef>
#include <string_view>

namespace tav {

// Whether `text` begins with `prefix` in any case of ASCII letters; `prefix` is in lower case.
inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace tav
