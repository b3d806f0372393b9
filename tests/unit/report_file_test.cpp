#include "user_files/report_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "error_as_nobody.h"
#include "user_files/report_csv.h"
#include "user_files/report_index.h"

namespace tav {
namespace {

namespace fs = std::filesystem;
using Cause = FileError::Cause;

const std::string kHeader(kReportHeader);

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file << bytes;
  ASSERT_TRUE(file.good()) << "cannot write " << name;
}

// The bytes of a file, or nothing when there is no such file.
std::optional<std::string> FileBytes(const std::string& name) {
  std::error_code error;
  if (!fs::is_regular_file(name, error)) return std::nullopt;
  std::ifstream file(name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

ReportRow Row(std::string site, std::string target, Outcome outcome) {
  ReportRow row;
  row.time = "2026-12-22T10:04:05+01:00";
  row.site = std::move(site);
  row.service = "http://s.test/?q=";
  row.line = 1;
  row.target = std::move(target);
  row.outcome = outcome;
  row.title = "=1+1, \"x\"\r\nnext";
  return row;
}

std::vector<ReportRow> RowsOf(const ReportFile& report) {
  std::vector<ReportRow> rows;
  report.ReadRows([&rows](ReportRow&& row) { rows.push_back(std::move(row)); });
  return rows;
}

// Every test runs in a fresh folder of its own, which is the working folder while the test runs; the
// folder may be entered by everyone, so that a test can act as an unprivileged user in it.
class InFreshFolder : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    std::string pattern = (fs::path(testing::TempDir()) / "report_file_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = fs::canonical(pattern);
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    fs::current_path(folder_);
  }

  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }

  const fs::path& folder() const { return folder_; }

 private:
  fs::path previous_;
  fs::path folder_;
};

using ReportFileTest = InFreshFolder;

TEST_F(ReportFileTest, NewFileGetsTheHeaderThenEachRowAtItsEnd) {
  {
    ReportFile report("run.csv");
    EXPECT_EQ(FileBytes("run.csv"), kHeader);
    report.Append(Row("a.test", "http://s.test/?q=a.test", Outcome::Linked));
    report.Append(Row("a.test", "http://t.test/a.test", Outcome::Failed));
  }
  EXPECT_EQ(FileBytes("run.csv"),
            kHeader + EncodeReportRow(Row("a.test", "http://s.test/?q=a.test", Outcome::Linked)) +
                EncodeReportRow(Row("a.test", "http://t.test/a.test", Outcome::Failed)));
}

TEST_F(ReportFileTest, EmptyFileGetsTheHeader) {
  WriteFile("run.csv", "");
  ReportFile report("run.csv");
  EXPECT_EQ(FileBytes("run.csv"), kHeader);
  EXPECT_TRUE(RowsOf(report).empty());
}

// Another program changes the report while a run writes it: an editor that saves by renaming a new
// file over it, or a hand that removes, empties or cuts it. A row is written only to the file the
// user reads; an emptied file begins anew with its header, and any other change writes nothing.
struct ChangeByAnother {
  const char* name;
  std::function<void()> change;
  std::optional<Cause> cause;  // nothing: the row is written
  std::function<std::optional<std::string>(const std::string& row)> bytes_after;
};

void PrintTo(const ChangeByAnother& c, std::ostream* out) { *out << c.name; }

class ReportChangedByAnotherTest : public InFreshFolder,
                                   public ::testing::WithParamInterface<ChangeByAnother> {};

const ReportRow kFirst = Row("a.test", "http://s.test/a.test", Outcome::Linked);
const std::string kEdited = kHeader + "2026-12-22T10:00:00+01:00,a.test,x,1,y,failed,,,,,,\r\n";

TEST_P(ReportChangedByAnotherTest, WritesOnlyToTheFileTheUserReads) {
  const ChangeByAnother& c = GetParam();
  ReportFile report("run.csv");
  report.Append(kFirst);
  c.change();
  const ReportRow second = Row("a.test", "http://t.test/a.test", Outcome::Failed);
  if (c.cause) {
    try {
      report.Append(second);
      ADD_FAILURE() << "the row was written";
    } catch (const FileError& error) {
      EXPECT_EQ(error.cause(), *c.cause) << error.what();
    }
  } else {
    EXPECT_EQ(report.Append(second), ReportFile::Appended::AfterNewHeader);
  }
  EXPECT_EQ(FileBytes("run.csv"), c.bytes_after(EncodeReportRow(second)));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ReportChangedByAnotherTest,
    ::testing::Values(ChangeByAnother{"RenamedOver",
                                      [] {
                                        WriteFile("run.csv.new", kEdited);
                                        fs::rename("run.csv.new", "run.csv");
                                      },
                                      Cause::Replaced, [](const std::string&) { return kEdited; }},
                      ChangeByAnother{"Removed", [] { fs::remove("run.csv"); }, Cause::Replaced,
                                      [](const std::string&) { return std::nullopt; }},
                      ChangeByAnother{"Emptied", [] { fs::resize_file("run.csv", 0); }, std::nullopt,
                                      [](const std::string& row) { return kHeader + row; }},
                      ChangeByAnother{
                          "CutShort", [] { fs::resize_file("run.csv", kHeader.size() + 10); }, Cause::Cut,
                          [](const std::string&) {
                            return (kHeader + EncodeReportRow(kFirst)).substr(0, kHeader.size() + 10);
                          }}),
    [](const ::testing::TestParamInfo<ChangeByAnother>& row) { return std::string(row.param.name); });

// A report of an earlier run is kept as it is and written on; a resumed run reads all of it, the
// latest row of a target deciding.
TEST_F(ReportFileTest, ExistingReportIsContinuedAndReadBack) {
  const ReportRow first = Row("a.test", "http://s.test/?q=a.test", Outcome::Failed);
  const std::string earlier = kHeader + EncodeReportRow(first);
  WriteFile("run.csv", earlier);
  ReportFile report("run.csv");
  EXPECT_EQ(FileBytes("run.csv"), earlier);
  const ReportRow second = Row("a.test", "http://s.test/?q=a.test", Outcome::Loaded);
  report.Append(second);
  EXPECT_EQ(FileBytes("run.csv"), earlier + EncodeReportRow(second));

  const std::vector<ReportRow> rows = RowsOf(report);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].outcome, Outcome::Loaded);
  EXPECT_EQ(rows[1].title, "'=1+1, \"x\"\r\nnext");
  EXPECT_TRUE(ReadReportIndex(report).IsDone("a.test", "http://s.test/?q=a.test"));
}

