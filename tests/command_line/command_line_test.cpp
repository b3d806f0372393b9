// The built program started from the command line: usage errors, the report's startup failures, whole
// runs with no click at all, an interrupted run resumed, and proxies. Every page is on a loopback
// server of the test; the run's clock goes fast (tav_fastclock).

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/window_title.h"
#include "tests/gui/loopback_server.h"
#include "tests/hostile/spawned_program.h"
#include "tests/window/window_fixture.h"

namespace tav::testing {
namespace {

using Strings = std::vector<std::string>;
const std::string kHeader =
    "time,site,service,line,target,outcome,reason,http_status,final_address,title,link,rel";

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The report's rows as Python's csv module reads them: one line a row, cells joined by " | ". Fails the
// test when the module finds the file malformed.
Strings CsvRows(const std::filesystem::path& path) {
  std::string output;
  const bool read =
      RunCommand({"python3", "-c",
                  "import csv,sys\n"
                  "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                  "  for row in csv.reader(f, strict=True):\n"
                  "    print(' | '.join(c.replace('\\r', '\\\\r').replace('\\n', '\\\\n') for c in row))\n",
                  path.string()},
                 &output);
  EXPECT_TRUE(read) << "Python's csv module could not read " << path;
  Strings rows;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  return rows;
}

// A cell of a row as CsvRows gives it.
std::string Cell(const std::string& row, int index) {
  std::string::size_type start = 0;
  for (int i = 0; i < index; ++i) start = row.find(" | ", start) + 3;
  return row.substr(start, row.find(" | ", start) - start);
}

// The runtime folder that the programs of the running test share, made for it alone. The programs of
// one user on one machine keep their hosts apart through a ledger there: the test's programs are kept
// apart from each other as one user's, but never from those of other tests or test runs beside it,
// which may use the same loopback hosts.
const std::string& RuntimeFolderOfThisTest() {
  struct Folder {
    std::string test;
    std::string path;
    ~Folder() {
      if (!path.empty()) std::filesystem::remove_all(path);
    }
  };
  static Folder folder;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string test = info == nullptr ? "" : std::string(info->test_suite_name()) + "." + info->name();
  if (folder.path.empty() || folder.test != test) {
    if (!folder.path.empty()) std::filesystem::remove_all(folder.path);
    folder.test = test;
    folder.path = MakeTemporaryFolder("tav-test-runtime");
  }
  return folder.path;
}

// How a copy of the program for another user lies: with its web-process module laid out beside it as
// an installed copy has it, or as the build tree has it, or alone.
enum class CopyLayout { Installed, BuildTree, Alone };

// Every user may enter the folders and read the files, whatever the umask.
constexpr auto kEveryoneReads = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                std::filesystem::perms::others_exec;

// The copy's path below `top`.
std::string CopyProgram(const std::filesystem::path& top, CopyLayout layout) {
  const std::filesystem::path bin = top / (layout == CopyLayout::BuildTree ? "app" : "bin");
  std::filesystem::create_directories(bin);
  const std::filesystem::path binary = bin / "tav_fastclock";
  std::filesystem::copy_file(TAV_FASTCLOCK, binary);
  std::filesystem::permissions(bin, kEveryoneReads);
  std::filesystem::permissions(binary, kEveryoneReads);
  if (layout == CopyLayout::Alone) return binary.string();
  const std::filesystem::path modules =
      (bin / (layout == CopyLayout::Installed ? TAV_INSTALLED_WEB_PROCESS_EXTENSIONS
                                              : TAV_BUILD_TREE_WEB_PROCESS_EXTENSIONS))
          .lexically_normal();
  std::filesystem::create_directories(modules);
  std::filesystem::copy(TAV_WEB_PROCESS_EXTENSIONS, modules, std::filesystem::copy_options::recursive);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(modules)) {
    std::filesystem::permissions(entry.path(), kEveryoneReads);
  }
  for (std::filesystem::path up = modules; up != top && up.has_relative_path(); up = up.parent_path()) {
    std::filesystem::permissions(up, kEveryoneReads);
  }
  return binary.string();
}

// The program in a working folder of the test, its standard output kept in stdout.txt there. Unless
// the test sets or unsets XDG_RUNTIME_DIR, or starts it as another user, its runtime folder is the
// test's own (RuntimeFolderOfThisTest).
class Program {
 public:
  // `as`: a command that starts it as another user (setpriv and its options), or nothing. That user
  // may not reach the build (a clone in a private folder), so it starts a copy of the program, laid
  // out as `layout` says, in a folder of its own that every user may enter.
  Program(const WorkingFolder& folder, const Strings& arguments,
          const std::map<std::string, std::string>& environment = {}, const Strings& unset = {},
          const Strings& as = {}, CopyLayout layout = CopyLayout::Installed)
      : output_folder_(MakeTemporaryFolder("tav-test-output-")) {
    std::filesystem::permissions(output_folder_, std::filesystem::perms::all);
    const std::string binary = as.empty() ? TAV_FASTCLOCK : CopyProgram(output_folder_, layout);
    Strings argv = as;
    Strings shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >\"" + output_folder_ + "/stdout.txt\"", binary};
    argv.insert(argv.end(), shell.begin(), shell.end());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::map<std::string, std::string> variables = environment;
    variables.insert({"TAV_TEST_CLOCK_SPEED", "100"});
    if (as.empty() && std::find(unset.begin(), unset.end(), "XDG_RUNTIME_DIR") == unset.end()) {
      variables.insert({"XDG_RUNTIME_DIR", RuntimeFolderOfThisTest()});
    }
    process_ = std::make_unique<SpawnedProgram>(argv, folder.path().string(), variables, unset);
  }
  ~Program() {
    process_.reset();
    std::filesystem::remove_all(output_folder_);
  }
  SpawnedProgram& operator*() { return *process_; }
  SpawnedProgram* operator->() { return process_.get(); }
  // What it has written to its standard output.
  std::string Output() const { return ReadFile(std::filesystem::path(output_folder_) / "stdout.txt"); }

 private:
  std::string output_folder_;
  std::unique_ptr<SpawnedProgram> process_;
};

// ---- Usage errors ----

struct UsageRow {
  const char* name;
  Strings arguments;
  std::string named;  // what the error line must name

  friend void PrintTo(const UsageRow& row, std::ostream* os) { *os << row.name; }
};

class UsageErrorTest : public ::testing::TestWithParam<UsageRow> {};

