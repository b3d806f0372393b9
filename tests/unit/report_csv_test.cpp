/*
 * Checks the report's CSV form from both ends: how a row and its cells are encoded, and how the
 * same bytes are parsed back or refused with a named fault. Encoding tests alter one copy of a
 * plain row and compare the whole written line; parsing tests run bytes through a helper that
 * feeds the parser in pieces and then finishes it. Later tests pass rows on to the index that
 * decides which targets are done, and to the functions that read reasons and count outcomes. The
 * time zone tests change the process's TZ variable and put it back after each case.
 */
#include "user_files/report_csv.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "user_files/report_cells.h"
#include "user_files/report_index.h"
#include "user_files/report_recheck.h"
#include "user_files/report_row.h"
#include "user_files/report_summary.h"
#include "user_files/report_time.h"

namespace tav {
namespace {

using namespace std::string_literals;

// Turns a case's name into the last part of the test's name. GoogleTest accepts only letters,
// digits and underscores there, and the names within one suite must differ.
template <typename Row>
std::string RowName(const testing::TestParamInfo<Row>& row) {
  return row.param.name;
}

// The baseline has no cell that needs quotes, an apostrophe or trimming, so that a test which
// changes one cell sees the effect of that change alone. The expected rows below spell out these
// values, so a change here has to be carried into them.
ReportRow PlainRow() {
  ReportRow row;
  row.time = "2026-12-22T10:04:05+01:00";
  row.site = "example.org";
  row.service = "http://a.test/?q=";
  row.line = 3;
  row.target = "http://a.test/?q=example.org";
  row.outcome = Outcome::Linked;
  row.http_status = 200;
  row.final_address = "http://a.test/?q=example.org";
  row.title = "A test";
  row.link = "https://example.org/";
  row.rel = "nofollow";
  return row;
}

// Reads report bytes back with ReportParser, fed in pieces of `piece` bytes.
std::vector<ReportRow> Parse(const std::string& bytes, std::size_t piece = 1 << 16) {
  std::vector<ReportRow> rows;
  ReportParser parser([&rows](ReportRow&& row) { rows.push_back(std::move(row)); });
  // The piece must be larger than zero or the loop never ends. Empty input never reaches Feed and
  // goes straight to Finish.
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    parser.Feed(std::string_view(bytes).substr(at, piece));
  // Only the end of input can show that a quote was never closed or that the last row lacks its
  // line end, so without this call such bytes would pass unnoticed.
  parser.Finish();
  return rows;
}

// Pins the order of the twelve cells and the CRLF at the end. The empty reason appears as nothing
// between two commas, not as a pair of quotes.
TEST(EncodeReportRow, WritesThePlainRowBare) {
  EXPECT_EQ(
      EncodeReportRow(PlainRow()),
      "2026-12-22T10:04:05+01:00,example.org,http://a.test/?q=,3,http://a.test/?q=example.org,linked,,200,"
      "http://a.test/?q=example.org,A test,https://example.org/,nofollow\r\n");
}

// One cell of a row changed, and how that cell must stand in the written row.
struct CellCase {
  std::string name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*change)(ReportRow&);
  std::string written_row;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const CellCase& c, std::ostream* out) { *out << c.name; }

class WritesCell : public testing::TestWithParam<CellCase> {};

TEST_P(WritesCell, AsTheFileMustHoldIt) {
  ReportRow row = PlainRow();
  GetParam().change(row);
  EXPECT_EQ(EncodeReportRow(row), GetParam().written_row);
}

// The first five cells of PlainRow, with the comma after them. Cases that change the site, service
// or target cannot use it and write out the whole row.
const std::string kHead =
    "2026-12-22T10:04:05+01:00,example.org,http://a.test/?q=,3,http://a.test/?q=example.org,";

INSTANTIATE_TEST_SUITE_P(
    Cells, WritesCell,
    testing::Values(
        CellCase{
            "NoStatusIsEmpty",
            [](ReportRow& r) {
              // Zero stands for "no HTTP status" and is written as an empty cell, not as "0".
              r.http_status = 0;
              r.outcome = Outcome::Failed;
              r.reason = "Not Found";
            },
            kHead +
                "failed,Not Found,,http://a.test/?q=example.org,A test,https://example.org/,nofollow\r\n"},
        CellCase{"FormulaTitle", [](ReportRow& r) { r.title = "=HYPERLINK(\"http://evil.test\",\"x\")"; },
                 kHead + "linked,,200,http://a.test/?q=example.org,\"'=HYPERLINK(\"\"http://"
                         "evil.test\"\",\"\"x\"\")\","
                         "https://example.org/,nofollow\r\n"},
        CellCase{"PlusMinusAtInPageCells",
                 [](ReportRow& r) {
                   // Each of the four cells gets a different formula start. All receive an
                   // apostrophe, and none gets quotes: a tab calls for the apostrophe but not for
                   // quoting, unlike the carriage return in the next case.
                   r.reason = "-1";
                   r.final_address = "+x";
                   r.link = "@SUM(1)";
                   r.rel = "\tx";
                 },
                 kHead + "linked,'-1,200,'+x,A test,'@SUM(1),'\tx\r\n"},
        CellCase{"CarriageReturnFirstInLinkIsQuoted", [](ReportRow& r) { r.link = "\rx"; },
                 kHead + "linked,,200,http://a.test/?q=example.org,A test,\"'\rx\",nofollow\r\n"},
        CellCase{
            "LineBreaksStayInsideQuotes", [](ReportRow& r) { r.rel = "a\r\nb\nc"; },
            kHead + "linked,,200,http://a.test/?q=example.org,A test,https://example.org/,\"a\r\nb\nc\"\r\n"},
        CellCase{
            "CommaQuoted", [](ReportRow& r) { r.title = "a, b"; },
            kHead + "linked,,200,http://a.test/?q=example.org,\"a, b\",https://example.org/,nofollow\r\n"},
        CellCase{"QuoteInsideDoubled", [](ReportRow& r) { r.title = "say \"hi\""; },
                 kHead + "linked,,200,http://a.test/?q=example.org,\"say "
                         "\"\"hi\"\"\",https://example.org/,nofollow\r\n"},
        CellCase{"TitleTrimmed", [](ReportRow& r) { r.title = " \t\r\n Title \n"; },
                 kHead + "linked,,200,http://a.test/?q=example.org,Title,https://example.org/,nofollow\r\n"},
        CellCase{"ApostropheAfterTrimming", [](ReportRow& r) { r.title = "  =1+1"; },
                 kHead + "linked,,200,http://a.test/?q=example.org,'=1+1,https://example.org/,nofollow\r\n"},
        CellCase{"ListCellsGetAnApostropheToo",
                 [](ReportRow& r) {
                   // The expected row keeps the site as it stands, minus sign first, while the
                   // service and target below are prefixed.
                   r.site = "-site.test";
                   // Needs both treatments at once. The apostrophe goes in front of the cell's
                   // text and so stands inside the outer quotes, where the inner quotes are
                   // doubled.
                   r.service = "=a,\"b\"";
                   r.target = "=a,\"b\"-site.test";
                 },
                 "2026-12-22T10:04:05+01:00,-site.test,\"'=a,\"\"b\"\"\",3,\"'=a,\"\"b\"\"-site.test\","
                 "linked,,200,"
                 "http://a.test/?q=example.org,A test,https://example.org/,nofollow\r\n"},
        CellCase{"ListCellWithAnApostropheGetsOneMore",
                 [](ReportRow& r) {
                   // An apostrophe that is already there gets a second one, so that a reader can
                   // take exactly one off and still tell 'x from an escaped @x. Cells filled from
                   // the page follow another rule: SpreadsheetSafe leaves a leading apostrophe
                   // alone.
                   r.service = "'x";
                   r.target = "@x";
                 },
                 "2026-12-22T10:04:05+01:00,example.org,''x,3,'@x,linked,,200,"
                 "http://a.test/?q=example.org,A test,https://example.org/,nofollow\r\n"},
        // A list line with a NUL byte is skipped, and its row shows the whole line in every cell.
        CellCase{"NulBytesWrittenVisiblyInEveryCell",
                 [](ReportRow& r) {
                   using std::string_literals::operator""s;
                   // The s suffix takes the length from the literal, so the NUL bytes stay in the
                   // string; a conversion from a plain C string would stop at the first one. This
                   // site is two bytes long and is written as s␀.
                   r.site = "s\0"s;
                   r.service = "http://a.test/\0b?"s;
                   r.target = "http://a.test/\0b?s\0"s;
                   r.outcome = Outcome::Skipped;
                   r.reason = "not an http or https address: http://a.test/\0b?s\0"s;
                   r.http_status = 0;
                   // With the status also zero, the written row ends in five empty cells after the
                   // reason.
                   r.final_address = r.title = r.link = r.rel = "";
                 },
                 "2026-12-22T10:04:05+01:00,s␀,http://a.test/␀b?,3,http://a.test/␀b?s␀,skipped,"
                 "not an http or https address: http://a.test/␀b?s␀,,,,,\r\n"}),
    RowName<CellCase>);

// A page's title and the title that the report keeps.
struct TitleCase {
  std::string name;
  std::string title;
  std::string kept;
};

void PrintTo(const TitleCase& c, std::ostream* out) { *out << c.name; }

class KeepsTitle : public testing::TestWithParam<TitleCase> {};

// Compares the title after both steps, since trimming and cutting affect each other: blanks are
// removed before the limit is counted, and the cut can leave a new blank at the end.
TEST_P(KeepsTitle, TrimmedAndCut) { EXPECT_EQ(ReportTitle(GetParam().title), GetParam().kept); }

// Counts copies of the text, not bytes: 300 copies of a two-byte Cyrillic letter make 600 bytes.
// Zero times gives an empty string.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The limit is 300 characters, counted as code points and not as bytes. 299 four-byte characters
// followed by "ab" keep the "a", 1197 bytes in all. In the last case 299 letters, a blank and "y"
// are 301 characters; the cut leaves the blank at the end, and it is trimmed too, so 299 remain.
INSTANTIATE_TEST_SUITE_P(
    Titles, KeepsTitle,
    testing::Values(TitleCase{"Empty", "", ""}, TitleCase{"BlanksOnly", " \t\r\n\f\v ", ""},
                    TitleCase{"InnerBlanksKept", "  a  b\tc  ", "a  b\tc"},
                    TitleCase{"ExactlyTheLimit", Repeat("x", 300), Repeat("x", 300)},
                    TitleCase{"OneOverTheLimit", Repeat("x", 301), Repeat("x", 300)},
                    TitleCase{"CyrillicCountsCharacters", Repeat("ж", 301), Repeat("ж", 300)},
                    TitleCase{"FourByteCharacters", Repeat("😀", 299) + "ab", Repeat("😀", 299) + "a"},
                    TitleCase{"LimitCountedAfterTrimming", "   " + Repeat("x", 300) + "  ", Repeat("x", 300)},
                    TitleCase{"BlankLaidBareByTheCut", Repeat("x", 299) + " y", Repeat("x", 299)}),
    RowName<TitleCase>);

TEST(SpreadsheetSafe, PrefixesOnlyFormulaStarts) {
  // The loop variable is a std::string, not a const char*, because the expected value is built
  // with + on it.
  for (const std::string text : {"=", "+1", "-1", "@x", "\tx", "\rx"}) {
    EXPECT_EQ(SpreadsheetSafe(text), "'" + text) << text;
  }
  // Only the first character counts, so a formula start behind a blank is left alone here. The
  // title case "  =1+1" above still gets its apostrophe because the title is trimmed before it is
  // made safe. A line feed is no formula start, though a tab and a carriage return are.
  for (const std::string text : {"", "a=b", " =x", "'=x", "\nx", "1-1", "ж"}) {
    EXPECT_EQ(SpreadsheetSafe(text), text) << text;
  }
}

// Rows with awkward cells written and read back: the reader gives every cell as the writer wrote it,
// however the bytes are cut into pieces.
TEST(ReportParser, ReadsBackWhatTheWriterWrote) {
  // The order of the rows matters: the corrections to `expected` below address the awkward row by
  // its index, 1.
  std::vector<ReportRow> written;
  written.push_back(PlainRow());
  ReportRow awkward = PlainRow();
  awkward.site = "пример.рф/блог";
  awkward.service = "http://a.test/?q=\"x\",y&z=";
  awkward.target = awkward.service + awkward.site;
  awkward.outcome = Outcome::Mentioned;
  awkward.reason = "line\r\nbreak, \"quoted\"";
  awkward.http_status = 0;
  awkward.final_address = "=cmd|' /C calc'!A0";
  // Ends in a carriage return on purpose. Trimming takes it off, while the line break in the
  // middle stays.
  awkward.title = "Заголовок \"с\" кавычками,\r\nи строками\r";
  // Blanks at the ends of a link survive; of the cells tried here only the title loses them.
  awkward.link = " leading and trailing blanks ";
  awkward.rel = "\n";
  written.push_back(awkward);
  // Leaves all but the outcome at the type's defaults, to show that empty cells read back as those
  // defaults.
  ReportRow empty;
  empty.outcome = Outcome::Skipped;
  written.push_back(empty);
  // A line of a public list that a spreadsheet would run, and one that only looks escaped.
  ReportRow formula = PlainRow();
  // The service and target begin with an equals sign and are written with an apostrophe, yet they
  // must read back without it: for these two cells the reader undoes the prefix.
  formula.service = "=HYPERLINK(\"http://evil.test\",\"x\")";
  formula.target = formula.service + "example.org";
  written.push_back(formula);
  ReportRow apostrophe = PlainRow();
  // Looks as if it were already escaped. It is written as ''=x and loses one apostrophe on
  // reading, so the original comes back.
  apostrophe.service = "'=x";
  apostrophe.target = "\t'x";
  written.push_back(apostrophe);

  // The header constant carries its own CRLF, so rows can be appended directly.
  std::string bytes(kReportHeader);
  for (const ReportRow& row : written) bytes += EncodeReportRow(row);

  std::vector<ReportRow> expected = written;
  // Unlike the service and target, the final address keeps its apostrophe when read back, so the
  // round trip changes it.
  expected[1].final_address = "'" + awkward.final_address;
  expected[1].title = "Заголовок \"с\" кавычками,\r\nи строками";
  // Pieces of one byte split multi-byte characters, doubled quotes and CRLF pairs, which shows
  // that the parser carries its state from one Feed to the next. The explicit types keep all
  // elements of the list alike, as its deduction requires.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, bytes.size()}) {
    EXPECT_EQ(Parse(bytes, piece), expected) << "pieces of " << piece;
  }
}

