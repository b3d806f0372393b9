/*
 * Writes report rows as CSV text and reads such text back, piece by piece, through libcsv. While
 * libcsv runs, the parser's State gathers cells and rows; after each piece the finished rows go to
 * the callback, or the first fault is thrown. Feed() takes the pieces in order, and Finish() must
 * follow, since only there an unclosed quote or a missing last line end shows.
 * BeginsWithReportHeader tests the start of a file without libcsv.
 */
#include "user_files/report_csv.h"

#include <csv.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <new>
#include <optional>
#include <utility>

#include "user_files/report_cells.h"

namespace tav {

namespace {

// The names of the columns, those of the header row in its order.
constexpr std::array<std::string_view, kReportColumns> ColumnNames() {
  std::array<std::string_view, kReportColumns> names{};
  std::string_view rest = kReportHeader.substr(0, kReportHeader.size() - 2);  // without the CR LF
  for (std::string_view& name : names) {
    const std::size_t comma = rest.find(',');
    name = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return names;
}

constexpr std::size_t kColumns = kReportColumns;
constexpr std::array<std::string_view, kColumns> kColumnNames = ColumnNames();
// A wrong kReportColumns shows here: "a,b,rel" split into two names ends with "b", into four with
// an empty one.
static_assert(kColumnNames.back() == "rel", "the header row names every column");

// Quotes a cell only when it holds a comma, a quote or a line end, and doubles the quotes inside:
// a"b becomes "a""b".
void AppendCell(std::string& out, std::string_view text) {
  const std::string visible = WithVisibleNul(text);
  const std::string_view cell = visible;
  if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += cell;
    return;
  }
  out += '"';
  for (const char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

template <typename Number>
std::optional<Number> WholeNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "12a" leaves `end` short of the text's end, and a value too
  // large for Number sets `error`. The sign is refused separately because from_chars takes "-5"
  // for an int.
  if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// No byte counts as a blank that libcsv would trim from a bare cell: the writer keeps blanks as they
// are, and the reader must give them back.
int NoBlanks(unsigned char) { return 0; }

// The cell of a header row that begins at `at` in `start`, bare or in quotes, or nothing when a quoted
// one has no end; `at` is then just past it.
std::optional<std::string> HeaderCell(std::string_view start, std::size_t& at) {
  std::string cell;
  if (at < start.size() && start[at] == '"') {
    if (!ReadQuotedCell(start, at, cell)) return std::nullopt;
    return cell;
  }
  const std::size_t end = std::min(start.find_first_of(",\r\n\"", at), start.size());
  cell = start.substr(at, end - at);
  at = end;
  return cell;
}

}  // namespace

// `at` must be on the opening quote, and the text is appended to `cell`. A doubled quote stands
// for one, a single one closes the cell: "a""b",c gives a"b and leaves `at` at 6, on the comma.
bool ReadQuotedCell(std::string_view text, std::size_t& at, std::string& cell) {
  for (++at; at < text.size(); ++at) {
    if (text[at] != '"') {
      cell += text[at];
    } else if (at + 1 < text.size() && text[at + 1] == '"') {
      cell += '"';
      ++at;
    } else {
      ++at;
      return true;
    }
  }
  return false;
}

bool BeginsWithReportHeader(std::string_view start, bool whole) {
  if (start.substr(0, kUtf8Bom.size()) == kUtf8Bom) start.remove_prefix(kUtf8Bom.size());
  std::size_t at = 0;
  for (std::size_t column = 0; column < kColumns; ++column) {
    const std::optional<std::string> cell = HeaderCell(start, at);
    if (cell != kColumnNames[column]) return false;
    if (column + 1 < kColumns) {
      if (at >= start.size() || start[at] != ',') return false;
      ++at;
    }
  }
  // The text ends right after the last name. Unless it is the whole file, more bytes could follow
  // and make that name a longer one.
  if (at >= start.size()) return whole;
  return start[at] == '\r' || start[at] == '\n';
}

// The cells stand in the header's order, and AddRow reads them by the same indexes. The title is
// trimmed before it is neutralised: " =1" becomes "=1", then "'=1"; the other way round it would
// come out as a bare formula.
std::string EncodeReportRow(const ReportRow& row) {
  const std::string status = row.http_status == 0 ? std::string() : std::to_string(row.http_status);
  const std::array<std::string, kColumns> cells = {row.time,
                                                   row.site,
                                                   ListCell(row.service),
                                                   std::to_string(row.line),
                                                   ListCell(row.target),
                                                   std::string(OutcomeWord(row.outcome)),
                                                   SpreadsheetSafe(row.reason),
                                                   status,
                                                   SpreadsheetSafe(row.final_address),
                                                   SpreadsheetSafe(ReportTitle(row.title)),
                                                   SpreadsheetSafe(row.link),
                                                   SpreadsheetSafe(row.rel)};
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ',';
    AppendCell(out, cells[i]);
  }
  out += "\r\n";
  return out;
}

// libcsv calls back from C for every cell and every row end. Nothing may be thrown through its frames,
// so the callbacks only gather cells and rows and note the first fault; Feed() and Finish() hand the
// rows on and throw once libcsv has returned.
struct ReportParser::State {
  csv_parser parser{};
  std::vector<std::string> cells;
  std::vector<ReportRow> rows;
  std::size_t row_number = 0;  // rows ended so far, the header being row 1
  std::string fault;
  // The first bytes, held until they show whether the file begins with a byte order mark.
  bool at_start = true;
  std::string start;