TEST_P(UsageErrorTest, StatusTwoALineNamingItAndNoWindow) {
  WorkingFolder folder;
  folder.Write("web.txt", ListFile({"http://127.0.0.1:9/"}));
  folder.Write("site.txt", ListFile({"s.test"}));
  Program tav(folder, GetParam().arguments);
  ASSERT_TRUE(tav->Ended(10));
  EXPECT_EQ(tav->status(), 2);
  const std::string errors = tav->Errors(1);
  EXPECT_EQ(errors.rfind("tav: ", 0), 0u) << errors;
  EXPECT_NE(errors.find(GetParam().named), std::string::npos) << errors;
  EXPECT_NE(errors.find("\nUsage: tav [OPTION…]\n"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("secret"), std::string::npos) << "a password was shown: " << errors;
  EXPECT_EQ(FindWindow(kWindowTitle, 0.1), "");
  EXPECT_EQ(tav.Output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Errors, UsageErrorTest,
    ::testing::Values(
        UsageRow{"UnknownOption", {"--frobnicate"}, "--frobnicate"},
        UsageRow{"ResumeAlone", {"--resume"}, "--resume"}, UsageRow{"StrayArgument", {"web.txt"}, "web.txt"},
        UsageRow{"ArgumentAfterTheOptions", {"--extra-slow", "--", "more"}, "more"},
        UsageRow{"SiteWithMultiSite", {"--site", "a.test", "--multi-site"}, "--multi-site"},
        UsageRow{"SiteWithItsScheme", {"--site", "http://a.test"}, "without \"http://\""},
        UsageRow{"SiteWithOneSlashOfTheScheme", {"--site", "http:/a.test"}, "without \"http:/\""},
        UsageRow{"SiteWithNoSlashOfTheScheme", {"--site", "https:a.test"}, "without \"https:\""},
        UsageRow{"StartWithNothingToStart", {"--start"}, "--start"},
        UsageRow{"PageTimeoutOutOfRange", {"--page-timeout", "86401"}, "--page-timeout"},
        UsageRow{"PageTimeoutNotANumber", {"--page-timeout", "ten"}, "--page-timeout"},
        UsageRow{"PageWithoutAReport", {"--html", "run.html"}, "--html"},
        UsageRow{"ReportsWithoutAPage", {"--from-report", "a.csv"}, "--from-report"},
        UsageRow{"ReportsWithARun", {"--html", "p.html", "--from-report", "a.csv", "--start"}, "--start"},
        UsageRow{"ParallelZero", {"--parallel", "0"}, "--parallel \"0\""},
        UsageRow{"ParallelAboveRange", {"--parallel", "33"}, "--parallel \"33\""},
        UsageRow{"ParallelNegative", {"--parallel=-1"}, "--parallel \"-1\""},
        UsageRow{"ParallelNotANumber", {"--parallel", "abc"}, "--parallel \"abc\""},
        UsageRow{"ParallelEmpty", {"--parallel", ""}, "--parallel \"\""},
        UsageRow{"PageTimeoutNotUtf8", {"--page-timeout", "6\xE9"}, "--page-timeout is not UTF-8"},
        UsageRow{"ProxyTwice",
                 {"--proxy", "http://a:secret1@127.0.0.1:3128", "--proxy", "http://b:secret2@127.0.0.1:3129"},
                 "--proxy is given more than once"},
        // An option of one value given twice: the first one would be dropped without a word.
        UsageRow{"SiteTwice",
                 {"--site", "a.test", "--site", "b.test", "--start"},
                 "--site is given more than once"},
        UsageRow{"ReportTwice", {"--report", "a.csv", "--report=b.csv"}, "--report is given more than once"},
        UsageRow{"PageTwice",
                 {"--report", "a.csv", "--html", "a.html", "--html", "b.html"},
                 "--html is given more than once"},
        UsageRow{"PageTimeoutTwice",
                 {"--page-timeout", "5", "--page-timeout", "600"},
                 "--page-timeout is given more than once"},
        UsageRow{
            "ParallelTwice", {"--parallel", "2", "--parallel", "4"}, "--parallel is given more than once"},
        UsageRow{"ProxyFileTwice",
                 {"--proxy-file", "a.txt", "--proxy-file", "b.txt"},
                 "--proxy-file is given more than once"},
        UsageRow{"ProxyAndProxyFile",
                 {"--proxy", "http://a:secret1@127.0.0.1:3128", "--proxy-file", "proxy.txt"},
                 "--proxy and --proxy-file cannot be given together"},
        UsageRow{
            "ProxyFileMissing", {"--proxy-file", "proxy.txt"}, "--proxy-file proxy.txt: it cannot be opened"},
        UsageRow{"ProxyNotUtf8", {"--proxy", "http://u:secret\xE9@127.0.0.1:3128"}, "--proxy is not UTF-8"},
        UsageRow{"MalformedProxy", {"--proxy", "http://user:secret@"}, "--proxy"},
        UsageRow{"ProxyWithoutAPort", {"--proxy", "http://user:secret@127.0.0.1"}, "has no port"},
        UsageRow{"ProxyOfAnotherScheme", {"--proxy", "ftp://user:secret@127.0.0.1:21"}, "--proxy"}),
    [](const ::testing::TestParamInfo<UsageRow>& row) { return std::string(row.param.name); });

TEST(CommandLine, VersionAndHelpPrintAndEnd) {
  WorkingFolder folder;
  {
    Program tav(folder, {"--version"});
    ASSERT_TRUE(tav->Ended(10));
    EXPECT_EQ(tav->status(), 0);
    EXPECT_EQ(tav.Output(), "tav 1.02\n");
  }
  Program tav(folder, {"--help"});
  ASSERT_TRUE(tav->Ended(10));
  EXPECT_EQ(tav->status(), 0);
  const std::string help = tav.Output();
  for (const char* option :
       {"--report=FILE", "--resume", "--recheck", "--site=SITE", "--multi-site", "--extra-slow", "--start",
        "--exit-when-done", "--page-timeout=SECONDS", "--proxy=URL", "--proxy-file=FILE", "--html=FILE",
        "--from-report=FILE", "--version"}) {
    EXPECT_NE(help.find(std::string("  ") + option + " "), std::string::npos) << option << " missing in\n"
                                                                              << help;
  }
  EXPECT_NE(help.find("(written without http://, for example example.org)"), std::string::npos) << help;
}

// Without a display (an ssh session, cron) the program says so in a line of its own, with the way to
// run it without one, and leaves nothing behind; the toolkit used to say only "cannot open display:".
TEST(CommandLine, WithoutADisplayItSaysHowToRunWithoutOne) {
  WorkingFolder folder;
  folder.Write("web.txt", ListFile({"http://127.0.0.1:9/"}));
  folder.Write("site.txt", ListFile({"kb.test"}));
  const std::string runtime = MakeTemporaryFolder("tav-no-display-");
  for (const auto& [name, environment] :
       std::vector<std::pair<std::string, std::map<std::string, std::string>>>{
           {"unset", {{"XDG_RUNTIME_DIR", runtime}}},
           {"gone", {{"XDG_RUNTIME_DIR", runtime}, {"DISPLAY", ":7331"}}}}) {
    Program tav(folder, {"--site", "kb.test", "--start", "--exit-when-done"}, environment,
                {"WAYLAND_DISPLAY", name == "unset" ? "DISPLAY" : "WAYLAND_SOCKET"});
    ASSERT_TRUE(tav->Ended(30)) << name;
    EXPECT_EQ(tav->status(), 1) << name;
    const std::string which =
        name == "unset" ? "DISPLAY is not set" : "the display \":7331\" cannot be opened";
    EXPECT_EQ(tav->Errors(3), "tav: no display was found (" + which +
                                  "); to run TAV without one, start it on a virtual display: xvfb-run -a tav "
                                  "...\n");
    EXPECT_EQ(EntriesBelow(runtime), std::set<std::string>{}) << name;
  }
  std::filesystem::remove_all(runtime);
}

// ---- The report's startup failures ----

struct ReportFailureRow {
  const char* name;
  std::function<std::string(const WorkingFolder&)> lay_out;  // gives the --report argument
  std::string cause;
  bool as_nobody = false;  // root may write anywhere, so such a row runs the program as "nobody"

  friend void PrintTo(const ReportFailureRow& row, std::ostream* os) { *os << row.name; }
};

class ReportFailureTest : public ::testing::TestWithParam<ReportFailureRow> {};

// Like a list file that cannot be used: a dialog, a line on stderr, status 1, no window, and the file
// as it was.
TEST_P(ReportFailureTest, StopsTheStartAndLeavesTheFileAlone) {
  WorkingFolder folder;
  folder.Write("web.txt", ListFile({"http://127.0.0.1:9/"}));
  folder.Write("site.txt", ListFile({"s.test"}));
  const std::string report = GetParam().lay_out(folder);
  const std::filesystem::path file = folder.path() / report;
  const std::string bytes = std::filesystem::is_regular_file(file) ? ReadFile(file) : "";

  Strings as;
  std::map<std::string, std::string> environment;
  if (GetParam().as_nobody && geteuid() == 0) {
    // Nobody needs the display's key, a home and a folder it may enter.
    const char* key = std::getenv("XAUTHORITY");
    if (key != nullptr) {
      std::filesystem::copy_file(key, folder.path() / ".key");
      std::filesystem::permissions(folder.path() / ".key", std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::group_read |
                                                               std::filesystem::perms::others_read);
      environment["XAUTHORITY"] = (folder.path() / ".key").string();
    }
    std::filesystem::permissions(
        folder.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                           std::filesystem::perms::others_exec);
    environment["HOME"] = folder.path().string();
    as = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  const auto listed = EntriesBelow(folder.path());
  Program tav(folder, {"--report", report}, environment, {"XDG_RUNTIME_DIR"}, as);
  ASSERT_EQ(tav->start_error(), "");
  // A program that could not start (as another user, one that cannot reach it) ends at once: that is
  // the test's failure, with the reason, not a wait for a dialog that never comes.
  std::string dialog;
  for (int i = 0; i < 100 && dialog.empty(); ++i) {
    ASSERT_FALSE(tav->Ended(0)) << "the program ended before its dialog, with status " << tav->status()
                                << ": " << tav->Errors(1);
    dialog = FindWindow("TAV cannot start", 0.2);
  }
  ASSERT_FALSE(dialog.empty()) << tav->Errors();
  EXPECT_EQ(FindWindow(kWindowTitle, 0.1), "") << "the window appeared";
  RunCommand({"xdotool", "key", "--window", dialog, "Return"});
  ASSERT_TRUE(tav->Ended(10));
  EXPECT_EQ(tav->status(), 1);
  const std::string errors = tav->Errors(1);
  EXPECT_NE(errors.find("tav: Cannot use the report"), std::string::npos) << errors;
  EXPECT_NE(errors.find(GetParam().cause), std::string::npos) << errors;
  EXPECT_EQ(EntriesBelow(folder.path()), listed) << "a file appeared or went";
  if (std::filesystem::is_regular_file(file)) {
    EXPECT_EQ(ReadFile(file), bytes) << "the file changed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ReportFailureTest,
    ::testing::Values(ReportFailureRow{"FolderDoesNotExist",
                                       [](const WorkingFolder&) { return std::string("no/run.csv"); },
                                       "does not exist"},
                      ReportFailureRow{"AFolder",
                                       [](const WorkingFolder& f) {
                                         std::filesystem::create_directory(f.path() / "run.csv");
                                         return std::string("run.csv");
                                       },
                                       "folder"},
                      ReportFailureRow{"AReadOnlyFile",
                                       [](const WorkingFolder& f) {
                                         f.Write("run.csv", kHeader + "\r\n");
                                         std::filesystem::permissions(
                                             f.path() / "run.csv", std::filesystem::perms::owner_read |
                                                                       std::filesystem::perms::group_read |
                                                                       std::filesystem::perms::others_read);
                                         return std::string("run.csv");
                                       },
                                       "permission", true},
                      ReportFailureRow{"APipe",
                                       [](const WorkingFolder& f) {
                                         mkfifo((f.path() / "run.csv").c_str(), 0600);
                                         return std::string("run.csv");
                                       },
                                       "not a regular file"},
                      ReportFailureRow{"AForeignHeader",
                                       [](const WorkingFolder& f) {
                                         f.Write("run.csv", "name,price\r\nbread,2\r\n");
                                         return std::string("run.csv");
                                       },
                                       "header"}),
    [](const ::testing::TestParamInfo<ReportFailureRow>& row) { return std::string(row.param.name); });

// A report that another TAV writes to is locked.
TEST(CommandLine, AReportInUseByAnotherTavStopsTheStart) {
  WorkingFolder folder;
  folder.Write("web.txt", ListFile({"http://127.0.0.1:9/"}));
  folder.Write("site.txt", ListFile({"s.test"}));
  Program first(folder, {"--report", "run.csv"});
  ASSERT_FALSE(FindWindow(kWindowTitle, 20).empty());
  const std::string bytes = ReadFile(folder.path() / "run.csv");
  EXPECT_EQ(bytes, kHeader + "\r\n");

  Program second(folder, {"--report", "run.csv"});
  const std::string dialog = FindWindow("TAV cannot start", 20);
  ASSERT_FALSE(dialog.empty()) << second->Errors();
  RunCommand({"xdotool", "key", "--window", dialog, "Return"});
  ASSERT_TRUE(second->Ended(10));
  EXPECT_EQ(second->status(), 1);
  EXPECT_NE(second->Errors(1).find("another TAV"), std::string::npos) << second->Errors();
  EXPECT_EQ(ReadFile(folder.path() / "run.csv"), bytes);
}

// On a server the display goes with the program (xvfb-run ends it as soon as the program has ended),
// so anything the program left starting then has no display to open and says so on the same stderr.
// A start stopped by its report says its one line and nothing else, every time.
TEST(CommandLine, AStartStoppedByItsReportUnderXvfbRunSaysOneLine) {
  gchar* found = g_find_program_in_path("xvfb-run");
  const std::string xvfb_run = found != nullptr ? found : "";
  g_free(found);
  if (xvfb_run.empty()) GTEST_SKIP() << "xvfb-run is not installed";
  WorkingFolder folder;
  folder.Write("web.txt", ListFile({"http://127.0.0.1:9/"}));
  folder.Write("site.txt", ListFile({"s.test"}));
  folder.Write("run.csv", "name,price\r\nbread,2\r\n");
  for (int start = 1; start <= 4; ++start) {
    SpawnedProgram tav({xvfb_run, "-a", "-s", "-nolisten tcp", TAV_FASTCLOCK, "--site", "s.test", "--start",
                        "--exit-when-done", "--report", "run.csv"},
                       folder.path().string(), {}, {"DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR"});
    ASSERT_EQ(tav.start_error(), "");
    ASSERT_TRUE(tav.Ended(30)) << "start " << start;
    EXPECT_EQ(tav.status(), 1) << "start " << start;
    const std::string errors = tav.Errors(5);
    EXPECT_EQ(errors.rfind("tav: Cannot use the report \"run.csv\"", 0), 0u) << "start " << start << ":\n"
                                                                             << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << "start " << start << ":\n" << errors;
  }
}

// ---- The report page ----

// A dead service (it failed in the run and again in the resumed run) and one with a link.
std::string ReportOf(const std::string& site, const std::string& dead_reason) {
  const std::string dead = "2026-12-22T10:00:00+01:00," + site + ",http://dead.test/,1,http://dead.test/" +
                           site + ",failed," + dead_reason + ",,,,,\r\n";
  return kHeader + "\r\n" + dead + "2026-12-22T10:00:20+01:00," + site +
         ",http://fine.test/,2,http://fine.test/" + site + ",linked,,200,http://fine.test/" + site +
         ",Fine,http://" + site + "/,\r\n" + dead;
}

// The reports of two machines, one a site, make one page, without a window and without a display.
TEST(CommandLine, ThePageOfReportsNeedsNoDisplay) {
  WorkingFolder folder;
  folder.Write("a.csv", ReportOf("a.test", "HTTP 500"));
  folder.Write("b.csv", ReportOf("b.test", "connection refused"));
  Program tav(folder, {"--html", "all.html", "--from-report", "a.csv", "--from-report", "b.csv"}, {},
              {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"});
  ASSERT_TRUE(tav->Ended(20));
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  const std::string page = ReadFile(folder.path() / "all.html");
  EXPECT_NE(page.find(">a.test</td>"), std::string::npos);
  EXPECT_NE(page.find(">b.test</td>"), std::string::npos);
  EXPECT_NE(page.find("readonly rows=\"2\" spellcheck=\"false\">\nhttp://dead.test/\n</textarea>"),
            std::string::npos)
      << page;
  EXPECT_EQ(tav.Output(),
            "a.test: 2 targets: 1 linked (1 followed, 0 not followed), 0 mentioned, 0 loaded, 0 unchecked, 1 "
            "failed, 0 skipped\n"
            "b.test: 2 targets: 1 linked (1 followed, 0 not followed), 0 mentioned, 0 loaded, 0 unchecked, 1 "
            "failed, 0 skipped\n"
            "2 sites: 4 targets: 2 linked (2 followed, 0 not followed), 0 mentioned, 0 loaded, 0 unchecked, "
            "2 failed, 0 skipped\n");
}

// The reports of a job as a shell gives them ("--from-report reports/*.csv"), or as their folder.
TEST(CommandLine, TheReportsOfAJobAfterOneOption) {
  WorkingFolder folder;
  std::filesystem::create_directory(folder.path() / "reports");
  folder.Write("reports/s10.test.csv", ReportOf("s10.test", "HTTP 500"));
  folder.Write("reports/s2.test.csv", ReportOf("s2.test", "HTTP 503"));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--html", "all.html", "--from-report", "reports/s10.test.csv",
                                 "reports/s2.test.csv"},
        std::vector<std::string>{"--from-report", "reports", "--html", "all.html"}}) {
    Program tav(folder, arguments, {}, {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"});
    ASSERT_TRUE(tav->Ended(20));
    EXPECT_EQ(tav->status(), 0) << arguments[3] << ": " << tav->Errors();
    EXPECT_EQ(tav.Output(),
              "s2.test: 2 targets: 1 linked (1 followed, 0 not followed), 0 mentioned, 0 loaded, 0 "
              "unchecked, 1 failed, 0 skipped\n"
              "s10.test: 2 targets: 1 linked (1 followed, 0 not followed), 0 mentioned, 0 loaded, 0 "
              "unchecked, 1 failed, 0 skipped\n"
              "2 sites: 4 targets: 2 linked (2 followed, 0 not followed), 0 mentioned, 0 loaded, 0 "
              "unchecked, 2 failed, 0 skipped\n")
        << arguments[3];
    const std::string page = ReadFile(folder.path() / "all.html");
    EXPECT_LT(page.find(">s2.test</td>"), page.find(">s10.test</td>")) << arguments[3];
  }
}

TEST(CommandLine, AFileThatIsNoReportMakesNoPage) {
  WorkingFolder folder;
  folder.Write("a.csv", ReportOf("a.test", "HTTP 500"));
  folder.Write("prices.csv", "name,price\r\nbread,2\r\n");
  Program tav(folder, {"--html", "all.html", "--from-report", "a.csv", "--from-report", "prices.csv"}, {},
              {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"});
  ASSERT_TRUE(tav->Ended(20));
  EXPECT_EQ(tav->status(), 2);
  const std::string errors = tav->Errors(1);
  EXPECT_EQ(errors.rfind("tav: Cannot use the report \"prices.csv\" in ", 0), 0u) << errors;
  EXPECT_NE(errors.find("not a TAV report"), std::string::npos) << errors;
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "all.html"));
}

// A page that cannot be written stops the start of a run that ends by itself, before any request, and
// leaves no report of its own behind.
TEST(CommandLine, APageThatCannotBeWrittenStopsTheStart) {
  WorkingFolder folder;
  folder.Write("web.txt", ListFile({"http://127.0.0.1:9/"}));
  folder.Write("site.txt", ListFile({"s.test"}));
  Program tav(folder, {"--site", "s.test", "--start", "--exit-when-done", "--report", "run.csv", "--html",
                       "no/run.html"});
  ASSERT_TRUE(tav->Ended(30));
  EXPECT_EQ(tav->status(), 1);
  const std::string errors = tav->Errors(1);
  EXPECT_NE(errors.find("tav: Cannot use the report \"run.csv\""), std::string::npos) << errors;
  EXPECT_NE(errors.find("its page \"no/run.html\" cannot be written: the folder does not exist"),
            std::string::npos)
      << errors;
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "run.csv"));
}

struct ListAsPageRow {
  const char* name;
  Strings arguments;
  std::string list;  // the list that --html names
  int status;

  friend void PrintTo(const ListAsPageRow& row, std::ostream* os) { *os << row.name; }
};

class ListAsPageTest : public ::testing::TestWithParam<ListAsPageRow> {};

// A page named like one of the lists (a slip of the keyboard) never takes the list's place: the
// lists are the user's own work, and the next start would read the page as one.
TEST_P(ListAsPageTest, TheListStaysAsItWas) {
  WorkingFolder folder;
  folder.Write("web.txt", ListFile({"http://127.0.0.1:9/"}));
  folder.Write("site.txt", ListFile({"s.test"}));
  folder.Write("a.csv", ReportOf("a.test", "HTTP 500"));
  const std::string list = ReadFile(folder.path() / GetParam().list);
  Program tav(folder, GetParam().arguments);
  ASSERT_TRUE(tav->Ended(30));
  EXPECT_EQ(tav->status(), GetParam().status);
  const std::string errors = tav->Errors(1);
  EXPECT_NE(errors.find("it is the list \"" + GetParam().list + "\" itself"), std::string::npos) << errors;
  EXPECT_EQ(ReadFile(folder.path() / GetParam().list), list);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ListAsPageTest,
    ::testing::Values(
        ListAsPageRow{
            "ServicesOfARun",
            {"--site", "s.test", "--start", "--exit-when-done", "--report", "run.csv", "--html", "web.txt"},
            "web.txt",
            1},
        ListAsPageRow{"SitesOfARunByAnotherPath",
                      {"--site", "s.test", "--start", "--exit-when-done", "--report", "run.csv", "--html",
                       "./site.txt"},
                      "site.txt",
                      1},
        ListAsPageRow{"SitesFromAReport", {"--html", "site.txt", "--from-report", "a.csv"}, "site.txt", 1}),
    [](const ::testing::TestParamInfo<ListAsPageRow>& row) { return std::string(row.param.name); });

// The command that starts a program as nobody, whose working folder and home `folder` becomes, with
// the key to the display in it.
Strings AsNobody(const WorkingFolder& folder, std::map<std::string, std::string>& environment) {
  std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
  environment["HOME"] = folder.path().string();
  const char* key = std::getenv("XAUTHORITY");
  if (key != nullptr) {
    std::filesystem::copy_file(key, folder.path() / ".key");
    std::filesystem::permissions(folder.path() / ".key", std::filesystem::perms::all);
    environment["XAUTHORITY"] = (folder.path() / ".key").string();
  }
  return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

// ---- Whole runs with no click at all ----

class UnattendedRunTest : public ::testing::Test {
 protected:
  void Lists(const Strings& web, const Strings& sites) {
    folder.Write("web.txt", ListFile(web));
    folder.Write("site.txt", ListFile(sites));
  }
  std::map<std::string, std::string> EndPageOnServer() {
    return {{"TAV_TEST_END_PAGE_URL", server.Url("/page/end")}};
  }

  WorkingFolder folder;
  LoopbackServer server;
};

TEST_F(UnattendedRunTest, ASingleSiteRunFromTheCommandLineEndsByItself) {
  Lists({server.Url("/page/a?u="), server.Url("/status/404?u="), server.Url("/page/c?u=")}, {"unused.test"});
  Program tav(folder, {"--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"},
              EndPageOnServer());
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  EXPECT_EQ(server.Requests(),
            (Strings{"/page/a?u=kb.test", "/status/404?u=kb.test", "/page/c?u=kb.test", "/page/end"}));
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), 4u) << ::testing::PrintToString(rows);
  EXPECT_EQ(rows[0],
            "time | site | service | line | target | outcome | reason | http_status | final_address | "
            "title | link | rel");
  const Strings targets = {server.Url("/page/a?u=kb.test"), server.Url("/status/404?u=kb.test"),
                           server.Url("/page/c?u=kb.test")};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Cell(rows[i + 1], 1), "kb.test");
    EXPECT_EQ(Cell(rows[i + 1], 3), std::to_string(i + 1));
    EXPECT_EQ(Cell(rows[i + 1], 4), targets[i]);
  }
  EXPECT_EQ(Cell(rows[2], 5), "failed");
  EXPECT_EQ(Cell(rows[2], 6), "HTTP 404");
  EXPECT_EQ(tav.Output(),
            "kb.test: 1 of 3 targets (33 %), 0 linked (0 followed, 0 not followed), 0 mentioned, 1 loaded, 0 "
            "failed\n"
            "kb.test: 3 of 3 targets (100 %), 0 linked (0 followed, 0 not followed), 0 mentioned, 2 loaded, "
            "1 failed\n"
            "3 targets: 0 linked (0 followed, 0 not followed), 0 mentioned, 2 loaded, 0 unchecked, 1 failed, "
            "0 skipped\n");
}

