// Which combinations of --html and --from-report with the other options are usage errors.
#include "options/report_page_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <variant>

#include "options/option_check.h"

namespace tav {
namespace {

// Runs CheckOptions over a table of option sets and compares its usage error, word for word, with
// the text each row expects. A row carries a function that sets fields on a freshly made
// GivenOptions, so it shows only the options that matter to it and the rest keep their defaults.
// One test body serves the whole table, and a new combination is a new row. The row's name becomes
// part of the test's name, so it must be unique and hold only letters, digits and underscores.
struct PageCase {
  std::string name;
  std::function<void(GivenOptions&)> fill;
  std::string error;  // "" for none
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of PageCase. Without it a failure would show the bytes of the struct.
void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

class ReportPageOptions : public ::testing::TestWithParam<PageCase> {};

TEST_P(ReportPageOptions, GiveTheUsageError) {
  GivenOptions options;
  GetParam().fill(options);
  const auto checked = CheckOptions(options);
  // Null when the result holds something other than a string; the comparison below turns that into
  // "", the mark of a row without an error.
  const auto* error = std::get_if<std::string>(&checked);
  EXPECT_EQ(error != nullptr ? *error : "", GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Combinations, ReportPageOptions,
    ::testing::Values(PageCase{"PageOfARun",
                               [](GivenOptions& o) {
                                 o.report = "run.csv";
                                 o.html = "run.html";
                                 // Options of a run beside --html: with --report given too, none
                                 // of them conflicts with the page.
                                 o.resume = o.start = o.exit_when_done = true;
                                 o.site = "example.org";
                               },
                               ""},
                      PageCase{"PageOfReports",
                               [](GivenOptions& o) {
                                 o.html = "all.html";
                                 o.from_reports = {"a.csv", "b.csv"};
                               },
                               ""},
                      PageCase{"PageAlone", [](GivenOptions& o) { o.html = "run.html"; },
                               "--html needs --report FILE or --from-report FILE"},
                      PageCase{"EmptyPage",
                               [](GivenOptions& o) {
                                 o.report = "run.csv";
                                 // Set but empty, with a report present, so the error is about the
                                 // name and not about a missing report.
                                 o.html = "";
                               },
                               "--html needs a file name"},
                      PageCase{"ReportsWithoutAPage", [](GivenOptions& o) { o.from_reports = {"a.csv"}; },
                               "--from-report needs --html FILE"},
                      PageCase{"AnEmptyReportName",
                               [](GivenOptions& o) {
                                 o.html = "all.html";
                                 // The first name is good, so the check has to look at each entry
                                 // and not just at the first.
                                 o.from_reports = {"a.csv", ""};
                               },
                               "--from-report needs a file name"},
                      PageCase{"ReportsWithARun",
                               [](GivenOptions& o) {
                                 o.html = "all.html";
                                 o.from_reports = {"a.csv"};
                                 o.site = "example.org";
                                 // Two run options are set, but the message names --site alone.
                                 o.start = true;
                               },
                               "--from-report makes a page without a run: it cannot be used with --site"},
                      PageCase{"ReportsWithTheRunsReport",
                               [](GivenOptions& o) {
                                 o.html = "all.html";
                                 o.from_reports = {"a.csv"};
                                 o.report = "run.csv";
                               },
                               "--from-report makes a page without a run: it cannot be used with --report"},
                      PageCase{"PageOverTheRunsReport",
                               [](GivenOptions& o) {
                                 o.report = "run.csv";
                                 o.html = "run.csv";
                               },
                               "--html \"run.csv\" names a report: the page would take its place"},
                      PageCase{"PageOverOneOfTheReports",
                               [](GivenOptions& o) {
                                 o.html = "b.csv";
                                 // The page matches the second report, so a comparison with the
                                 // first alone would let this through.
                                 o.from_reports = {"a.csv", "b.csv"};
                               },
                               "--html \"b.csv\" names a report: the page would take its place"}),
    [](const ::testing::TestParamInfo<PageCase>& row) { return row.param.name; });

}  // namespace
}  // namespace tav