// A report too large for one read is read whole, across the reads' edges.
TEST_F(ReportFileTest, ReadsALargeReportWhole) {
  ReportFile report("run.csv");
  for (int i = 0; i < 200; ++i) {
    ReportRow row = Row("a.test", "http://s.test/" + std::to_string(i), Outcome::Failed);
    row.reason = std::string(1000, 'r') + ",\"\r\n";
    report.Append(row);
  }
  const std::vector<ReportRow> rows = RowsOf(report);
  ASSERT_EQ(rows.size(), 200u);
  EXPECT_EQ(rows.back().target, "http://s.test/199");
  EXPECT_EQ(rows.back().reason, std::string(1000, 'r') + ",\"\r\n");
  EXPECT_GT(FileBytes("run.csv")->size(), std::size_t{3} << 16);
}

TEST_F(ReportFileTest, ReportWrittenWithLineFeedsIsContinued) {
  const std::string earlier = kHeader.substr(0, kHeader.size() - 2) + "\nt,a.test,v,1,x,loaded,,,,,,\n";
  WriteFile("run.csv", earlier);
  ReportFile report("run.csv");
  report.Append(Row("a.test", "y", Outcome::Failed));
  EXPECT_EQ(RowsOf(report).size(), 2u);
}

// A report that a spreadsheet saved again, every cell in quotes (after a byte order mark, with line
// feeds), is still the report: continued, read back, and its last row cut short is cut off.
TEST_F(ReportFileTest, ReportSavedWithEveryCellQuotedIsContinued) {
  std::string quoted_header;
  for (std::string_view names = kReportHeader.substr(0, kReportHeader.size() - 2); !names.empty();) {
    const std::size_t comma = std::min(names.find(','), names.size());
    quoted_header += (quoted_header.empty() ? "\"" : ",\"") + std::string(names.substr(0, comma)) + "\"";
    names.remove_prefix(std::min(comma + 1, names.size()));
  }
  const std::string row = "\"t\",\"a.test\",\"v\",\"1\",\"x\",\"linked\",\"\",\"200\",\"\",\"\",\"\",\"\"\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t rows;  // after one more row is written
  };
  const std::vector<Case> cases = {
      {"rows", "\xEF\xBB\xBF" + quoted_header + "\n" + row, 2},
      {"header alone, without its line end", quoted_header, 1},
      {"last row cut short", quoted_header + "\r\n" + row + "\"t\",\"a.te", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("run.csv", c.bytes);
    std::vector<ReportRow> rows;
    try {
      ReportFile report("run.csv");
      report.Append(Row("a.test", "y", Outcome::Failed));
      rows = RowsOf(report);
    } catch (const FileError& error) {
      ADD_FAILURE() << error.what();
    }
    ASSERT_EQ(rows.size(), c.rows);
    EXPECT_EQ(rows.front().target, c.rows == 2 ? "x" : "y");
    EXPECT_EQ(rows.back().target, "y");
  }
}