TEST_F(UnattendedRunTest, AMultiSiteRunFromTheCommandLineEndsByItself) {
  Lists({server.Url("/page/a?u="), server.Url("/page/b?u=")}, {"one.test", "two.test"});
  Program tav(folder, {"--multi-site", "--start", "--exit-when-done", "--report", "run.csv"});
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  EXPECT_EQ(server.Requests(), (Strings{"/page/a?u=one.test", "/page/b?u=one.test", "/page/a?u=two.test",
                                        "/page/b?u=two.test"}));
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), 5u) << ::testing::PrintToString(rows);
  EXPECT_EQ(Cell(rows[3], 1), "two.test");
  EXPECT_EQ(tav.Output(),
            "one.test: 1 of 2 targets (50 %), 0 linked (0 followed, 0 not followed), 0 mentioned, 1 loaded, "
            "0 failed\n"
            "one.test: 2 of 2 targets (100 %), 0 linked (0 followed, 0 not followed), 0 mentioned, 2 loaded, "
            "0 failed\n"
            "two.test: 2 of 2 targets (100 %), 0 linked (0 followed, 0 not followed), 0 mentioned, 2 loaded, "
            "0 failed\n"
            "4 targets: 0 linked (0 followed, 0 not followed), 0 mentioned, 4 loaded, 0 unchecked, 0 failed, "
            "0 skipped\n");
}

// An empty line of site.txt is a site all the same: its pages are asked for with nothing after the
// line, and checked. Nothing can link to a site without a host, so a page that loaded is `loaded`, with
// what the engine knew of it, never `unchecked` (which --resume would ask for again on every run).
TEST_F(UnattendedRunTest, AnEmptySiteLinesPagesAreLoadedNotUnchecked) {
  server.AddPage("/linking", "<!doctype html><title>Linking</title><a href='http://one.test/'>one.test</a>");
  Lists({server.Url("/linking?u="), server.Url("/page/b?u=")}, {"one.test", ""});
  Program tav(folder, {"--multi-site", "--start", "--exit-when-done", "--report", "run.csv"},
              {{"TAV_TEST_CLOCK_SPEED", "5"}});
  ASSERT_TRUE(tav->Ended(90)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), 5u) << ::testing::PrintToString(rows);
  EXPECT_EQ(Cell(rows[1], 5), "linked") << rows[1];
  for (int row : {3, 4}) {
    EXPECT_EQ(Cell(rows[row], 1), "") << rows[row];
    EXPECT_EQ(Cell(rows[row], 5), "loaded") << rows[row];
    EXPECT_EQ(Cell(rows[row], 6), "") << rows[row];
    EXPECT_EQ(Cell(rows[row], 7), "200") << rows[row];
  }
  EXPECT_EQ(Cell(rows[3], 9), "Linking") << rows[3];
}

// What /find-state reports in a fresh private window.
const char* const kFreshState =
    "/page/state-found?caches=&cookies=0&document=0&idb=none&local=null&session=null&worker=none";

// The requests of `server` that /find-state made: its own and its report.
Strings StateFound(const LoopbackServer& server) {
  Strings found;
  for (const std::string& request : server.Requests()) {
    if (request.starts_with("/find-state") || request.starts_with("/page/state-")) found.push_back(request);
  }
  return found;
}

// Every target starts as a fresh private window would: nothing a page of an earlier target left (a
// service worker, cookies, web storage, IndexedDB, cache storage) reaches the next line on the same
// host, nor the next site's. A service worker would even answer the next page itself, which the
// server then never sees.
TEST_F(UnattendedRunTest, EveryTargetStartsWithNothingAnEarlierOneLeft) {
  Lists({server.Url("/leave-state?u="), server.Url("/find-state?u=")}, {"one.test", "two.test"});
  Program tav(folder, {"--multi-site", "--start", "--exit-when-done", "--report", "run.csv"},
              {{"TAV_TEST_CLOCK_SPEED", "5"}});
  ASSERT_TRUE(tav->Ended(90)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  EXPECT_EQ(StateFound(server),
            (Strings{"/page/state-left?caches=1&idb=1&worker=none", "/find-state?u=one.test", kFreshState,
                     "/page/state-left?caches=1&idb=1&worker=none", "/find-state?u=two.test", kFreshState}))
      << ::testing::PrintToString(server.Requests());
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), 5u) << ::testing::PrintToString(rows);
  for (int row : {2, 4}) {
    EXPECT_EQ(Cell(rows[row], 5), "loaded") << rows[row];
    EXPECT_EQ(Cell(rows[row], 9), "find state") << rows[row];
  }
}

// A page that goes back in the history, at once or after half a second, shows no earlier target's
// page in its turn: that page is asked for once, and the row is the page's own.
TEST_F(UnattendedRunTest, APageGoingBackShowsNoEarlierTargetsPage) {
  server.AddPage("/linking", "<!doctype html><title>Linking</title><a href='http://kb.test/'>kb.test</a>");
  server.AddPage("/back-at-once", "<!doctype html><title>Back</title><script>history.back();</script>");
  server.AddPage("/back-later",
                 "<!doctype html><title>Back later</title>"
                 "<script>setTimeout(function() { history.back(); }, 500);</script>");
  const Strings web = {server.Url("/linking?u="), server.Url("/back-at-once?u="), server.Url("/linking?v="),
                       server.Url("/back-later?u=")};
  Lists(web, {"unused.test"});
  std::map<std::string, std::string> environment = EndPageOnServer();
  environment["TAV_TEST_CLOCK_SPEED"] = "5";
  Program tav(folder, {"--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"},
              environment);
  ASSERT_TRUE(tav->Ended(90)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  EXPECT_EQ(server.Requests(), (Strings{"/linking?u=kb.test", "/back-at-once?u=kb.test", "/linking?v=kb.test",
                                        "/back-later?u=kb.test", "/page/end"}));
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), 5u) << ::testing::PrintToString(rows);
  for (int row : {2, 4}) {
    EXPECT_EQ(Cell(rows[row], 5), "loaded") << rows[row];
    EXPECT_EQ(Cell(rows[row], 8), web[row - 1] + "kb.test") << rows[row];
    EXPECT_EQ(Cell(rows[row], 10), "") << rows[row];
  }
}

TEST_F(UnattendedRunTest, ACyrillicSiteFromTheCommandLine) {
  Lists({server.Url("/page/a?u=")}, {"unused.test"});
  Program tav(folder, {"--site", "пример.рф", "--start", "--exit-when-done", "--report", "run.csv"},
              EndPageOnServer());
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Cell(rows[1], 1), "пример.рф");
  EXPECT_EQ(Cell(rows[1], 4), server.Url("/page/a?u=пример.рф"));
  ASSERT_FALSE(server.Requests().empty());
  EXPECT_EQ(server.Requests()[0], "/page/a?u=%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84");
}

// Nobody may be there to close a dialog: a failed start of a run that ends by itself ends at once.
TEST_F(UnattendedRunTest, AFailedStartEndsAtOnceWhenTheRunEndsByItself) {
  folder.Write("site.txt", ListFile({"unused.test"}));  // and no web.txt
  Program tav(folder, {"--site", "kb.test", "--start", "--exit-when-done"});
  ASSERT_TRUE(tav->Ended(30)) << "it waits for a dialog to be closed";
  EXPECT_EQ(tav->status(), 1);
  EXPECT_NE(tav->Errors(1).find("tav: Cannot load \"web.txt\""), std::string::npos) << tav->Errors();
}

// Ended from outside before its run has ended, a run that was to end by itself says so in its status.
TEST_F(UnattendedRunTest, ARunEndedFromOutsideEndsWithTheSignalsStatus) {
  Lists({server.Url("/page/a?u="), server.Url("/page/b?u=")}, {"unused.test"});
  Program tav(folder, {"--site", "kb.test", "--start", "--exit-when-done"}, {{"TAV_TEST_CLOCK_SPEED", "2"}});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!server.ReceivedPrefix("/page/a") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(server.ReceivedPrefix("/page/a"));
  kill(tav->pid(), SIGTERM);
  ASSERT_TRUE(tav->Ended(10));
  EXPECT_EQ(tav->status(), 128 + SIGTERM);
}

// Started with its standard output closed (as some service managers and `>&-` leave it), the
// program's lines go nowhere: not into the first file it opens, which takes the free number.
TEST_F(UnattendedRunTest, WithItsStandardOutputClosedItWritesIntoNoFileOfItsOwn) {
  Lists({server.Url("/page/a?u=")}, {"unused.test"});
  SpawnedProgram tav({"/bin/sh", "-c", "exec \"$0\" \"$@\" >&-", TAV_FASTCLOCK, "--site", "kb.test",
                      "--start", "--report", "run.csv"},
                     folder.path().string(), {{"TAV_TEST_CLOCK_SPEED", "100"}});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!server.ReceivedPrefix("/page/a") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(server.ReceivedPrefix("/page/a"));
  std::error_code error;
  const auto output = std::filesystem::read_symlink("/proc/" + std::to_string(tav.pid()) + "/fd/1", error);
  EXPECT_EQ(output.string(), "/dev/null");
  kill(tav.pid(), SIGTERM);
  ASSERT_TRUE(tav.Ended(10));
}

TEST_F(UnattendedRunTest, WithNoRunToMakeItEndsAtOnceWithStatusOne) {
  Lists({server.Url("/page/a?u=")}, {"one.test"});
  Program tav(folder, {"--site", "", "--start", "--exit-when-done"});
  ASSERT_TRUE(tav->Ended(30));
  EXPECT_EQ(tav->status(), 1);
  EXPECT_NE(tav->Errors(1).find("tav: "), std::string::npos);
  EXPECT_TRUE(server.Requests().empty());
}

