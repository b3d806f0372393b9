/*
 * Builds line lists from given texts, compares them and words the Windows-1251 note. Both
 * constructors go through Assign, which packs the texts into one buffer and records their starts.
 * operator[] later cuts an entry out between two neighbouring starts.
 */
#include "user_files/line_list.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace tav {

LineList::LineList(std::initializer_list<std::string_view> entries) { Assign(entries); }

LineList::LineList(const std::vector<std::string>& entries) { Assign(entries); }

// Each text followed by a lone CR, which tells its end whatever bytes it holds.
template <typename Texts>
void LineList::Assign(const Texts& texts) {
  if (texts.size() == 0) return;
  std::size_t total = 0;
  // One CR is counted for each text: "ab" and "" make 3 + 1 = 4 bytes, with starts 0, 3 and 4.
  for (const auto& text : texts) total += std::string_view(text).size() + 1;
  bytes_.reserve(total);
  starts_.reserve(texts.size() + 1);
  for (const auto& text : texts) {
    const std::string_view view(text);
    starts_.push_back(bytes_.size());
    bytes_.insert(bytes_.end(), view.begin(), view.end());
    bytes_.push_back('\r');
  }
  // Without this closing start the last entry would have no end.
  starts_.push_back(bytes_.size());
}

std::string_view LineList::at(std::size_t i) const {
  if (i >= size()) {
    throw std::out_of_range("LineList::at: entry " + std::to_string(i) + " of " + std::to_string(size()));
  }
  return (*this)[i];
}

std::vector<std::string> LineList::ToStrings() const { return std::vector<std::string>(begin(), end()); }

// Compares entry by entry, so lists whose buffers differ only in CR LF against LF are equal.
bool operator==(const LineList& a, const LineList& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool operator==(const LineList& list, const std::vector<std::string>& texts) {
  return std::equal(list.begin(), list.end(), texts.begin(), texts.end());
}

std::string Windows1251Note(const std::string& file_name, const LineList& list) {
  if (list.first_line_not_utf8() == 0) return "";
  return "\"" + file_name + "\" is not UTF-8 throughout (line " + std::to_string(list.first_line_not_utf8()) +
         " is not), so all of it was read as Windows-1251";
}

}  // namespace tav
