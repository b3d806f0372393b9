#include "user_files/report_cells.h"

namespace tav {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// A byte that continues a UTF-8 character rather than starting one.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The text after an apostrophe, which a spreadsheet shows as text and does not show. Built by appending:
// GCC 12 warns of an overlap that is none in "'" + std::string(text) (its bug 105329).
std::string Quoted(std::string_view text) {
  std::string cell = "'";
  cell += text;
  return cell;
}

}  // namespace

// Blanks are cut from the end once more after the cut, which may have laid some bare.
std::string ReportTitle(std::string_view title) {
  while (!title.empty() && IsBlank(title.front())) title.remove_prefix(1);
  std::size_t characters = 0;
  for (std::size_t i = 0; i < title.size(); ++i) {
    if (IsContinuation(title[i])) continue;
    if (characters == kReportTitleLimit) {
      title = title.substr(0, i);
      break;
    }
    ++characters;
  }
  while (!title.empty() && IsBlank(title.back())) title.remove_suffix(1);
  return std::string(title);
}

std::string SpreadsheetSafe(std::string_view text) {
  if (!text.empty()) {
    switch (text.front()) {
      case '=':
      case '+':
      case '-':
      case '@':
      case '\t':
      case '\r':
        return Quoted(text);
      default:
        break;
    }
  }
  return std::string(text);
}

std::string ListCell(std::string_view text) {
  if (!text.empty() && text.front() == '\'') return Quoted(text);
  return SpreadsheetSafe(text);
}

std::string FromListCell(std::string_view cell) {
  if (!cell.empty() && cell.front() == '\'') cell.remove_prefix(1);
  return std::string(cell);
}

std::string WithVisibleNul(std::string_view text) {
  std::string visible;
  visible.reserve(text.size());
  for (const char c : text) {
    if (c == '\0') {
      visible += kVisibleNul;
    } else {
      visible += c;
    }
  }
  return visible;
}

}  // namespace tav