// Killed in the middle of a wait, the run is started again with the same command line and --resume: it
// asks for exactly what is not reported yet, in order.
TEST_F(UnattendedRunTest, AnInterruptedRunGoesOnWhereItStopped) {
  Strings web;
  for (int i = 0; i < 8; ++i) web.push_back(server.Url("/page/p" + std::to_string(i) + "?u="));
  web[2] = server.Url("/status/500?u=");
  Lists(web, {"unused.test"});
  const Strings arguments = {"--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"};
  {
    // 2.5 s a wait: time to kill it in the middle of one.
    Program tav(folder, arguments, {{"TAV_TEST_CLOCK_SPEED", "8"}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!server.ReceivedPrefix("/page/p4") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(server.ReceivedPrefix("/page/p4"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    kill(tav->pid(), SIGKILL);
    ASSERT_TRUE(tav->Ended(10));
  }
  const std::string bytes = ReadFile(folder.path() / "run.csv");
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << "a row was cut short";
  const Strings before = CsvRows(folder.path() / "run.csv");
  // p4 was still shown: its row is written only when its page is left, so the kill lost it.
  ASSERT_EQ(before.size(), 5u) << "header and the rows of p0 to p3: " << ::testing::PrintToString(before);

  server.ClearRequests();
  Strings resumed = arguments;
  resumed.push_back("--resume");
  Program tav(folder, resumed, EndPageOnServer());
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0);
  EXPECT_EQ(server.Requests(), (Strings{"/status/500?u=kb.test", "/page/p4?u=kb.test", "/page/p5?u=kb.test",
                                        "/page/p6?u=kb.test", "/page/p7?u=kb.test", "/page/end"}));
  const Strings after = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(after.size(), 10u) << ::testing::PrintToString(after);
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]) << "row " << i << " changed";
  EXPECT_EQ(Cell(after[3], 5), "failed");
  EXPECT_EQ(Cell(after[5], 4), server.Url("/status/500?u=kb.test")) << "the failed target is asked for again";
  EXPECT_EQ(tav.Output(),
            "kb.test: 3 of 8 targets (38 %), 0 linked (0 followed, 0 not followed), 0 mentioned, 2 loaded, 1 "
            "failed\n"
            "kb.test: 8 of 8 targets (100 %), 0 linked (0 followed, 0 not followed), 0 mentioned, 7 loaded, "
            "1 failed\n"
            "8 targets: 0 linked (0 followed, 0 not followed), 0 mentioned, 7 loaded, 0 unchecked, 1 failed, "
            "0 skipped\n");
}

// The report changed by another program while the run writes it: saved by an editor that renames a
// new file over it, the run stops at once with status 1 and a line that says why, and the file the user
// now reads gets no row of it; emptied by hand, it begins anew with its header and the run goes on.
struct ReportChangeRow {
  const char* name;
  bool rename_over;  // else emptied
};

void PrintTo(const ReportChangeRow& row, std::ostream* os) { *os << row.name; }

class ReportChangedWhileRunningTest : public UnattendedRunTest,
                                      public ::testing::WithParamInterface<ReportChangeRow> {};

TEST_P(ReportChangedWhileRunningTest, NoRowGoesWhereNobodyReadsIt) {
  Strings web;
  for (int i = 0; i < 6; ++i) web.push_back(server.Url("/page/p" + std::to_string(i) + "?u="));
  Lists(web, {"unused.test"});
  const std::filesystem::path report = folder.path() / "run.csv";
  // 2.5 s a wait: the change comes while the run is under way.
  Program tav(folder, {"--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"},
              {{"TAV_TEST_CLOCK_SPEED", "8"}});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The header and a row: two line ends outside a cell (the pages' titles hold none).
  const auto rows_written = [&] {
    const std::string bytes = ReadFile(report);
    return std::count(bytes.begin(), bytes.end(), '\n');
  };
  while (rows_written() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(rows_written(), 2) << "no row for the first page";
  const std::string saved = ReadFile(report);
  if (GetParam().rename_over) {
    const std::filesystem::path edited = folder.path() / "run.csv.edited";
    std::ofstream(edited, std::ios::binary) << saved;
    std::filesystem::rename(edited, report);
  } else {
    std::filesystem::resize_file(report, 0);
  }
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  const std::string errors = tav->Errors(3);
  if (GetParam().rename_over) {
    EXPECT_EQ(tav->status(), 1) << errors;
    EXPECT_NE(errors.find("tav: the report \"run.csv\" in " + folder.path().string() +
                          ": it was replaced by another file, or removed, while the run went on; the run "
                          "stops"),
              std::string::npos)
        << errors;
    EXPECT_EQ(ReadFile(report), saved);
    EXPECT_LT(server.Requests().size(), web.size()) << "the run did not stop";
  } else {
    EXPECT_EQ(tav->status(), 0) << errors;
    EXPECT_NE(errors.find("tav: the report \"run.csv\" in " + folder.path().string() +
                          " was emptied by another program while the run went on; it begins anew with its "
                          "header"),
              std::string::npos)
        << errors;
    const Strings rows = CsvRows(report);
    ASSERT_GE(rows.size(), 2u) << ReadFile(report);
    EXPECT_EQ(Cell(rows.back(), 4), server.Url("/page/p5?u=kb.test"));
    EXPECT_EQ(ReadFile(report).rfind(kHeader + "\r\n", 0), 0u) << ReadFile(report);
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, ReportChangedWhileRunningTest,
                         ::testing::Values(ReportChangeRow{"RenamedOver", true},
                                           ReportChangeRow{"Emptied", false}),
                         [](const ::testing::TestParamInfo<ReportChangeRow>& row) {
                           return std::string(row.param.name);
                         });

// A runtime folder that the sandbox of the engine's web processes cannot use: one the user may not
// write in (the program then ended by SIGTRAP at the first page), and one on a full file system (every
// page failed with no answer, and the sandbox's helpers outlived the program). The temporary folder
// serves instead, as when XDG_RUNTIME_DIR is unset, and one line says so.
struct RuntimeFolderRow {
  const char* name;
  bool as_nobody;  // else on a full file system of its own
  std::string cause;
};

void PrintTo(const RuntimeFolderRow& row, std::ostream* os) { *os << row.name; }

class UnusableRuntimeFolderTest : public UnattendedRunTest,
                                  public ::testing::WithParamInterface<RuntimeFolderRow> {};

TEST_P(UnusableRuntimeFolderTest, TheTemporaryFolderServesInstead) {
  const RuntimeFolderRow& row = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user or to mount a file system";
  Lists({server.Url("/page/a?u=")}, {"unused.test"});
  const std::string runtime = MakeTemporaryFolder("tav-unusable-runtime-");
  std::map<std::string, std::string> environment = EndPageOnServer();
  environment["XDG_RUNTIME_DIR"] = runtime;
  Strings as;
  if (row.as_nobody) {
    // Root's folder, which nobody may enter and read but not write in.
    std::filesystem::permissions(runtime, kEveryoneReads);
    as = AsNobody(folder, environment);
  } else {
    // A file system of 64 kB of its own, filled, seen by the program alone.
    as = {"/usr/bin/unshare",
          "-m",
          "/bin/sh",
          "-c",
          "mount -t tmpfs -o size=64k tmpfs \"$0\" && (head -c 1M /dev/zero >\"$0/fill\") 2>/dev/null; "
          "exec \"$@\"",
          runtime};
  }
  Program tav(folder, {"--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"},
              environment, {}, as);
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  const std::string errors = tav->Errors(3);
  EXPECT_EQ(tav->status(), 0) << "ended by signal " << tav->end_signal() << "; " << errors;
  EXPECT_NE(errors.find("tav: the runtime folder " + runtime + " (XDG_RUNTIME_DIR) cannot be used: " +
                        row.cause + "; the temporary folder is used instead\n"),
            std::string::npos)
      << errors;
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), 2u) << ::testing::PrintToString(rows);
  EXPECT_EQ(Cell(rows[1], 5), "loaded") << rows[1];
  EXPECT_EQ(server.Requests(), (Strings{"/page/a?u=kb.test", "/page/end"}));
  std::string left;
  RunCommand({"pgrep", "-f", runtime}, &left);
  EXPECT_EQ(left, "") << "processes of the run outlived it";
  std::filesystem::remove_all(runtime);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, UnusableRuntimeFolderTest,
    ::testing::Values(RuntimeFolderRow{"NotWritable", true, "you may not write in it"},
                      RuntimeFolderRow{"OnAFullFileSystem", false, "its file system is full"}),
    [](const ::testing::TestParamInfo<RuntimeFolderRow>& row) { return std::string(row.param.name); });

// A copy of the program run by another user, laid out as installed, as the build tree has it, or alone,
// in a folder every user may enter. The build tree it was made in is one this user may not enter (a
// clone in a private folder; here the build is hidden so), which the engine's sandbox could not take:
// the program finds its module beside itself, or runs without it, and its page loads.
struct CopyRow {
  const char* name;
  CopyLayout layout;
};

void PrintTo(const CopyRow& row, std::ostream* os) { *os << row.name; }

class CopyForAnotherUserTest : public UnattendedRunTest, public ::testing::WithParamInterface<CopyRow> {};

TEST_P(CopyForAnotherUserTest, LoadsItsPage) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user and to hide a folder";
  Lists({server.Url("/page/a?u=")}, {"unused.test"});
  std::map<std::string, std::string> environment = EndPageOnServer();
  Strings as = {"/usr/bin/unshare",
                "-m",
                "/bin/sh",
                "-c",
                "mount -t tmpfs -o mode=0700 tmpfs \"$0\" && exec \"$@\"",
                std::filesystem::path(TAV_WEB_PROCESS_EXTENSIONS).parent_path().string()};
  const Strings nobody = AsNobody(folder, environment);
  as.insert(as.end(), nobody.begin(), nobody.end());
  Program tav(folder, {"--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"},
              environment, {"XDG_RUNTIME_DIR"}, as, GetParam().layout);
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << "ended by signal " << tav->end_signal() << "; " << tav->Errors(3);
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), 2u) << ::testing::PrintToString(rows);
  EXPECT_EQ(Cell(rows[1], 5), "loaded") << rows[1];
}

INSTANTIATE_TEST_SUITE_P(Layouts, CopyForAnotherUserTest,
                         ::testing::Values(CopyRow{"Installed", CopyLayout::Installed},
                                           CopyRow{"AsInTheBuildTree", CopyLayout::BuildTree},
                                           CopyRow{"Alone", CopyLayout::Alone}),
                         [](const ::testing::TestParamInfo<CopyRow>& row) {
                           return std::string(row.param.name);
                         });

// Half a second of a tone as a WAV file: 8 kHz, one channel, 8 bits.
std::string ToneWav() {
  const auto little = [](std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
  };
  constexpr std::uint32_t kSamples = 4000;
  std::string samples;
  for (std::uint32_t i = 0; i < kSamples; ++i) samples += static_cast<char>(i % 16 < 8 ? 0x40 : 0xC0);
  return "RIFF" + little(36 + kSamples, 4) + "WAVEfmt " + little(16, 4) + little(1, 2) + little(1, 2) +
         little(8000, 4) + little(8000, 4) + little(1, 2) + little(8, 2) + "data" + little(kSamples, 4) +
         samples;
}

// A page that plays a sound by itself and asks for the microphone, run as a cron job runs it: no
// session bus, no runtime folder, and GLib's debug messages on, so that the engine surely has lines
// to write. Its stderr holds the program's own lines only; with TAV_ENGINE_LOG=1 the engine's lines
// come too, and none of them is the sound system's about a device it could not open: the page plays
// to none.
TEST_F(UnattendedRunTest, TheEnginesLinesStayOffStderrAndSoundGoesToNoDevice) {
  gchar* wav = g_base64_encode(reinterpret_cast<const guchar*>(ToneWav().data()), ToneWav().size());
  server.AddPage("/sound", "<title>Sound</title><audio autoplay src=\"data:audio/wav;base64," +
                               std::string(wav) +
                               "\"></audio><script>navigator.mediaDevices.getUserMedia({audio: true})"
                               ".catch(() => {});</script><a href=\"http://kb.test/\">kb</a>");
  g_free(wav);
  Lists({server.Url("/sound?u="), server.Url("/sound?v=")}, {"unused.test"});
  for (const bool engine_log : {false, true}) {
    SCOPED_TRACE(engine_log ? "TAV_ENGINE_LOG=1" : "without TAV_ENGINE_LOG");
    std::map<std::string, std::string> environment = EndPageOnServer();
    environment["G_MESSAGES_DEBUG"] = "all";
    Strings unset = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"};
    if (engine_log) {
      environment["TAV_ENGINE_LOG"] = "1";
    } else {
      unset.emplace_back("TAV_ENGINE_LOG");
    }
    Program tav(folder, {"--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"},
                environment, unset);
    ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
    EXPECT_EQ(tav->status(), 0) << tav->Errors();
    EXPECT_NE(tav.Output().find("2 targets: 2 linked"), std::string::npos) << tav.Output();
    const Strings foreign = ForeignLines(tav->Errors(3));
    if (!engine_log) {
      EXPECT_EQ(foreign, Strings{});
      continue;
    }
    EXPECT_FALSE(foreign.empty()) << "no line of the engine's reached stderr";
    for (const std::string& line : foreign) {
      EXPECT_EQ(line.find("ALSA"), std::string::npos) << line;
      EXPECT_EQ(line.find("AL lib"), std::string::npos) << line;
    }
  }
}

// A web.txt in UTF-8 with one byte that is not: the whole list is read as Windows-1251, as before,
// and one line says which file and which line made it so.
TEST_F(UnattendedRunTest, AListReadAsWindows1251SaysWhichLineMadeItSo) {
  folder.Write("web.txt", "javascript:\xD0\xBF\xD1\x80\xD0\xB8\r\njavascript:ab\xE9\r\n");
  folder.Write("site.txt", ListFile({"unused.test"}));
  Program tav(folder, {"--site", "kb.test", "--start", "--exit-when-done"}, EndPageOnServer());
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0);
  EXPECT_NE(tav->Errors(3).find("tav: \"web.txt\" is not UTF-8 throughout (line 2 is not), so all of it was "
                                "read as Windows-1251\n"),
            std::string::npos)
      << tav->Errors();
}