// The wrapper recognises a report of TAV by its first line, which it keeps as a copy of its own.
TEST(ReportHeader, IsTheOneTheSlurmWrapperLooksFor) {
  std::ifstream wrapper(TAV_SLURM_WRAPPER);
  // Stops here if the file cannot be opened; otherwise the count of copies below would fail with a
  // misleading message.
  ASSERT_TRUE(wrapper) << TAV_SLURM_WRAPPER;
  const std::string prefix = "readonly report_header='";
  std::vector<std::string> copies;
  for (std::string line; std::getline(wrapper, line);) {
    if (line.starts_with(prefix) && line.ends_with("'")) {
      // Takes the text between the apostrophes: the length leaves out the prefix, which includes
      // the opening one, and one character for the closing one.
      copies.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 1));
    }
  }
  ASSERT_EQ(copies.size(), 1u) << "the wrapper sets report_header once, on a line of its own";
  // getline removes the line feed and the wrapper's copy has no line end, so the header's CRLF is
  // added before comparing.
  EXPECT_EQ(copies[0] + "\r\n", kReportHeader);
}

TEST(ReportParser, AcceptsOtherLineEndsAndEmptyLines) {
  // Has no line end of its own; the input below ends the header with LF, the first row with LF, an
  // empty line with CRLF and the second row with a lone CR.
  const std::string row = "t,s,v,1,x,loaded,,,,,,";
  const std::vector<ReportRow> rows = Parse(std::string(kReportHeader.substr(0, kReportHeader.size() - 2)) +
                                            "\n" + row + "\n\r\n" + row + "\r");
  // The empty line yields no row and no complaint about its number of cells.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].target, "x");
  EXPECT_EQ(rows[1].outcome, Outcome::Loaded);
}

