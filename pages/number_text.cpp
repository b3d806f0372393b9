#include "pages/number_text.h"

namespace tav {

std::string NumberText(std::int64_t n) { return n < 0 ? std::to_string(n) : " " + std::to_string(n); }

}  // namespace tav