// A web.txt line holding a NUL byte is never requested; its row shows the whole line, and the address
// in the reason, with the NUL written visibly, not cut at it nor blank.
TEST_F(UnattendedRunTest, AListLineWithANulByteIsShownWholeInItsRow) {
  const std::string line = server.Url("/page/a") + std::string("\0b?u=", 5);
  folder.Write("web.txt", line + "\r\n" + server.Url("/page/c?u=") + "\r\n");
  folder.Write("site.txt", ListFile({"unused.test"}));
  Program tav(folder, {"--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"},
              EndPageOnServer());
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), 3u) << ::testing::PrintToString(rows);
  const std::string shown = server.Url("/page/a") + "\u2400b?u=";
  EXPECT_EQ(Cell(rows[1], 2), shown);
  EXPECT_EQ(Cell(rows[1], 4), shown + "kb.test");
  EXPECT_EQ(Cell(rows[1], 5), "skipped");
  EXPECT_EQ(Cell(rows[1], 6), "not an http or https address: " + shown + "kb.test");
  EXPECT_EQ(Cell(rows[2], 5), "loaded") << rows[2];
}

// --resume with a site that has no row in the report (a typo): the run begins at its first target, as
// before, and one line says that the report holds no row for that site; the right site says nothing.
TEST_F(UnattendedRunTest, AResumedRunOfASiteTheReportDoesNotHoldSaysSo) {
  Lists({server.Url("/page/a?u=")}, {"unused.test"});
  const Strings first = {"--site",   "kb.test", "--start", "--exit-when-done",
                         "--report", "run.csv", "--resume"};
  {
    Program tav(folder, first, EndPageOnServer());
    ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
    EXPECT_EQ(tav->Errors(3).find("holds no row"), std::string::npos) << "a new report holds no row at all";
  }
  {
    Program tav(folder, first, EndPageOnServer());
    ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
    EXPECT_EQ(tav->Errors(3).find("holds no row"), std::string::npos) << tav->Errors();
  }
  server.ClearRequests();
  Program tav(folder, {"--site", "kb.tset", "--start", "--exit-when-done", "--report", "run.csv", "--resume"},
              EndPageOnServer());
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0);
  EXPECT_NE(tav->Errors(3).find("tav: the report \"run.csv\" holds no row for the site \"kb.tset\"; the run "
                                "begins at its first target\n"),
            std::string::npos)
      << tav->Errors();
  EXPECT_EQ(server.Requests(), (Strings{"/page/a?u=kb.tset", "/page/end"}));
}

// A Multi Site run rewrites its page after each site, and no temporary file is left beside it. A
// service that failed for both sites once is no dead service yet; failed again in the resumed run, it
// is.
TEST_F(UnattendedRunTest, ARunKeepsItsPageAfterEachSite) {
  Lists({server.Url("/page/a?u="), server.Url("/status/404?u=")}, {"one.test", "two.test"});
  const Strings arguments = {"--multi-site", "--start", "--exit-when-done", "--report",
                             "run.csv",      "--html",  "run.html"};
  {
    Program first(folder, arguments);
    ASSERT_TRUE(first->Ended(60)) << first->Errors();
    EXPECT_EQ(first->status(), 0) << first->Errors();
    EXPECT_NE(ReadFile(folder.path() / "run.html").find("<p>No service failed or was skipped so"),
              std::string::npos);
  }
  Strings resumed = arguments;
  resumed.push_back("--resume");
  Program tav(folder, resumed);
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  const std::string page = ReadFile(folder.path() / "run.html");
  EXPECT_NE(page.find(">one.test</td>"), std::string::npos);
  EXPECT_NE(page.find(">two.test</td>"), std::string::npos);
  EXPECT_NE(page.find("spellcheck=\"false\">\n" + server.Url("/status/404?u=") + "\n</textarea>"),
            std::string::npos)
      << page;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".run.html", 0), std::string::npos) << entry.path();
  }
  EXPECT_EQ(tav.Output(),
            "one.test: 2 of 2 targets (100 %), 0 linked (0 followed, 0 not followed), 0 mentioned, 1 loaded, "
            "1 failed\n"
            "two.test: 2 of 2 targets (100 %), 0 linked (0 followed, 0 not followed), 0 mentioned, 1 loaded, "
            "1 failed\n"
            "4 targets: 0 linked (0 followed, 0 not followed), 0 mentioned, 2 loaded, 0 unchecked, 2 failed, "
            "0 skipped\n");
}

// A re-check asks again only for the targets whose latest row is linked or mentioned, and its summary
// says what is still there.
TEST_F(UnattendedRunTest, ARecheckAsksAgainForTheLinksOfTheReport) {
  server.AddPage("/rc/a", "<!doctype html><title>A</title><a href='http://kb.test/'>kb</a>");
  server.AddPage("/rc/c", "<!doctype html><title>C</title><p>gone</p>");
  const Strings web = {server.Url("/rc/a?u="), server.Url("/rc/b?u="), server.Url("/rc/c?u=")};
  Lists(web, {"unused.test"});
  std::string report = kHeader + "\r\n";
  const Strings outcomes = {"linked", "loaded", "mentioned"};
  for (std::size_t i = 0; i < web.size(); ++i) {
    report += "2026-12-20T10:00:00+00:00,kb.test," + web[i] + "," + std::to_string(i + 1) + "," + web[i] +
              "kb.test," + outcomes[i] + ",,200,,,,\r\n";
  }
  folder.Write("run.csv", report);
  Program tav(folder,
              {"--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv", "--recheck"},
              EndPageOnServer());
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  EXPECT_EQ(server.Requests(), (Strings{"/rc/a?u=kb.test", "/rc/c?u=kb.test", "/page/end"}));
  EXPECT_EQ(tav.Output(),
            "kb.test: 1 of 3 targets (33 %), 1 linked (1 followed, 0 not followed), 0 mentioned, 0 loaded, 0 "
            "failed\n"
            "kb.test: 3 of 3 targets (100 %), 1 linked (1 followed, 0 not followed), 0 mentioned, 2 loaded, "
            "0 failed\n"
            "3 targets: 2 rechecked, 1 still linked, 0 now mentioned, 1 gone\n");
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), 6u) << ::testing::PrintToString(rows);
  EXPECT_EQ(Cell(rows[4], 5), "linked");
  EXPECT_EQ(Cell(rows[4], 6).rfind("re-check of 20", 0), 0u) << rows[4];
  EXPECT_EQ(Cell(rows[5], 4), web[2] + "kb.test");
  EXPECT_EQ(Cell(rows[5], 5), "loaded");
  EXPECT_EQ(Cell(rows[5], 6), Cell(rows[4], 6)) << "one re-check, one mark";
}

// A service that builds its result with script: the link comes 3 s after the page's load, on the
// program's real 20-second wait, and the row says linked.
TEST_F(UnattendedRunTest, ALinkThatComesAfterTheLoadOnTheRealClockIsLinked) {
  server.AddPage("/late/result",
                 "<!doctype html><title>Result</title><p id=r>Analyzing...</p><script>"
                 "addEventListener('load', function() { setTimeout(function() { document.getElementById('r')"
                 ".innerHTML = \"<a href='http://kb.test/'>kb.test</a>\"; }, 3000); });</script>");
  Lists({server.Url("/late/result?u=")}, {"unused.test"});
  std::map<std::string, std::string> environment = EndPageOnServer();
  environment["TAV_TEST_CLOCK_SPEED"] = "1";
  Program tav(folder, {"--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"},
              environment);
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), 2u) << ::testing::PrintToString(rows);
  EXPECT_EQ(Cell(rows[1], 5), "linked") << rows[1];
  EXPECT_EQ(Cell(rows[1], 10), "http://kb.test/");
  EXPECT_EQ(tav.Output(),
            "kb.test: 1 of 1 targets (100 %), 1 linked (1 followed, 0 not followed), 0 mentioned, 0 loaded, "
            "0 failed\n"
            "1 targets: 1 linked (1 followed, 0 not followed), 0 mentioned, 0 loaded, 0 unchecked, 0 failed, "
            "0 skipped\n");
}

// A run ended by SIGTERM while a page is shown writes that page's row with what was seen on it until
// then: a link that came after the load counts, as it would at the next request.
TEST_F(UnattendedRunTest, ARunEndedWhileAPageIsShownKeepsTheLinkThatCameLate) {
  server.AddPage("/late/shown",
                 "<!doctype html><title>Result</title><p id=r>Analyzing...</p><script>"
                 "addEventListener('load', function() { setTimeout(function() { document.getElementById('r')"
                 ".innerHTML = \"<a href='http://kb.test/'>kb.test</a>\"; }, 300); });</script>");
  Lists({server.Url("/late/shown?u="), server.Url("/page/b?u=")}, {"unused.test"});
  Program tav(folder, {"--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"},
              {{"TAV_TEST_CLOCK_SPEED", "1"}});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!server.ReceivedPrefix("/late/shown") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(server.ReceivedPrefix("/late/shown"));
  std::this_thread::sleep_for(std::chrono::seconds(4));  // the link is there for about 3 s
  kill(tav->pid(), SIGTERM);
  ASSERT_TRUE(tav->Ended(10));
  EXPECT_EQ(tav->status(), 128 + SIGTERM);
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), 2u) << ::testing::PrintToString(rows);
  EXPECT_EQ(Cell(rows[1], 5), "linked") << rows[1];
  EXPECT_EQ(Cell(rows[1], 10), "http://kb.test/");
}

// The same while the page still loads (an image that never comes): what was seen on it keeps its row,
// so that a resumed run does not ask the service again for a link it has shown.
TEST_F(UnattendedRunTest, ARunEndedWhileAPageStillLoadsKeepsItsLink) {
  server.AddPage(
      "/loading/shown",
      "<!doctype html><title>Result</title><a href='http://kb.test/'>kb.test</a><img src='/never'>");
  Lists({server.Url("/loading/shown?u="), server.Url("/page/b?u=")}, {"unused.test"});
  Program tav(folder, {"--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"},
              {{"TAV_TEST_CLOCK_SPEED", "1"}});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!server.ReceivedPrefix("/never") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(server.ReceivedPrefix("/never"));
  std::this_thread::sleep_for(std::chrono::seconds(4));  // the page is looked at once a second as it loads
  kill(tav->pid(), SIGTERM);
  ASSERT_TRUE(tav->Ended(10));
  EXPECT_EQ(tav->status(), 128 + SIGTERM);
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), 2u) << ::testing::PrintToString(rows);
  EXPECT_EQ(Cell(rows[1], 4), server.Url("/loading/shown?u=kb.test"));
  EXPECT_EQ(Cell(rows[1], 5), "linked") << rows[1];
  EXPECT_EQ(Cell(rows[1], 10), "http://kb.test/");
}

// A run ended by SIGTERM while a page is shown, before its wait has ended and before anything was
// found on it: the row holds no proof either way, says so, and a resumed run asks for it again.
TEST_F(UnattendedRunTest, APageCutShortByTheEndIsNotCheckedAndAskedAgain) {
  server.AddPage("/cut/shown", "<!doctype html><title>Result</title><p>Analyzing...</p>");
  Lists({server.Url("/cut/shown?u=")}, {"unused.test"});
  const Strings arguments = {"--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"};
  {
    Program tav(folder, arguments, {{"TAV_TEST_CLOCK_SPEED", "1"}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!server.ReceivedPrefix("/cut/shown") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(server.ReceivedPrefix("/cut/shown"));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    kill(tav->pid(), SIGTERM);
    ASSERT_TRUE(tav->Ended(10));
    EXPECT_EQ(tav->status(), 128 + SIGTERM);
  }
  Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), 2u) << ::testing::PrintToString(rows);
  EXPECT_EQ(Cell(rows[1], 5), "unchecked") << rows[1];
  const std::string reason = Cell(rows[1], 6);
  EXPECT_EQ(reason.rfind("cut short by the program's end after ", 0), 0u) << reason;
  EXPECT_TRUE(reason.ends_with(" s")) << reason;
  EXPECT_EQ(Cell(rows[1], 9), "Result");

  server.ClearRequests();
  Strings resumed = arguments;
  resumed.push_back("--resume");
  Program tav(folder, resumed, EndPageOnServer());
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  EXPECT_EQ(server.Requests(), (Strings{"/cut/shown?u=kb.test", "/page/end"}));
  rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), 3u) << ::testing::PrintToString(rows);
  EXPECT_EQ(Cell(rows[2], 5), "loaded");
  EXPECT_EQ(Cell(rows[2], 6), "");
}