  void Fail(std::string text) {
    if (fault.empty()) fault = "row " + std::to_string(row_number) + " " + std::move(text);
  }

  // Counts the row first, so that a fault names the row just ended. `terminator` is -1 when
  // csv_fini ends a last row that has no line end; blank lines bring no call and are not counted.
  void EndRow(int terminator) {
    ++row_number;
    if (terminator == -1) Fail("is cut short: it has no line end");
    if (cells.size() != kColumns) {
      Fail("has " + std::to_string(cells.size()) + " cells, not " + std::to_string(kColumns));
    } else if (row_number == 1) {
      for (std::size_t i = 0; i < kColumns; ++i) {
        if (cells[i] != kColumnNames[i]) Fail("is not the report's header");
      }
    } else {
      AddRow();
    }
    cells.clear();
  }

  // The checks come before the moves, since their messages quote the cells. Only service and
  // target lose a leading apostrophe, being the two that ListCell wrote; an empty status cell is
  // read as 0.
  void AddRow() {
    ReportRow row;
    const std::optional<Outcome> outcome = OutcomeOfRow(cells[5], cells[6]);
    const std::optional<unsigned long> line = WholeNumber<unsigned long>(cells[3]);
    const std::optional<int> status = cells[7].empty() ? std::optional<int>(0) : WholeNumber<int>(cells[7]);
    if (!outcome) return Fail("has the outcome \"" + cells[5] + "\", which is none of the six");
    if (!line) return Fail("has the line \"" + cells[3] + "\", which is not a number");
    if (!status) return Fail("has the HTTP status \"" + cells[7] + "\", which is not a number");
    row.time = std::move(cells[0]);
    row.site = std::move(cells[1]);
    row.service = FromListCell(cells[2]);
    row.line = *line;
    row.target = FromListCell(cells[4]);
    row.outcome = *outcome;
    row.reason = std::move(cells[6]);
    row.http_status = *status;
    row.final_address = std::move(cells[8]);
    row.title = std::move(cells[9]);
    row.link = std::move(cells[10]);
    row.rel = std::move(cells[11]);
    // A row cut short gets this far with its fault already noted, and is not kept.
    if (fault.empty()) rows.push_back(std::move(row));
  }

  static void OnCell(void* bytes, std::size_t size, void* self) {
    auto& state = *static_cast<State*>(self);
    if (!state.fault.empty()) return;
    state.cells.emplace_back(size == 0 ? "" : static_cast<const char*>(bytes), size);
  }

  static void OnRowEnd(int terminator, void* self) {
    auto& state = *static_cast<State*>(self);
    if (state.fault.empty()) state.EndRow(terminator);
  }
};

ReportParser::ReportParser(RowCallback on_row)
    : on_row_(std::move(on_row)), state_(std::make_unique<State>()) {
  // CSV_STRICT makes csv_parse fail on a quote out of place, CSV_STRICT_FINI makes csv_fini fail
  // on an unclosed one. The space function is set afterwards because csv_init resets it.
  if (csv_init(&state_->parser, CSV_STRICT | CSV_STRICT_FINI) != 0) throw std::bad_alloc();
  csv_set_space_func(&state_->parser, NoBlanks);
}

ReportParser::~ReportParser() { csv_free(&state_->parser); }

void ReportParser::Feed(std::string_view bytes) {
  if (state_->at_start) {
    state_->start.append(bytes);
    const std::string_view start = state_->start;
    // Bytes that are only a beginning of the mark, such as EF alone, wait for the next piece.
    // `start` views state_->start, which therefore is cleared only after Parse.
    if (start.size() < kUtf8Bom.size() && kUtf8Bom.substr(0, start.size()) == start) return;
    state_->at_start = false;
    Parse(start.substr(start.rfind(kUtf8Bom, 0) == 0 ? kUtf8Bom.size() : 0));
    state_->start.clear();
    return;
  }
  Parse(bytes);
}

void ReportParser::Parse(std::string_view bytes) {
  const std::size_t taken =
      csv_parse(&state_->parser, bytes.data(), bytes.size(), State::OnCell, State::OnRowEnd, state_.get());
  // libcsv stops early at an error. The row it was in has not ended, so it is counted here: after
  // two ended rows the message says row 3.
  if (taken != bytes.size() && state_->fault.empty()) {
    state_->row_number++;
    state_->Fail(csv_error(&state_->parser) == CSV_EPARSE
                     ? "has a quote out of place"
                     : std::string("cannot be read (") + csv_strerror(csv_error(&state_->parser)) + ")");
  }
  HandOn();
}

void ReportParser::Finish() {
  if (state_->at_start) {
    state_->at_start = false;
    Parse(state_->start);
  }
  if (state_->fault.empty() && csv_fini(&state_->parser, State::OnCell, State::OnRowEnd, state_.get()) != 0) {
    state_->row_number++;
    state_->Fail("has a quote that is never closed");
  }
  if (state_->fault.empty() && state_->row_number == 0) state_->fault = "there is no header row";
  HandOn();
}

// A fault drops the rows gathered in the same piece, while those of earlier pieces have already
// gone to the callback. It is not cleared, so later calls throw again. Rows leave the state before
// the first callback, so that one that throws leaves none to be handed on twice.
void ReportParser::HandOn() {
  if (!state_->fault.empty()) {
    state_->rows.clear();
    throw ReportFormatError(state_->fault);
  }
  std::vector<ReportRow> rows = std::move(state_->rows);
  state_->rows.clear();
  for (ReportRow& row : rows) on_row_(std::move(row));
}

}  // namespace tav