// A report saved again by a spreadsheet or an editor may begin with a byte order mark.
TEST(ReportParser, PassesOverAByteOrderMarkBeforeTheHeader) {
  const std::string bytes = "\xEF\xBB\xBF" + std::string(kReportHeader) + EncodeReportRow(PlainRow());
  // The mark is three bytes long, so pieces of one and two bytes cut through it and the parser
  // must recognise it across calls.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, bytes.size()}) {
    EXPECT_EQ(Parse(bytes, piece), std::vector<ReportRow>{PlainRow()}) << "pieces of " << piece;
  }
}

// Bytes after the header that are not a report, and the fault that must be named.
struct FaultCase {
  std::string name;
  // The whole input, header included where the case wants one; nothing is put in front of it.
  std::string bytes;
  std::string fault;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class RefusesBytes : public testing::TestWithParam<FaultCase> {};

TEST_P(RefusesBytes, NamingTheFault) {
  std::vector<ReportRow> rows;
  try {
    rows = Parse(GetParam().bytes);
    // Reached only when the parser accepted the bytes, since a refusal leaves Parse by exception.
    FAIL() << "read " << rows.size() << " rows";
  } catch (const ReportFormatError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().fault);
  }
}

const std::string kHeader = std::string(kReportHeader);
// A valid row placed before the faulty one, to show that the number in the message moves along
// with it.
const std::string kGood = "t,s,v,1,x,loaded,,,,,,\r\n";