// A report of an earlier version wrote a page the check could not answer for as loaded with a reason
// that begins with "not checked": a resumed run asks it again, as it does an unchecked row, and the
// page of that report counts it as unchecked.
TEST_F(UnattendedRunTest, AnOldReportsNotCheckedRowsAreAskedAgainAndCountedApart) {
  Lists({server.Url("/page/a?u="), server.Url("/page/b?u="), server.Url("/page/c?u=")}, {"unused.test"});
  auto row = [this](int line, const std::string& path, const std::string& reason) {
    return "2026-12-22T10:00:0" + std::to_string(line) + "+01:00,kb.test," + server.Url(path) + "," +
           std::to_string(line) + "," + server.Url(path) + "kb.test,loaded," + reason + ",200,,Page,,\r\n";
  };
  const std::string old = kHeader + "\r\n" + row(1, "/page/a?u=", "not checked") +
                          row(2, "/page/b?u=", "\"not checked; cut short by the program's end after 7 s\"") +
                          row(3, "/page/c?u=", "");
  folder.Write("old.csv", old);
  Program page(folder, {"--html", "old.html", "--from-report", "old.csv"}, {},
               {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"});
  ASSERT_TRUE(page->Ended(20));
  EXPECT_EQ(page->status(), 0) << page->Errors();
  const std::string html = ReadFile(folder.path() / "old.html");
  EXPECT_NE(html.find("data-outcome=\"unchecked\">2</td>"), std::string::npos) << html;
  EXPECT_NE(html.find("data-outcome=\"loaded\">1</td>"), std::string::npos) << html;

  folder.Write("run.csv", old);
  Program tav(folder, {"--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv", "--resume"},
              EndPageOnServer());
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  EXPECT_EQ(server.Requests(), (Strings{"/page/a?u=kb.test", "/page/b?u=kb.test", "/page/end"}));
  EXPECT_NE(tav.Output().find("3 targets: 0 linked (0 followed, 0 not followed), 0 mentioned, 3 loaded, 0 "
                              "unchecked, 0 failed, 0 skipped\n"),
            std::string::npos)
      << tav.Output();
}

// ---- Proxies ----

// A recording proxy of the test's own, on 127.0.0.1.
class Proxy {
 public:
  Proxy(const WorkingFolder& folder, const std::string& kind, const std::string& login = "")
      : log_(folder.path() / ("proxy-" + kind + ".log")) {
    const auto port_file = folder.path() / ("proxy-" + kind + ".port");
    Strings argv = {"/usr/bin/python3", TAV_RECORDING_PROXY, "--kind",           kind,         "--log",
                    log_.string(),      "--port-file",       port_file.string(), "--lifetime", "120"};
    if (!login.empty()) {
      argv.push_back("--login");
      argv.push_back(login);
    }
    process_ =
        std::make_unique<SpawnedProgram>(argv, folder.path().string(), std::map<std::string, std::string>{});
    for (int i = 0; i < 500 && !std::filesystem::exists(port_file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    port_ = ReadFile(port_file);
  }
  std::string Address(const std::string& scheme, const std::string& credentials = "") const {
    return scheme + "://" + credentials + "127.0.0.1:" + port_;
  }
  Strings Log() const {
    Strings lines;
    std::istringstream in(ReadFile(log_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::filesystem::path log_;
  std::string port_;
  std::unique_ptr<SpawnedProgram> process_;
};

enum class How { kOption, kFile, kEnvironment };

struct ProxyRow {
  const char* name;
  std::string kind;    // of the proxy: http or socks5
  std::string login;   // the proxy asks for this user:password, or for nothing
  How how;             // --proxy, --proxy-file or http_proxy in the environment
  std::string prefix;  // of each line the proxy logs for a request

  friend void PrintTo(const ProxyRow& row, std::ostream* os) { *os << row.name; }
};

class ProxyTest : public UnattendedRunTest, public ::testing::WithParamInterface<ProxyRow> {};

TEST_P(ProxyTest, SeesEveryRequestOfTheRun) {
  const ProxyRow& row = GetParam();
  Proxy proxy(folder, row.kind, row.login);
  Lists({server.Url("/page/a?u="), server.Url("/page/b?u=")}, {"unused.test"});
  // The login in the address: its password percent-encoded, as the address needs it.
  std::string credentials;
  const std::string password = row.login.substr(row.login.find(':') + 1);
  if (!row.login.empty()) {
    credentials = row.login.substr(0, row.login.find(':') + 1);
    for (unsigned char c : password) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      credentials += std::isalnum(c) != 0 && c < 0x80 ? std::string(1, static_cast<char>(c))
                                                      : std::string{'%', kHex[c >> 4], kHex[c & 15]};
    }
    credentials += "@";
  }
  Strings arguments = {"--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"};
  std::map<std::string, std::string> environment = EndPageOnServer();
  switch (row.how) {
    case How::kOption:
      arguments.push_back("--proxy");
      arguments.push_back(proxy.Address(row.kind, credentials));
      break;
    case How::kFile:
      folder.Write("proxy.txt", proxy.Address(row.kind, credentials) + "\n");
      std::filesystem::permissions(folder.path() / "proxy.txt", std::filesystem::perms::owner_read);
      arguments.push_back("--proxy-file");
      arguments.push_back("proxy.txt");
      break;
    case How::kEnvironment:
      environment["http_proxy"] = proxy.Address(row.kind, credentials);
      break;
  }
  Program tav(folder, arguments, environment, {"no_proxy", "NO_PROXY", "https_proxy", "all_proxy"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!server.ReceivedPrefix("/page/a") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string command_line = ReadFile("/proc/" + std::to_string(tav->pid()) + "/cmdline");
  EXPECT_NE(command_line.find("--site"), std::string::npos) << "not the program's own arguments";
  if (!password.empty()) {
    EXPECT_EQ(command_line.find(password), std::string::npos) << "the process list shows the password";
  }
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0);
  Strings passed;
  for (const std::string& line : proxy.Log()) {
    if (line.rfind("LOGIN ", 0) == 0) {
      EXPECT_EQ(line, "LOGIN " + row.login);
    } else {
      passed.push_back(line);
    }
  }
  Strings expected;
  for (const char* path : {"/page/a?u=kb.test", "/page/b?u=kb.test", "/page/end"}) {
    expected.push_back(row.kind == "http" ? row.prefix + server.Url(path) : row.prefix);
  }
  if (row.kind == "http") {
    EXPECT_EQ(passed, expected);
  } else {
    EXPECT_GE(passed.size(), 1u);
    for (const std::string& line : passed) EXPECT_EQ(line.rfind(row.prefix, 0), 0u) << line;
  }
  EXPECT_EQ(server.Requests(), (Strings{"/page/a?u=kb.test", "/page/b?u=kb.test", "/page/end"}));
  for (const std::string& text : {tav->Errors(1), tav.Output(), ReadFile(folder.path() / "run.csv")}) {
    if (!password.empty()) {
      EXPECT_EQ(text.find(password), std::string::npos) << "the password shows in:\n" << text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ProxyTest,
    ::testing::Values(
        ProxyRow{"HttpByOption", "http", "", How::kOption, "GET "},
        ProxyRow{"HttpFromTheEnvironment", "http", "", How::kEnvironment, "GET "},
        ProxyRow{"HttpWithALogin", "http", "tav:s3cret@x", How::kOption, "GET "},
        ProxyRow{"HttpWithALoginFromAFile", "http", "tav:s3cret@x", How::kFile, "GET "},
        // The login goes out in UTF-8, whether or not its text would fit Latin-1.
        ProxyRow{"HttpWithALatinLetterInTheLogin", "http", "tav:a\u00F6b", How::kOption, "GET "},
        ProxyRow{"HttpWithTheEuroSignInTheLogin", "http", "tav:a\u20ACb", How::kOption, "GET "},
        ProxyRow{"Socks5WithALatinLetterInTheLogin", "socks5", "tav:a\u00F6b", How::kOption,
                 "SOCKS 127.0.0.1:"},
        ProxyRow{"Socks5WithALogin", "socks5", "tav:s3cret@x", How::kOption, "SOCKS 127.0.0.1:"},
        ProxyRow{"Socks5WithALoginFromAFile", "socks5", "tav:s3cret@x", How::kFile, "SOCKS 127.0.0.1:"}),
    [](const ::testing::TestParamInfo<ProxyRow>& row) { return std::string(row.param.name); });

// With pages in flight every slot's view goes through the proxy, whose login is answered: 127.0.0.1
// and localhost are two hosts, so two slots have pages in flight at once.
TEST_F(UnattendedRunTest, EverySlotGoesThroughTheProxy) {
  Proxy proxy(folder, "http", "tav:s3cret");
  std::string other = server.Url("/page/b?u=");
  other.replace(other.find("127.0.0.1"), 9, "localhost");
  Lists({server.Url("/page/a?u="), other, server.Url("/page/c?u=")}, {"unused.test"});
  Program tav(folder,
              {"--parallel", "2", "--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv",
               "--proxy", proxy.Address("http", "tav:s3cret@")},
              EndPageOnServer(), {"no_proxy", "NO_PROXY", "https_proxy", "all_proxy"});
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  Strings passed;
  for (const std::string& line : proxy.Log()) {
    if (line.rfind("LOGIN ", 0) == 0) {
      EXPECT_EQ(line, "LOGIN tav:s3cret");
    } else {
      passed.push_back(line);
    }
  }
  std::sort(passed.begin(), passed.end());
  EXPECT_EQ(passed,
            (Strings{"GET " + server.Url("/page/a?u=kb.test"), "GET " + server.Url("/page/c?u=kb.test"),
                     "GET " + server.Url("/page/end"), "GET " + other + "kb.test"}));
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), 4u);
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(Cell(rows[i], 5), "loaded") << rows[i];
}

TEST_F(UnattendedRunTest, AProxyThatRefusesFailsEachPageAndTheRunEnds) {
  Lists({server.Url("/page/a?u="), server.Url("/page/b?u=")}, {"unused.test"});
  const std::string refused = LoopbackServer::RefusedUrl();  // http://127.0.0.1:PORT/
  Program tav(folder, {"--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv", "--proxy",
                       refused.substr(0, refused.size() - 1)});
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0);
  EXPECT_TRUE(server.Requests().empty());
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), 3u);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(Cell(rows[i], 5), "failed");
    EXPECT_EQ(Cell(rows[i], 6), "proxy refused");
  }
}

// ---- Several pages in flight ----

// A run with --parallel over services on several loopback hosts, each host a server of its own.
class ParallelRunTest : public ::testing::Test {
 protected:
  static constexpr int kOrdinaryHosts = 4;

  ParallelRunTest() {
    for (int i = 0; i < kOrdinaryHosts; ++i) {
      hosts.push_back(
          std::make_unique<LoopbackServer>(LoopbackServer::Tls::kNone, "127.0.0." + std::to_string(21 + i)));
    }
  }

  // Three services on each ordinary host, their lines interleaved.
  Strings OrdinaryServices() const {
    Strings web;
    for (int k = 0; k < 3; ++k) {
      for (const auto& host : hosts) web.push_back(host->Url("/page/k" + std::to_string(k) + "?u="));
    }
    return web;
  }

  void Lists(const Strings& web) {
    folder.Write("web.txt", ListFile(web));
    folder.Write("site.txt", ListFile({"unused.test"}));
  }

  // The arguments with a page timeout of 1000 run seconds. At the fast clock the usual 60 s are less
  // than a second of real time, less than a view's new web process may take to start while the whole
  // suite runs beside it; a page given up that way never reaches its server.
  static Strings Patient(Strings arguments) {
    arguments.insert(arguments.end(), {"--page-timeout", "1000"});
    return arguments;
  }

  // With a runtime folder of the test's own: the runs of one test share their hosts (the host ledger
  // lies there), and no run of another test, or of another suite beside it, holds them up.
  std::map<std::string, std::string> EndPageOn(const LoopbackServer& server,
                                               const std::string& speed = "100") {
    return {{"TAV_TEST_END_PAGE_URL", server.Url("/page/end")},
            {"TAV_TEST_CLOCK_SPEED", speed},
            {"XDG_RUNTIME_DIR", runtime.path}};
  }

  // Every request of every host, in order of arrival.
  std::vector<LoopbackServer::Arrival> AllArrivals(const std::vector<const LoopbackServer*>& servers) const {
    std::vector<LoopbackServer::Arrival> all;
    for (const LoopbackServer* server : servers) {
      for (auto& arrival : server->Arrivals()) all.push_back(std::move(arrival));
    }
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    return all;
  }

  // What the ordinary hosts were asked for but the end page, as whole addresses, sorted.
  Strings AskedOfHosts() const {
    Strings asked;
    for (const auto& host : hosts) {
      for (const std::string& request : host->Requests()) {
        if (request != "/page/end") asked.push_back(host->Url(request));
      }
    }
    std::sort(asked.begin(), asked.end());
    return asked;
  }

  // No host had a request closer to its previous one than `gap` of real time: a host is never asked
  // twice at once, and never much sooner than a wait after it was last asked. (A wait begins as the
  // request is made; a view's first request reaches the server only once its web process has started,
  // some tenths of a second later, which the fast clock's short wait must allow for.)
  static void ExpectSpaced(const LoopbackServer& host, std::chrono::milliseconds gap) {
    const auto arrivals = host.Arrivals();
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
      EXPECT_GE(arrivals[i].at - arrivals[i - 1].at, gap)
          << host.Url("") << ": " << arrivals[i - 1].request << " then " << arrivals[i].request;
    }
  }

  // A folder of its own, removed with the test.
  struct OwnFolder {
    OwnFolder() : path(MakeTemporaryFolder("tav-test-runtime")) {}
    ~OwnFolder() { std::filesystem::remove_all(path); }
    std::string path;
  };

  WorkingFolder folder;
  OwnFolder runtime;
  std::vector<std::unique_ptr<LoopbackServer>> hosts;
};

// The web process of `tav` that holds the most memory, once it holds more than `kilobytes`.
pid_t WebProcessHolding(pid_t tav, long kilobytes, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t biggest = 0;
    long most = kilobytes;
    for (pid_t pid : WebProcessesBelow(tav)) {
      if (const long resident = ResidentKilobytes(pid); resident > most) {
        most = resident;
        biggest = pid;
      }
    }
    if (biggest != 0) return biggest;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// Four pages in flight over ordinary services and three that hold their slot: one whose script
// spins, one whose web process crashes, one that never answers. Each of them ends only its own slot's
// page; every other target is asked for once, no host is asked twice at once or within a wait, and
// the end page comes after every slot's last page.
TEST_F(ParallelRunTest, FourSlotsWhereOnePageSpinsOneCrashesAndOneNeverAnswers) {
  LoopbackServer spinning(LoopbackServer::Tls::kNone, "127.0.0.31");
  LoopbackServer crashing(LoopbackServer::Tls::kNone, "127.0.0.32");
  LoopbackServer silent(LoopbackServer::Tls::kNone, "127.0.0.33");
  // Half a gigabyte touched page by page, then an image that keeps the page loading.
  crashing.AddPage("/crash",
                   "<!doctype html><title>crash</title><script>var big = new Uint8Array(600 * 1048576);"
                   "for (var i = 0; i < big.length; i += 4096) big[i] = 1;</script>"
                   "<img src='/slow/30000'>");
  Strings web = OrdinaryServices();
  web.insert(web.begin() + 1, spinning.Url("/spin?u="));
  web.insert(web.begin() + 3, crashing.Url("/crash?u="));
  web.insert(web.begin() + 5, silent.Url("/silent?u="));
  Lists(web);
  // A wait of 1 s and a page timeout of 10 s of real time: time for the test to end the crashing
  // page's web process.
  Program tav(folder,
              {"--parallel", "4", "--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv",
               "--page-timeout", "200"},
              EndPageOn(*hosts[0], "20"));
  const pid_t holder = WebProcessHolding(tav->pid(), 400 * 1024, 30);
  ASSERT_NE(holder, 0) << "the crashing page's web process never grew";
  kill(holder, SIGKILL);
  ASSERT_TRUE(tav->Ended(90)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();

  for (const auto& host : hosts) {
    Strings expected;
    for (int k = 0; k < 3; ++k) expected.push_back("/page/k" + std::to_string(k) + "?u=kb.test");
    Strings requests = host->Requests();
    if (host == hosts[0]) {
      ASSERT_FALSE(requests.empty());
      EXPECT_EQ(requests.back(), "/page/end");
      requests.pop_back();
    }
    std::sort(requests.begin(), requests.end());
    EXPECT_EQ(requests, expected) << host->Url("");
    ExpectSpaced(*host, std::chrono::milliseconds(600));
  }
  EXPECT_EQ(spinning.Requests(), Strings{"/spin?u=kb.test"});
  EXPECT_EQ(silent.Requests(), Strings{"/silent?u=kb.test"});
  const Strings crash_requests = crashing.Requests();
  ASSERT_FALSE(crash_requests.empty());
  EXPECT_EQ(crash_requests[0], "/crash?u=kb.test");
  EXPECT_EQ(std::count(crash_requests.begin(), crash_requests.end(), "/crash?u=kb.test"), 1);
  const auto all = AllArrivals(
      {hosts[0].get(), hosts[1].get(), hosts[2].get(), hosts[3].get(), &spinning, &crashing, &silent});
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().request, "/page/end") << "the end page comes after every other request";

  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), web.size() + 1) << ::testing::PrintToString(rows);
  std::map<std::string, std::string> outcomes;  // target -> outcome and reason
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::string target = Cell(rows[i], 4);
    EXPECT_EQ(outcomes.count(target), 0u) << "two rows for " << target;
    EXPECT_EQ(Cell(rows[i], 4), web[std::stoul(Cell(rows[i], 3)) - 1] + "kb.test") << "line of " << rows[i];
    outcomes[target] = Cell(rows[i], 5) + " " + Cell(rows[i], 6);
  }
  for (const std::string& line : OrdinaryServices()) EXPECT_EQ(outcomes[line + "kb.test"], "loaded ");
  EXPECT_EQ(outcomes[crashing.Url("/crash?u=kb.test")], "failed web process crashed");
  EXPECT_EQ(outcomes[silent.Url("/silent?u=kb.test")], "failed no answer in 200 s");
  const std::string spun = outcomes[spinning.Url("/spin?u=kb.test")];
  EXPECT_TRUE(spun == "failed no answer in 200 s" || spun == "failed web process not responding") << spun;
  EXPECT_NE(tav.Output().find("15 targets: 0 linked (0 followed, 0 not followed), 0 mentioned, 12 loaded, 0 "
                              "unchecked, 3 failed, 0 skipped\n"),
            std::string::npos)
      << tav.Output();
}

