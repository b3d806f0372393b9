#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tav {

// How texts that come from pages are kept in a report's cells. The report's writer applies both to
// every row it writes (user_files/report_csv.h), so a caller passes the engine's values as they are.

// The longest title a report keeps, in characters (Unicode code points).
inline constexpr std::size_t kReportTitleLimit = 300;

// A page's title as the report keeps it: without the blanks, tabs and line ends at either end, and
// cut after kReportTitleLimit characters, never inside a character's UTF-8 bytes.
std::string ReportTitle(std::string_view title);

// A text that a spreadsheet would not take for a formula: one beginning with '=', '+', '-', '@', a
// tab or a carriage return gets a leading apostrophe; any other is returned as it is.
std::string SpreadsheetSafe(std::string_view text);

// A text of the user's lists (a web.txt line, the target address made from it) in the same neutral
// form, but one that can be read back to the very text: SpreadsheetSafe(), and a text that begins
// with an apostrophe gets one more. FromListCell() undoes it: it drops one leading apostrophe.
std::string ListCell(std::string_view text);
std::string FromListCell(std::string_view cell);

// A NUL byte, which most programs that show a text take for its end, written visibly as U+2400 SYMBOL
// FOR NULL. The writer writes every cell so; the reader does not turn it back (a list line may hold
// the symbol itself), which costs nothing: an address that holds a NUL is never requested, so its
// rows are skipped ones, which a resumed run asks for again anyway.
inline constexpr std::string_view kVisibleNul = "\xE2\x90\x80";  // ␀
std::string WithVisibleNul(std::string_view text);

}  // namespace tav
