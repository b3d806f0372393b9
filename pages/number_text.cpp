/*
 * Writes a count in decimal behind a blank or its minus; zero gets the blank.
 */
#include "pages/number_text.h"

namespace tav {

std::string NumberText(std::int64_t n) {
  std::string text = std::to_string(n);
  if (n >= 0) text.insert(text.begin(), ' ');
  return text;
}

}  // namespace tav