// Rows are counted from 1 with the header as row 1, so a fault right after the header is in row 2,
// and behind kGood in row 3. A wrong number of cells is named before the header's names are
// compared. LastRowCutShort has all twelve cells and is still refused: without a line end, nobody
// can tell whether the last cell is complete.
INSTANTIATE_TEST_SUITE_P(
    Faults, RefusesBytes,
    testing::Values(
        FaultCase{"Nothing", "", "there is no header row"},
        FaultCase{"OtherHeader", "time,site,service\r\n", "row 1 has 3 cells, not 12"},
        FaultCase{"HeaderInCapitals",
                  "Time,site,service,line,target,outcome,reason,http_status,final_address,title,link,rel\r\n",
                  "row 1 is not the report's header"},
        FaultCase{"FewerCells", kHeader + kGood + "t,s,v,1,x,loaded,,,,,\r\n", "row 3 has 11 cells, not 12"},
        FaultCase{"MoreCells", kHeader + "t,s,v,1,x,loaded,,,,,,,\r\n", "row 2 has 13 cells, not 12"},
        FaultCase{"UnknownOutcome", kHeader + "t,s,v,1,x,Linked,,,,,,\r\n",
                  "row 2 has the outcome \"Linked\", which is none of the six"},
        FaultCase{"LineNotANumber", kHeader + "t,s,v,one,x,loaded,,,,,,\r\n",
                  "row 2 has the line \"one\", which is not a number"},
        FaultCase{"LineEmpty", kHeader + "t,s,v,,x,loaded,,,,,,\r\n",
                  "row 2 has the line \"\", which is not a number"},
        FaultCase{"StatusNotANumber", kHeader + "t,s,v,1,x,failed,,4o4,,,,\r\n",
                  "row 2 has the HTTP status \"4o4\", which is not a number"},
        FaultCase{"NegativeStatus", kHeader + "t,s,v,1,x,failed,,-1,,,,\r\n",
                  "row 2 has the HTTP status \"-1\", which is not a number"},
        FaultCase{"QuoteInBareCell", kHeader + kGood + "t,s,v\"w,1,x,loaded,,,,,,\r\n",
                  "row 3 has a quote out of place"},
        FaultCase{"TextAfterClosingQuote", kHeader + "t,\"s\"x,v,1,x,loaded,,,,,,\r\n",
                  "row 2 has a quote out of place"},
        FaultCase{"QuoteNeverClosed", kHeader + "t,s,v,1,x,loaded,,,,,,\"open\r\n",
                  "row 2 has a quote that is never closed"},
        FaultCase{"LastRowCutShort", kHeader + kGood + "t,s,v,1,x,loaded,,,,,,",
                  "row 3 is cut short: it has no line end"},
        FaultCase{"LastRowCutInsideACell", kHeader + kGood + "t,s,v,1,x,loa",
                  "row 3 is cut short: it has no line end"}),
    RowName<FaultCase>);