// Another reader of CSV, Python's csv module, reads the file as the report's own reader does: every
// cell of every row, awkward ones included.
TEST_F(ReportFileTest, PythonsCsvReaderReadsTheSameCells) {
  if (std::system("python3 -c 'import csv' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
  {
    ReportFile report("run.csv");
    ReportRow awkward = Row("пример.рф", "http://s.test/?q=\"a\",b", Outcome::Mentioned);
    awkward.reason = "x\r\ny";
    awkward.link = " blank ";
    awkward.rel = "\n";
    report.Append(awkward);
    report.Append(Row("a.test", "t", Outcome::Skipped));
  }
  // Python prints each cell as hexadecimal UTF-8, the cells of a row separated by blanks.
  const int status = std::system(
      "python3 -c 'import csv,sys\n"
      "for row in csv.reader(open(\"run.csv\", newline=\"\", encoding=\"utf-8\")):\n"
      "  print(\" \".join(cell.encode().hex() or \"-\" for cell in row))' > cells.txt");
  ASSERT_EQ(status, 0);
  std::vector<std::vector<std::string>> python_rows;
  std::ifstream cells("cells.txt");
  for (std::string line; std::getline(cells, line);) {
    std::vector<std::string>& row = python_rows.emplace_back();
    std::istringstream words(line);
    for (std::string hex; words >> hex;) {
      std::string cell;
      for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2) {
        cell += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      }
      row.push_back(cell);
    }
  }
  std::vector<std::vector<std::string>> own_rows = {{"time", "site", "service", "line", "target", "outcome",
                                                     "reason", "http_status", "final_address", "title",
                                                     "link", "rel"}};
  for (const ReportRow& r : RowsOf(ReportFile("run.csv"))) {
    own_rows.push_back({r.time, r.site, r.service, std::to_string(r.line), r.target,
                        std::string(OutcomeWord(r.outcome)), r.reason,
                        r.http_status == 0 ? "" : std::to_string(r.http_status), r.final_address, r.title,
                        r.link, r.rel});
  }
  EXPECT_EQ(python_rows, own_rows);
}

// The lock is held while the file is open, by one process or another, and given up with it.
TEST_F(ReportFileTest, LockIsHeldForTheWritersLife) {
  std::optional<ReportFile> first;
  first.emplace("run.csv");
  EXPECT_THROW(ReportFile("run.csv"), FileError);
  EXPECT_THROW(ReportFile("./run.csv"), FileError) << "the same file by another path";
  first.reset();
  EXPECT_NO_THROW(ReportFile("run.csv"));
}

// A way in which a report cannot be used, set up in the working folder, and what the user is told.
struct RefusalCase {
  std::string name;
  std::string path;
  std::function<void()> make;
  Cause cause;
  std::string cause_text;
  std::string folder = "";  // below the test's folder
  bool as_nobody = false;   // root may write anywhere, so such a row is tried as the user "nobody"
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

// A row that the system lets only half be written (here: the file may grow no further than half of
// it) leaves the file as it was before the row, and the writer says why.
TEST_F(ReportFileTest, RowCutShortBySystemIsUndone) {
  const ReportRow row = Row("a.test", "http://s.test/a.test", Outcome::Linked);
  { ReportFile("run.csv").Append(row); }
  const std::string before = *FileBytes("run.csv");
  const auto [cause, what] = ErrorInChild<FileError>(
      [&] {
        const rlim_t limit = before.size() + EncodeReportRow(row).size() / 2;
        const rlimit file_size{limit, limit};
        return std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && setrlimit(RLIMIT_FSIZE, &file_size) == 0;
      },
      [&] { ReportFile("run.csv").Append(row); });
  EXPECT_EQ(cause, static_cast<int>(Cause::Failed)) << what;
  EXPECT_EQ(what, "Cannot use the report \"run.csv\" in " + folder().string() +
                      ": writing to it failed (File too large).");
  EXPECT_EQ(FileBytes("run.csv"), before);
}

// A new file whose header cannot be written is not left behind.
TEST_F(ReportFileTest, NewFileWhoseHeaderCannotBeWrittenIsRemoved) {
  const auto [cause, what] = ErrorInChild<FileError>(
      [] {
        const rlimit file_size{10, 10};
        return std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && setrlimit(RLIMIT_FSIZE, &file_size) == 0;
      },
      [] { ReportFile report("run.csv"); });
  EXPECT_EQ(cause, static_cast<int>(Cause::Failed)) << what;
  EXPECT_FALSE(fs::exists("run.csv"));
}

class RefusesReport : public InFreshFolder, public testing::WithParamInterface<RefusalCase> {};

// Opening the report, and for a report that opens, reading it as a resumed run does.
void OpenAndRead(const std::string& path) {
  ReportFile report(path);
  ReadReportIndex(report);
}

TEST_P(RefusesReport, NamingFileFolderAndCauseAndLeavingItAsItWas) {
  const RefusalCase& row = GetParam();
  row.make();
  std::optional<ReportFile> holder;
  if (row.cause == Cause::InUse) holder.emplace(row.path);
  const std::optional<std::string> before = FileBytes(row.path);
  const std::string where = row.folder.empty() ? folder().string() : (folder() / row.folder).string();
  const std::string file_name = fs::path(row.path).filename().string();
  const std::string message =
      "Cannot use the report \"" + file_name + "\" in " + where + ": " + row.cause_text + ".";
  if (row.as_nobody && geteuid() == 0) {
    const auto [cause, what] = ErrorAsNobody<FileError>([&row] { OpenAndRead(row.path); });
    EXPECT_EQ(cause, static_cast<int>(row.cause)) << what;
    EXPECT_EQ(what, message);
  } else {
    try {
      OpenAndRead(row.path);
      FAIL() << row.path << " was used";
    } catch (const FileError& error) {
      EXPECT_EQ(error.cause(), row.cause);
      EXPECT_EQ(error.file_name(), file_name);
      EXPECT_EQ(error.folder(), where);
      EXPECT_EQ(error.cause_text(), row.cause_text);
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
  holder.reset();
  EXPECT_EQ(FileBytes(row.path), before) << "the file was changed";
}

// The system went down in the middle of writing a row (or the header): what is there of it is no row,
// and it goes, so that the next row starts on a line of its own and a resumed run can read the file.
TEST_F(ReportFileTest, ALastRowCutShortIsCutOff) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string after;
    bool dropped;
  };
  const std::vector<Case> cases = {
      {"row", kHeader + "t,s,v,1,x,loaded,,,,,,\r\nt,s,v,2,y,loa", kHeader + "t,s,v,1,x,loaded,,,,,,\r\n",
       true},
      {"row after the header", kHeader + "t,s,v,1,x,loa", kHeader, true},
      {"row cut inside a quoted line break",
       kHeader + "t,s,v,1,x,loaded,,,,,,\r\nt,s,v,2,y,linked,,,,,,\"nofollow\r\nx",
       kHeader + "t,s,v,1,x,loaded,,,,,,\r\n", true},
      {"row cut right after a quoted line break",
       kHeader + "t,s,v,1,x,loaded,,,,,,\r\nt,s,v,2,y,linked,,,,,,\"nofollow\r\n",
       kHeader + "t,s,v,1,x,loaded,,,,,,\r\n", true},
      {"header", kHeader.substr(0, kHeader.size() - 2), kHeader, false},
      {"whole rows after a byte order mark", "\xEF\xBB\xBF" + kHeader + "t,s,v,1,x,loaded,,,,,,\r\n",
       "\xEF\xBB\xBF" + kHeader + "t,s,v,1,x,loaded,,,,,,\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("cut.csv", c.bytes);
    {
      ReportFile report("cut.csv");
      EXPECT_EQ(report.dropped_cut_row(), c.dropped);
      EXPECT_EQ(FileBytes("cut.csv"), c.after);
      report.Append(Row("a.test", "http://s.test/a.test", Outcome::Linked));
    }
    std::vector<ReportRow> rows;
    ReportFile("cut.csv").ReadRows([&](ReportRow&& row) { rows.push_back(row); });
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().target, "http://s.test/a.test");
  }
}

const std::string kNotAReport = "it cannot be read as a TAV report: ";
const std::string kForeign = "it is not a TAV report: its first row is not the report's header";

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusesReport,
    testing::Values(
        RefusalCase{"FolderMissing", "missing/run.csv", [] {}, Cause::FolderNotFound,
                    "the folder does not exist", "missing"},
        RefusalCase{"FolderIsAFile", "plain.txt/run.csv", [] { WriteFile("plain.txt", "x"); },
                    Cause::FolderNotFound, "the folder does not exist", "plain.txt"},
        RefusalCase{"IsAFolder", "run.csv", [] { fs::create_directory("run.csv"); }, Cause::IsAFolder,
                    "it is a folder, not a file"},
        RefusalCase{"IsAPipe", "run.csv", [] { mkfifo("run.csv", 0600); }, Cause::NotARegularFile,
                    "it is not a regular file"},
        RefusalCase{"DanglingSymbolicLink", "run.csv", [] { fs::create_symlink("gone.csv", "run.csv"); },
                    Cause::NotARegularFile, "it is a symbolic link to \"gone.csv\", which does not exist"},
        RefusalCase{"SymbolicLinkIntoAMissingFolder", "run.csv",
                    [] { fs::create_symlink("missing/run.csv", "run.csv"); }, Cause::NotARegularFile,
                    "it is a symbolic link to \"missing/run.csv\", which does not exist"},
        RefusalCase{"InUse", "run.csv", [] {}, Cause::InUse, "another TAV is already writing to it"},
        RefusalCase{"ForeignHeader", "run.csv", [] { WriteFile("run.csv", "name,address\r\nA,B\r\n"); },
                    Cause::ForeignHeader, kForeign},
        RefusalCase{"HeaderWithOneMoreColumn", "run.csv",
                    [] { WriteFile("run.csv", kHeader.substr(0, kHeader.size() - 2) + ",more\r\n"); },
                    Cause::ForeignHeader, kForeign},
        RefusalCase{"QuotedHeaderWithTwoNamesInACell", "run.csv",
                    [] { WriteFile("run.csv", "\"time,site\"" + kHeader.substr(9)); }, Cause::ForeignHeader,
                    kForeign},
        RefusalCase{"ShortFirstLine", "run.csv", [] { WriteFile("run.csv", "time\r\n"); },
                    Cause::ForeignHeader, kForeign},
        RefusalCase{"Binary", "run.csv",
                    [] { WriteFile("run.csv", std::string("\x89PNG\r\n\x1a\n\0\0", 10)); },
                    Cause::ForeignHeader, kForeign},
        RefusalCase{"BadRowInTheMiddle", "run.csv",
                    [] {
                      WriteFile("run.csv", kHeader + "t,s,v,1,x,loaded,,,,,,\r\nt,s,v,1,x,done,,,,,,\r\n" +
                                               "t,s,v,1,x,loaded,,,,,,\r\n");
                    },
                    Cause::NotAReport,
                    kNotAReport + "row 3 has the outcome \"done\", which is none of the six"},
        RefusalCase{"WrongCellCount", "sub/run.csv",
                    [] {
                      fs::create_directory("sub");
                      WriteFile("sub/run.csv", kHeader + "t,s,v,1,x,loaded\r\n");
                    },
                    Cause::NotAReport, kNotAReport + "row 2 has 6 cells, not 12", "sub"},
        RefusalCase{"BrokenQuoting", "run.csv", [] { WriteFile("run.csv", kHeader + "t,\"s\"\"x,v,1\r\n"); },
                    Cause::NotAReport, kNotAReport + "row 2 has a quote that is never closed"},
        RefusalCase{"ReadOnlyFile", "run.csv",
                    [] {
                      WriteFile("run.csv", kHeader);
                      fs::permissions("run.csv",
                                      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
                    },
                    Cause::PermissionDenied, "you have no permission to read and write it", "", true},
        RefusalCase{"FolderNotWritable", "run.csv", [] {}, Cause::PermissionDenied,
                    "you have no permission to create a file in that folder", "", true}),
    [](const testing::TestParamInfo<RefusalCase>& row) { return row.param.name; });

}  // namespace
}  // namespace tav