// Pages that end at another address than their target's, a redirect and addresses the engine writes
// its own way (a space escaped, the scheme in small letters, a dot segment gone), each get their row
// with the page they ended on, and their slots go on after their wait.
TEST_F(ParallelRunTest, PagesEndingAtAnotherAddressGetTheirRows) {
  std::string capitals = hosts[2]->Url("/page/c?u=");
  capitals.replace(0, 4, "HTTP");
  const Strings web = {hosts[0]->Url("/redirect?u="), hosts[1]->Url("/page/x y?u="), capitals,
                       hosts[3]->Url("/page/../page/d?u=")};
  const Strings ended_at = {hosts[0]->Url("/page/after-redirect"), hosts[1]->Url("/page/x%20y?u=kb.test"),
                            hosts[2]->Url("/page/c?u=kb.test"), hosts[3]->Url("/page/d?u=kb.test")};
  Lists(web);
  Program tav(
      folder,
      Patient({"--parallel", "4", "--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"}),
      EndPageOn(*hosts[0]));
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), web.size() + 1) << ::testing::PrintToString(rows);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::size_t line = std::stoul(Cell(rows[i], 3));
    ASSERT_TRUE(line >= 1 && line <= web.size()) << rows[i];
    EXPECT_EQ(Cell(rows[i], 4), web[line - 1] + "kb.test") << rows[i];
    EXPECT_EQ(Cell(rows[i], 5), "loaded") << rows[i];
    EXPECT_EQ(Cell(rows[i], 8), ended_at[line - 1]) << rows[i];
  }
  EXPECT_NE(tav.Output().find("4 targets: 0 linked (0 followed, 0 not followed), 0 mentioned, 4 loaded, 0 "
                              "unchecked, 0 failed, 0 skipped\n"),
            std::string::npos)
      << tav.Output();
}

// With two slots, a target in either starts with nothing that a page of an earlier target left, in
// its own slot or in the other.
TEST_F(ParallelRunTest, EverySlotsTargetStartsWithNothingAnEarlierOneLeft) {
  Lists({hosts[0]->Url("/leave-state?u="), hosts[1]->Url("/leave-state?u="), hosts[0]->Url("/find-state?u="),
         hosts[1]->Url("/find-state?u=")});
  Program tav(
      folder,
      Patient({"--parallel", "2", "--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"}),
      EndPageOn(*hosts[2], "5"));
  ASSERT_TRUE(tav->Ended(90)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  for (int host : {0, 1}) {
    EXPECT_EQ(StateFound(*hosts[host]),
              (Strings{"/page/state-left?caches=1&idb=1&worker=none", "/find-state?u=kb.test", kFreshState}))
        << ::testing::PrintToString(hosts[host]->Requests());
  }
}

// With eight slots only one view is drawn in the pane, yet every slot's page runs as a shown one: a
// link a page adds a second after its load from an animation frame, from an intersection observer,
// once a lazy image has loaded, or only while the page is visible, is found in every slot.
TEST_F(ParallelRunTest, EverySlotsPageSeesWhatAShownPageSees) {
  const char* const kinds[] = {
      "requestAnimationFrame(link);",
      "new IntersectionObserver(function(seen) { if (seen[0].isIntersecting) link(); })"
      ".observe(document.getElementById('d'));",
      "var i = document.createElement('img'); i.loading = 'lazy'; i.onload = i.onerror = link;"
      " i.src = '/page/lazy'; document.body.appendChild(i);",
      "if (document.visibilityState === 'visible') link();"};
  std::vector<std::unique_ptr<LoopbackServer>> more;
  for (int i = 0; i < 4; ++i) {
    more.push_back(
        std::make_unique<LoopbackServer>(LoopbackServer::Tls::kNone, "127.0.0." + std::to_string(25 + i)));
  }
  Strings web;
  for (int i = 0; i < 8; ++i) {
    LoopbackServer& host = i < 4 ? *hosts[i] : *more[i - 4];
    host.AddPage("/late", std::string("<!doctype html><title>late</title><div id=d>d</div><script>"
                                      "function link() { if (document.getElementById('l')) return;"
                                      " var a = document.createElement('a'); a.id = 'l';"
                                      " a.href = 'http://kb.test/'; a.textContent = 'kb.test';"
                                      " document.body.appendChild(a); }"
                                      "setTimeout(function() { ") +
                              kinds[i % 4] + " }, 1000);</script>");
    web.push_back(host.Url("/late?u="));
  }
  Lists(web);
  Program tav(
      folder,
      Patient({"--parallel", "8", "--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"}),
      EndPageOn(*hosts[0], "4"));
  ASSERT_TRUE(tav->Ended(90)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), web.size() + 1) << ::testing::PrintToString(rows);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(Cell(rows[i], 5), "linked") << rows[i];
    EXPECT_EQ(Cell(rows[i], 10), "http://kb.test/") << rows[i];
  }
}

// Pages whose link comes after their load, one in each of two slots: at the run's end every slot's
// last page is given back before the run's rows are written, so both rows say linked.
TEST_F(ParallelRunTest, EverySlotsLastPageKeepsTheLinkThatCameLate) {
  for (int i = 0; i < 2; ++i) {
    hosts[i]->AddPage(
        "/late/shown",
        "<!doctype html><title>Result</title><p id=r>Analyzing...</p><script>"
        "addEventListener('load', function() { setTimeout(function() { document.getElementById('r')"
        ".innerHTML = \"<a href='http://kb.test/'>kb.test</a>\"; }, 300); });</script>");
  }
  Lists({hosts[0]->Url("/late/shown?u="), hosts[1]->Url("/late/shown?u=")});
  Program tav(folder,
              {"--parallel", "2", "--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"},
              EndPageOn(*hosts[2], "10"));
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), 3u) << ::testing::PrintToString(rows);
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(Cell(rows[i], 5), "linked") << rows[i];
}

// A slot's last page that reloads itself every second goes on asking its service while it lives:
// once the run has ended, only the end page's slot keeps a page, so no service is asked after the
// end page (here in the three seconds before --exit-when-done ends the program).
TEST_F(ParallelRunTest, NoServiceIsAskedAfterTheEndPage) {
  hosts[0]->AddPage("/reload/shown",
                    "<!doctype html><meta http-equiv='refresh' content='1'><title>Result</title><p>Wait");
  Lists({hosts[1]->Url("/page/a?u="), hosts[0]->Url("/reload/shown?u="), hosts[1]->Url("/page/b?u=")});
  Program tav(folder,
              {"--parallel", "2", "--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"},
              EndPageOn(*hosts[2], "10"));
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  const auto ends = hosts[2]->Arrivals();
  ASSERT_EQ(ends.size(), 1u);
  const auto reloads = hosts[0]->Arrivals();
  ASSERT_FALSE(reloads.empty());
  for (const auto& arrival : reloads)
    EXPECT_LT(arrival.at, ends[0].at) << arrival.request << " after the end page";
}

// Ended by SIGTERM in the first wait, before anything was found on them, every slot's page is written
// as cut short, unchecked, so that a resumed run asks for it again. At half the real clock's speed a
// wait is 40 s and the second slot begins 20 s after the first: the signal comes long before the first
// page's wait ends, however long the second slot's web process takes to start on a busy machine.
TEST_F(ParallelRunTest, PagesCutShortByTheEndAreUnchecked) {
  for (int i = 0; i < 2; ++i)
    hosts[i]->AddPage("/cut/shown", "<!doctype html><title>Result</title><p>Wait</p>");
  Lists({hosts[0]->Url("/cut/shown?u="), hosts[1]->Url("/cut/shown?u=")});
  Program tav(folder,
              {"--parallel", "2", "--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"},
              {{"TAV_TEST_CLOCK_SPEED", "0.5"}});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(hosts[0]->ReceivedPrefix("/cut/shown") && hosts[1]->ReceivedPrefix("/cut/shown")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  kill(tav->pid(), SIGTERM);
  ASSERT_TRUE(tav->Ended(10));
  EXPECT_EQ(tav->status(), 128 + SIGTERM);
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), 3u) << ::testing::PrintToString(rows);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(Cell(rows[i], 5), "unchecked") << rows[i];
    EXPECT_EQ(Cell(rows[i], 6).rfind("cut short by the program's end after ", 0), 0u) << rows[i];
  }
}

// Two slots over many sites: each view's web process is ended every ten pages between two pages,
// which no page notices, and no web process is kept for each site visited.
TEST_F(ParallelRunTest, ManySitesKeepNoProcessForEachSite) {
  std::vector<std::unique_ptr<LoopbackServer>> more;
  for (int i = 0; i < 4; ++i) {
    more.push_back(
        std::make_unique<LoopbackServer>(LoopbackServer::Tls::kNone, "127.0.0." + std::to_string(41 + i)));
  }
  Strings web = OrdinaryServices();
  for (int k = 0; k < 3; ++k) {
    for (const auto& host : more) web.push_back(host->Url("/page/m" + std::to_string(k) + "?u="));
  }
  Lists(web);
  Program tav(
      folder,
      Patient({"--parallel", "2", "--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"}),
      EndPageOn(*hosts[0]));
  std::size_t most = 0;
  while (!tav->Ended(0.05)) most = std::max(most, WebProcessesBelow(tav->pid()).size());
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  // One process a view; one that is ending may still be there as the next starts.
  EXPECT_LE(most, 3u);
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), web.size() + 1) << ::testing::PrintToString(rows);
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(Cell(rows[i], 5), "loaded") << rows[i];
}