// A moment, a time zone, and the report's text for it.
struct TimeCase {
  std::string name;
  // A POSIX TZ rule, which needs no time zone database on the machine.
  std::string zone;
  long long seconds_since_epoch;
  std::string text;
};

void PrintTo(const TimeCase& c, std::ostream* out) { *out << c.name; }

// TZ belongs to the whole process, so each case saves the earlier value and restores it; otherwise
// later tests would run in the zone of the last case.
class WritesTime : public testing::TestWithParam<TimeCase> {
 protected:
  void SetUp() override {
    const char* zone = getenv("TZ");
    // Copies the text, because the pointer from getenv may no longer be valid after setenv.
    if (zone != nullptr) previous_ = zone;
    setenv("TZ", GetParam().zone.c_str(), 1);
    // Makes the C library take up the new TZ at once, as not every local time function is bound to
    // look at the variable again.
    tzset();
  }
  void TearDown() override {
    // An empty optional means that TZ was not set, which differs from being set to an empty
    // string, so the variable is removed in that case.
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

TEST_P(WritesTime, InLocalTimeWithItsOffset) {
  const auto moment =
      std::chrono::system_clock::time_point(std::chrono::seconds(GetParam().seconds_since_epoch));
  EXPECT_EQ(ReportTime(moment), GetParam().text);
  // Adding 999 ms must leave the text unchanged: the time is cut to the second, not rounded up.
  EXPECT_EQ(ReportTime(moment + std::chrono::milliseconds(999)), GetParam().text) << "a fraction is dropped";
}

// 1797930245 is 2026-12-22T09:04:05Z, 1782119045 is 2026-06-22T09:04:05Z, 1797885245 is 2026-12-21T20:34:05Z.
constexpr char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// POSIX zones count hours west of UTC as positive, the reverse of the offset in the report:
// NST3:30 gives -03:30, so 09:04:05 becomes 05:34:05, and CET-1 gives +01:00. The central European
// rule changes to summer time on the last Sunday in March and back on the last Sunday in October,
// hence +02:00 for the June moment.
INSTANTIATE_TEST_SUITE_P(
    Zones, WritesTime,
    testing::Values(
        TimeCase{"Utc", "UTC0", 1797930245, "2026-12-22T09:04:05+00:00"},
        TimeCase{"WinterInCentralEurope", kCentralEurope, 1797930245, "2026-12-22T10:04:05+01:00"},
        TimeCase{"SummerInCentralEurope", kCentralEurope, 1782119045, "2026-06-22T11:04:05+02:00"},
        TimeCase{"HalfHourWest", "NST3:30", 1797930245, "2026-12-22T05:34:05-03:30"},
        TimeCase{"EastPastMidnight", "<+14>-14", 1797930245, "2026-12-22T23:04:05+14:00"},
        TimeCase{"WestBeforeMidnight", "<-10>10", 1797885245, "2026-12-21T10:34:05-10:00"}),
    RowName<TimeCase>);

TEST(Outcome, WordsGoBothWays) {
  for (const Outcome outcome :
       {Outcome::Linked, Outcome::Mentioned, Outcome::Loaded, Outcome::Failed, Outcome::Skipped}) {
    EXPECT_EQ(OutcomeOfWord(OutcomeWord(outcome)), outcome);
  }
  EXPECT_EQ(OutcomeWord(Outcome::Mentioned), "mentioned");
  // Words match exactly, without folding case or trimming blanks; anything else gives an empty
  // optional.
  EXPECT_FALSE(OutcomeOfWord("LINKED"));
  EXPECT_FALSE(OutcomeOfWord(" linked"));
  EXPECT_FALSE(OutcomeOfWord(""));
}

// Sets just the site, target and outcome, which is what the index tests ask about, and leaves the
// rest at its defaults.
ReportRow RowOf(std::string site, std::string target, Outcome outcome) {
  ReportRow row;
  row.site = std::move(site);
  row.target = std::move(target);
  row.outcome = outcome;
  return row;
}

// The latest row of a site and target decides; another site's row of the same target does not.
TEST(ReportIndex, KnowsTheLatestOutcomeOfEachSiteAndTarget) {
  // The order of the Add calls is part of the test. One target goes from failed to loaded and ends
  // up done; the other goes from linked to skipped and is no longer done.
  ReportIndex index;
  index.Add(RowOf("a.test", "http://s.test/a.test", Outcome::Failed));
  index.Add(RowOf("a.test", "http://s.test/a.test", Outcome::Loaded));
  index.Add(RowOf("a.test", "http://t.test/a.test", Outcome::Linked));
  index.Add(RowOf("a.test", "http://t.test/a.test", Outcome::Skipped));
  index.Add(RowOf("b.test", "http://s.test/a.test", Outcome::Failed));
  index.Add(RowOf("c.test", "m", Outcome::Mentioned));
  // A site and target that join to the same text must not be taken for each other.
  index.Add(RowOf("ab", "c", Outcome::Linked));

  EXPECT_TRUE(index.IsDone("a.test", "http://s.test/a.test"));
  EXPECT_FALSE(index.IsDone("a.test", "http://t.test/a.test"));
  EXPECT_FALSE(index.IsDone("b.test", "http://s.test/a.test"));
  EXPECT_TRUE(index.IsDone("c.test", "m"));
  EXPECT_FALSE(index.IsDone("a.test", "http://u.test/a.test"));
  EXPECT_TRUE(index.IsDone("ab", "c"));
  // "a" with "bc" joins to the same "abc" as "ab" with "c", so a key made by plain joining would
  // wrongly find it.
  EXPECT_FALSE(index.IsDone("a", "bc"));
  EXPECT_EQ(index.LatestOutcome("a.test", "http://t.test/a.test"), Outcome::Skipped);
  EXPECT_EQ(index.LatestOutcome("nowhere", "x"), std::nullopt);
  // Seven rows were added but two replaced an earlier row of the same site and target, which
  // leaves five.
  EXPECT_EQ(index.size(), 5u);
}

// A loaded row holds proof that the page was looked at; an unchecked one holds none.
TEST(ReportIndex, AnUncheckedRowIsNotDone) {
  ReportIndex index;
  ReportRow checked = RowOf("a.test", "http://s.test/a.test", Outcome::Loaded);
  checked.reason = "forwarded to the site";
  ReportRow unchecked = RowOf("a.test", "http://t.test/a.test", Outcome::Unchecked);
  // This reason does not begin with "not checked", so it is the outcome itself that keeps the row
  // from being done.
  unchecked.reason = "page left before the check answered";
  index.Add(checked);
  index.Add(unchecked);
  EXPECT_TRUE(index.IsDone("a.test", "http://s.test/a.test"));
  EXPECT_FALSE(index.IsDone("a.test", "http://t.test/a.test"));
}

// A report of an earlier version wrote an unchecked row as loaded, its reason "not checked" alone or
// before "; " and why, perhaps after a re-check's mark: it is read as unchecked.
TEST(OutcomeOfRow, AnOldLoadedRowThatWasNotCheckedIsUnchecked) {
  const std::string cut = "not checked; cut short by the program's end after 4 s";
  const struct {
    // The word as it stands in the file, not an Outcome, so that an unknown word can be tried as
    // well.
    const char* word;
    std::string reason;
    std::optional<Outcome> outcome;
  } rows[] = {
      {"loaded", "not checked", Outcome::Unchecked},
      {"loaded", cut, Outcome::Unchecked},
      {"loaded", RecheckReason("t", "not checked"), Outcome::Unchecked},
      {"loaded", RecheckReason("t", cut), Outcome::Unchecked},
      {"loaded", "forwarded to the site", Outcome::Loaded},
      {"loaded", RecheckReason("t", "forwarded to the site"), Outcome::Loaded},
      {"loaded", "not checkedness", Outcome::Loaded},
      {"loaded", "page is noindex; not checked", Outcome::Loaded},
      {"linked", "not checked", Outcome::Linked},
      {"failed", "not checked", Outcome::Failed},
      {"unchecked", "cut short by the program's end after 3 s", Outcome::Unchecked},
      {"Loaded", "not checked", std::nullopt},
  };
  // The old mark counts only for the word "loaded", and only when the page's reason is exactly
  // "not checked" or goes on with "; ". So "not checkedness" and a reason that has the words
  // further on stay loaded, and "Loaded" is no known word whatever its reason.
  for (const auto& row : rows) {
    EXPECT_EQ(OutcomeOfRow(row.word, row.reason), row.outcome) << row.word << " | " << row.reason;
  }
}

TEST(ReportIndex, AnOldReportsNotCheckedRowIsAskedForAgain) {
  ReportIndex index;
  ReportParser parser([&index](ReportRow&& row) { index.Add(row); });
  // The second row's reason is in quotes, which must be gone before its beginning is compared. The
  // third row is loaded without a reason and so stays done.
  parser.Feed(std::string(kReportHeader) +
              "t,a.test,http://s.test/,1,http://s.test/a.test,loaded,not checked,200,,Page,,\r\n"
              "t,a.test,http://t.test/,2,http://t.test/a.test,loaded,"
              "\"not checked; cut short by the program's end after 9 s\",200,,Page,,\r\n"
              "t,a.test,http://u.test/,3,http://u.test/a.test,loaded,,200,,Page,,\r\n");
  parser.Finish();
  EXPECT_EQ(index.LatestOutcome("a.test", "http://s.test/a.test"), Outcome::Unchecked);
  EXPECT_EQ(index.LatestOutcome("a.test", "http://t.test/a.test"), Outcome::Unchecked);
  EXPECT_FALSE(index.IsDone("a.test", "http://s.test/a.test"));
  EXPECT_FALSE(index.IsDone("a.test", "http://t.test/a.test"));
  EXPECT_TRUE(index.IsDone("a.test", "http://u.test/a.test"));
}

TEST(IsFollowed, NofollowUgcAndSponsoredPassNoCredit) {
  // The rel value is split at blanks and compared word by word, so "nofollowing" and "ugcs" do not
  // count as the words they begin with.
  for (const char* rel : {"", "noopener", "external noreferrer", "nofollowing", "ugcs"}) {
    EXPECT_TRUE(IsFollowed(rel)) << rel;
  }
  for (const char* rel :
       {"nofollow", "NoFollow", "ugc", "Sponsored", "noopener\tugc", "external sponsored", " nofollow "}) {
    EXPECT_FALSE(IsFollowed(rel)) << rel;
  }
}

TEST(Recheck, MarksItsRowsReasonsAndReadsThemBack) {
  const std::string marked = RecheckReason("2026-12-25T02:00:00+01:00", "HTTP 404");
  EXPECT_EQ(marked, "re-check of 2026-12-25T02:00:00+01:00; HTTP 404");
  EXPECT_EQ(RecheckOf(marked), "2026-12-25T02:00:00+01:00");
  EXPECT_EQ(PageReason(marked), "HTTP 404");
  // Without a reason the "; " is left out too, and the two readers must cope with a mark that ends
  // right after the time.
  EXPECT_EQ(RecheckReason("t", ""), "re-check of t");
  EXPECT_EQ(RecheckOf("re-check of t"), "t");
  EXPECT_EQ(PageReason("re-check of t"), "");
  EXPECT_EQ(RecheckOf("HTTP 404"), std::nullopt);
  // A reason without the mark comes back whole.
  EXPECT_EQ(PageReason("page is noindex (robots meta tag)"), "page is noindex (robots meta tag)");
}

TEST(RecheckSummaryLine, CountsWhatIsStillThere) {
  RecheckCounts counts;
  // Set by hand, since adding rechecked outcomes does not raise it: the line still says 10 after
  // six calls.
  counts.targets = 10;
  for (const Outcome outcome : {Outcome::Linked, Outcome::Linked, Outcome::Mentioned, Outcome::Loaded,
                                Outcome::Unchecked, Outcome::Failed}) {
    counts.AddRechecked(outcome);
  }
  // Of the six outcomes the unchecked one is not counted as rechecked, which leaves five. Loaded
  // and failed together make the two that are gone.
  EXPECT_EQ(RecheckSummaryLine(counts), "10 targets: 5 rechecked, 2 still linked, 1 now mentioned, 2 gone");
}

TEST(SummaryLine, CountsEachOutcome) {
  OutcomeCounts counts;
  EXPECT_EQ(SummaryLine(counts),
            "0 targets: 0 linked (0 followed, 0 not followed), 0 mentioned, 0 loaded, 0 unchecked, 0 failed, "
            "0 skipped");
  for (const Outcome outcome : {Outcome::Linked, Outcome::Linked, Outcome::Mentioned, Outcome::Loaded,
                                Outcome::Loaded, Outcome::Loaded, Outcome::Unchecked, Outcome::Failed,
                                Outcome::Skipped, Outcome::Skipped, Outcome::Skipped, Outcome::Skipped}) {
    // A linked outcome added without a rel value counts as followed.
    counts.Add(outcome);
  }
  // Three of these values mark the link as not followed, and "noopener" does not. With the two
  // links added above that makes 3 followed and 3 not followed, and the twelve outcomes grow to 16
  // targets.
  for (const char* rel : {"nofollow", "ugc", "sponsored", "noopener"})
    counts.Add(CountedOf(Outcome::Linked, rel));
  EXPECT_EQ(
      SummaryLine(counts),
      "16 targets: 6 linked (3 followed, 3 not followed), 1 mentioned, 3 loaded, 1 unchecked, 1 failed, "
      "4 skipped");
}

}  // namespace
}  // namespace tav
