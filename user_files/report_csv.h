#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "user_files/report_row.h"

namespace tav {

// The CSV form of a run report (RFC 4180, UTF-8): a header row naming the twelve columns, then one
// row per generation step, every row ended by CR LF.

// The header row, with its CR LF: the one place that names the columns. cluster/slurm/tav-site
// holds a copy, which report_csv_test keeps equal.
inline constexpr std::string_view kReportHeader =
    "time,site,service,line,target,outcome,reason,http_status,final_address,title,link,rel\r\n";

// The number of columns: one more than the header's commas.
inline constexpr std::size_t kReportColumns =
    static_cast<std::size_t>(std::count(kReportHeader.begin(), kReportHeader.end(), ',')) + 1;

// The bytes of one row, with its CR LF. The title is ReportTitle() of the row's; the texts that come
// from pages (reason, final_address, title, link, rel) are SpreadsheetSafe(); service and target are
// ListCell(), which the reader undoes, so that a resumed run finds them again; the site is written as
// it is. http_status 0 is an empty cell. A NUL byte in any cell is written as kVisibleNul. A cell
// holding a comma, a quote, a CR or a LF is quoted, its quotes doubled; a line break inside a cell
// stays inside its quotes. Every other cell is written bare, blanks included.
std::string EncodeReportRow(const ReportRow& row);

// The UTF-8 byte order mark, which a report may have before its header row.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// How many bytes of a file's start BeginsWithReportHeader needs at most: the header row with every
// cell quoted, a byte order mark and a line end.
inline constexpr std::size_t kReportHeaderStart =
    kUtf8Bom.size() + kReportHeader.size() + std::size_t{2} * kReportColumns + 1;

// Reads the quoted cell whose opening quote is at `at` in `text` into `cell` (a doubled quote is one)
// and moves `at` past its closing quote. False when the text ends inside the cell.
bool ReadQuotedCell(std::string_view text, std::size_t& at, std::string& cell);

// Whether the first bytes of a file (`start`, all of it when `whole`) begin with the header row, perhaps
// after a byte order mark: its twelve names, each bare or in quotes (as a spreadsheet may save the file
// again), followed by a line end, or by the end of a file that is the header row alone.
bool BeginsWithReportHeader(std::string_view start, bool whole);

// Why bytes are not a report that EncodeReportRow could have written. what() is the detail alone, for
// example "row 7 has 11 cells, not 12".
class ReportFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the bytes of a whole report, given in pieces of any size, back into its rows, cell for cell
// as the writer was given them after its own changes (the service and target cells as it was given
// them). Parsing is Debian's libcsv in strict mode, no
// blank trimmed; rows may end with CR LF, LF or CR, empty lines are passed over, and a byte order
// mark before the header is passed over too.
//
// Feed() hands each row that its bytes complete to the callback, in file order; Finish() ends the
// bytes. Both throw ReportFormatError when the first row is not the header, a row has not twelve
// cells, an outcome is not one of the six words, a line or a status is not a number, a quote is out
// of place or never closed, or the last row has no line end (the end of a row cut short). Nothing is
// handed on after an error.
class ReportParser {
 public:
  using RowCallback = std::function<void(ReportRow&&)>;

  explicit ReportParser(RowCallback on_row);
  ReportParser(const ReportParser&) = delete;
  ReportParser& operator=(const ReportParser&) = delete;
  ~ReportParser();

  void Feed(std::string_view bytes);
  void Finish();

 private:
  struct State;
  void Parse(std::string_view bytes);
  void HandOn();

  RowCallback on_row_;
  std::unique_ptr<State> state_;
};

}  // namespace tav