// Multi Site with three pages in flight: the sites' targets interleave, every one is asked for once,
// each site gets its last progress line once, and the run ends by itself on its finish page.
TEST_F(ParallelRunTest, AMultiSiteRunAsksEveryTargetOfEverySiteOnce) {
  folder.Write("web.txt", ListFile(OrdinaryServices()));
  folder.Write("site.txt", ListFile({"one.test", "two.test"}));
  Program tav(
      folder,
      Patient({"--parallel", "3", "--multi-site", "--start", "--exit-when-done", "--report", "run.csv"}),
      EndPageOn(*hosts[0]));
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  Strings asked = AskedOfHosts();
  Strings expected;
  for (const std::string site : {"one.test", "two.test"}) {
    for (const std::string& line : OrdinaryServices()) expected.push_back(line + site);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(asked, expected) << "every target once";
  EXPECT_FALSE(hosts[0]->Received("/page/end")) << "the finish page is the program's own";
  EXPECT_EQ(CsvRows(folder.path() / "run.csv").size(), expected.size() + 1);
  const std::string output = tav.Output();
  for (const std::string site : {"one.test", "two.test"}) {
    const std::string last = site +
                             ": 12 of 12 targets (100 %), 0 linked (0 followed, 0 not followed), 0 "
                             "mentioned, 12 loaded, 0 failed\n";
    EXPECT_NE(output.find(last), std::string::npos) << output;
    EXPECT_EQ(output.find(last), output.rfind(last)) << output;
  }
  EXPECT_NE(output.find("24 targets: 0 linked (0 followed, 0 not followed), 0 mentioned, 24 loaded, 0 "
                        "unchecked, 0 failed, 0 skipped\n"),
            std::string::npos)
      << output;
}

// A re-check with pages in flight asks again only for the linked and mentioned targets.
// The way from the engine's word that a request left to its server varies by some milliseconds, which
// the quarter-second margin covers on the real clock; the fast clock shrinks the margin with the wait,
// so the tests below allow for that much: 1 s waits (the clock at 20 x), requests at least 0.95 s
// apart. A request spaced from when it was asked, or asked beside another process, comes some tenths
// of a second or less after the one before.
constexpr std::chrono::milliseconds kAWaitAtTwentyTimes(950);

// A wait is less than a view's new web process may take to start: every host, also one the pages of
// another are redirected to, still hears its requests a whole wait apart, counted from when each left.
// The first redirect may meet that host's own line in flight, and is then held back; from then on the
// forwarding lines wait for that host, and every redirect of theirs reaches it.
TEST_F(ParallelRunTest, EveryHostHearsItsRequestsAWaitApartAlsoThroughRedirects) {
  LoopbackServer forwarding(LoopbackServer::Tls::kNone, "127.0.0.35");
  Strings web = OrdinaryServices();
  for (int k = 0; k < 3; ++k) {
    web.insert(
        web.begin() + 2 * k,
        forwarding.Url("/redirect-to?to=" + hosts[1]->Url("/page/landing" + std::to_string(k)) + "&u="));
  }
  Lists(web);
  Program tav(
      folder,
      Patient({"--parallel", "8", "--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"}),
      EndPageOn(*hosts[0], "20"));
  ASSERT_TRUE(tav->Ended(90)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  const Strings landed = hosts[1]->Requests();
  EXPECT_GE(std::count_if(landed.begin(), landed.end(),
                          [](const std::string& request) { return request.starts_with("/page/landing"); }),
            2)
      << ::testing::PrintToString(landed);
  EXPECT_EQ(std::count_if(landed.begin(), landed.end(),
                          [](const std::string& request) { return request.ends_with("?u=kb.test"); }),
            3)
      << ::testing::PrintToString(landed);
  for (const auto& host : hosts) ExpectSpaced(*host, kAWaitAtTwentyTimes);
  ExpectSpaced(forwarding, kAWaitAtTwentyTimes);
}

// A page that sends the browser to another target's host (a redirect, a meta refresh, a script) in
// the middle of that host's own turn is held back, and its row says where it was going. From then on
// the lines of its host wait for that host, and may go there: the host hears its own lines once each,
// and every request a wait apart.
TEST_F(ParallelRunTest, APageIsHeldBackFromAnotherTargetsHostInItsTurn) {
  LoopbackServer& busy = *hosts[0];
  LoopbackServer& sending = *hosts[1];
  const std::string landing = busy.Url("/page/landing");
  sending.AddPage("/meta", "<!doctype html><meta http-equiv=refresh content='0;url=" + landing +
                               "'><title>Meta</title><p>wait");
  sending.AddPage("/script",
                  "<!doctype html><title>Script</title><script>location.href = '" + landing + "';</script>");
  // The busy host's line comes first: the first page of the other host is asked half a wait later,
  // in the busy host's turn.
  Lists({busy.Url("/page/k0?u="), sending.Url("/meta?u="), busy.Url("/page/k1?u="),
         sending.Url("/redirect-to?to=" + landing + "&u="), busy.Url("/page/k2?u="),
         sending.Url("/script?u=")});
  Program tav(
      folder,
      Patient({"--parallel", "2", "--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"}),
      EndPageOn(*hosts[2], "5"));
  ASSERT_TRUE(tav->Ended(90)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  const Strings asked = busy.Requests();
  for (const char* own : {"/page/k0?u=kb.test", "/page/k1?u=kb.test", "/page/k2?u=kb.test"})
    EXPECT_EQ(std::count(asked.begin(), asked.end(), own), 1) << ::testing::PrintToString(asked);
  ExpectSpaced(busy, std::chrono::milliseconds(3800));
  const Strings rows = CsvRows(folder.path() / "run.csv");
  ASSERT_EQ(rows.size(), 7u) << ::testing::PrintToString(rows);
  const auto meta = std::find_if(rows.begin(), rows.end(), [&](const std::string& row) {
    return Cell(row, 4) == sending.Url("/meta?u=kb.test");
  });
  ASSERT_NE(meta, rows.end());
  EXPECT_EQ(Cell(*meta, 5), "loaded") << *meta;
  EXPECT_EQ(Cell(*meta, 6), "held back on its way to " + landing) << *meta;
  EXPECT_EQ(Cell(*meta, 8), sending.Url("/meta?u=kb.test")) << *meta;
}

// Two programs of one user on one machine over the same list at once share their hosts: no host hears
// from both within a wait.
TEST_F(ParallelRunTest, TwoProgramsOnOneMachineKeepEveryHostAWaitApart) {
  Lists(OrdinaryServices());
  WorkingFolder other;
  other.Write("web.txt", ListFile(OrdinaryServices()));
  other.Write("site.txt", ListFile({"unused.test"}));
  const Strings arguments =
      Patient({"--parallel", "4", "--site", "kb.test", "--start", "--exit-when-done", "--report", "run.csv"});
  Program one(folder, arguments, EndPageOn(*hosts[0], "20"));
  Program two(other, arguments, EndPageOn(*hosts[0], "20"));
  ASSERT_TRUE(one->Ended(90)) << one->Errors();
  ASSERT_TRUE(two->Ended(90)) << two->Errors();
  EXPECT_EQ(one->status(), 0) << one->Errors();
  EXPECT_EQ(two->status(), 0) << two->Errors();
  for (const auto& host : hosts) {
    Strings asked = host->Requests();
    asked.erase(std::remove(asked.begin(), asked.end(), "/page/end"), asked.end());
    EXPECT_EQ(asked.size(), 6u) << host->Url("");
    // The end pages are no target: only the targets' requests are kept apart.
    const auto arrivals = host->Arrivals();
    std::vector<std::chrono::steady_clock::time_point> at;
    for (const auto& arrival : arrivals) {
      if (arrival.request != "/page/end") at.push_back(arrival.at);
    }
    for (std::size_t i = 1; i < at.size(); ++i) {
      EXPECT_GE(at[i] - at[i - 1], kAWaitAtTwentyTimes) << host->Url("") << " request " << i;
    }
  }
}

// A run killed just after a request and resumed at once asks none of its hosts within a wait of the
// last request it made there, whether or not that request got a row: here the host with the most
// lines, which the resumed run would take first.
TEST_F(ParallelRunTest, AResumeAtOnceAfterAKillKeepsTheHostsOfTheRunBefore) {
  Strings web;
  for (int k = 0; k < 3; ++k) web.push_back(hosts[0]->Url("/page/q" + std::to_string(k) + "?u="));
  for (int i = 1; i < kOrdinaryHosts; ++i) web.push_back(hosts[i]->Url("/page/q?u="));
  Lists(web);
  const Strings arguments = {"--parallel",       "4",        "--site",  "kb.test",        "--start",
                             "--exit-when-done", "--report", "run.csv", "--page-timeout", "400"};
  {
    // 5 s a wait, more than the program takes to start again: killed as the heavy host's second
    // request arrives.
    Program tav(folder, arguments, EndPageOn(*hosts[0], "4"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (hosts[0]->Arrivals().size() < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(tav->pid(), SIGKILL);
    ASSERT_TRUE(tav->Ended(10));
  }
  Strings resumed = arguments;
  resumed.push_back("--resume");
  Program tav(folder, resumed, EndPageOn(*hosts[0], "4"));
  ASSERT_TRUE(tav->Ended(90)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  EXPECT_GE(hosts[0]->Arrivals().size(), 4u) << "the heavy host's last line and the end page";
  for (const auto& host : hosts) ExpectSpaced(*host, std::chrono::milliseconds(5000));
}

TEST_F(ParallelRunTest, ARecheckAsksAgainOnlyForTheLinks) {
  const Strings web = OrdinaryServices();
  Lists(web);
  std::string report = kHeader + "\r\n";
  Strings expected;
  for (std::size_t i = 0; i < web.size(); ++i) {
    const std::string outcome = i % 3 == 0 ? "linked" : (i % 3 == 1 ? "loaded" : "mentioned");
    if (outcome != "loaded") expected.push_back(web[i] + "kb.test");
    report += "2026-12-20T10:00:00+00:00,kb.test," + web[i] + "," + std::to_string(i + 1) + "," + web[i] +
              "kb.test," + outcome + ",,200,,,,\r\n";
  }
  folder.Write("run.csv", report);
  Program tav(folder,
              Patient({"--parallel", "4", "--site", "kb.test", "--start", "--exit-when-done", "--report",
                       "run.csv", "--recheck"}),
              EndPageOn(*hosts[0]));
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  Strings asked = AskedOfHosts();
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(asked, expected);
  EXPECT_NE(tav.Output().find("12 targets: 8 rechecked, 0 still linked, 0 now mentioned, 8 gone\n"),
            std::string::npos)
      << tav.Output();
}

// Ended by SIGTERM in the middle of a run with pages in flight, it ends with the signal's status and
// leaves none of its web processes behind.
TEST_F(ParallelRunTest, ASignalMidRunEndsEverySlot) {
  Strings web;
  for (int k = 0; k < 3; ++k) {
    for (const auto& host : hosts) web.push_back(host->Url("/slow/3000?" + std::to_string(k) + "&u="));
  }
  Lists(web);
  Program tav(folder, {"--parallel", "4", "--site", "kb.test", "--start", "--exit-when-done"},
              EndPageOn(*hosts[0], "2"));
  // Every slot has asked for its first page, and the processes are taken from the same look that saw
  // four of them: an engine process may end between two looks (one left by a navigation, or a slot's
  // as it goes on to another host), and one may be counted before the last slot has begun.
  const std::vector<const LoopbackServer*> servers = {hosts[0].get(), hosts[1].get(), hosts[2].get(),
                                                      hosts[3].get()};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<pid_t> processes;
  while (std::chrono::steady_clock::now() < deadline) {
    processes = WebProcessesBelow(tav->pid());
    if (processes.size() >= 4 && AllArrivals(servers).size() >= 4) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(AllArrivals(servers).size(), 4u) << "not every slot asked for a page: " << tav->Errors();
  ASSERT_GE(processes.size(), 4u);
  kill(tav->pid(), SIGTERM);
  ASSERT_TRUE(tav->Ended(10));
  EXPECT_EQ(tav->status(), 128 + SIGTERM);
  const auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::any_of(processes.begin(), processes.end(), Running) &&
         std::chrono::steady_clock::now() < gone_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (pid_t pid : processes) EXPECT_FALSE(Running(pid)) << "web process " << pid << " outlived the program";
}

// Killed in the middle of a run with four pages in flight and started again with --resume, the run
// asks for exactly the targets the report does not hold as done, each once, and ends on its end page.
TEST_F(ParallelRunTest, AResumeAfterAKillAsksExactlyTheTargetsNotDone) {
  Strings web;
  for (int k = 0; k < 4; ++k) {
    for (const auto& host : hosts) web.push_back(host->Url("/page/r" + std::to_string(k) + "?u="));
  }
  web[5] = hosts[1]->Url("/status/500?u=");
  Lists(web);
  const Strings arguments = {"--parallel",       "4",        "--site", "kb.test", "--start",
                             "--exit-when-done", "--report", "run.csv"};
  {
    // 2.5 s a wait: the kill comes in the middle of the second round of pages.
    Program tav(folder, arguments, EndPageOn(*hosts[0], "8"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (AllArrivals({hosts[0].get(), hosts[1].get(), hosts[2].get(), hosts[3].get()}).size() < 6 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(tav->pid(), SIGKILL);
    ASSERT_TRUE(tav->Ended(10));
  }
  std::set<std::string> done;
  const Strings before = CsvRows(folder.path() / "run.csv");
  for (std::size_t i = 1; i < before.size(); ++i) {
    if (Cell(before[i], 5) != "failed") done.insert(Cell(before[i], 4));
  }
  ASSERT_FALSE(done.empty()) << "no page was done before the kill";
  ASSERT_LT(done.size(), web.size()) << "the run had ended before the kill";
  Strings expected;
  for (const std::string& line : web) {
    if (done.count(line + "kb.test") == 0) expected.push_back(line + "kb.test");
  }
  std::sort(expected.begin(), expected.end());

  for (const auto& host : hosts) host->ClearRequests();
  Strings resumed = arguments;
  resumed.push_back("--resume");
  Program tav(folder, Patient(resumed), EndPageOn(*hosts[0]));
  ASSERT_TRUE(tav->Ended(60)) << tav->Errors();
  EXPECT_EQ(tav->status(), 0) << tav->Errors();
  Strings asked = AskedOfHosts();
  const auto all = AllArrivals({hosts[0].get(), hosts[1].get(), hosts[2].get(), hosts[3].get()});
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().request, "/page/end");
  EXPECT_EQ(asked, expected);
  const Strings after = CsvRows(folder.path() / "run.csv");
  EXPECT_EQ(after.size(), before.size() + expected.size()) << ::testing::PrintToString(after);
}

}  // namespace
}  // namespace tav::testing
