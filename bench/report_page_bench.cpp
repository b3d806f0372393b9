// The report page of a whole batch job: a made-up report of each of 500 sites, on the 2,684 services
// of the public list's shape (bench/list_shape.h), made into the page by MakeReportPage as
// `tav --html job.html --from-report reports/` does. Says the time, the peak resident memory, the
// size of the reports, and the number and the size of the pages: the largest and all together.
//
// The sites' outcomes are drawn from a fixed generator, in about the shares of a real run; 30
// services failed for every site twice (a run and its resumed run), so they are dead. Everything is
// written into a new folder in $TMPDIR (or /tmp), removed again at the end.
//
// Usage: report_page_bench [--sites N] [--one-file] [--one-page] [--keep]
//   --one-file  one report of every site in place of one a site
//   --one-page  the page as it was before: every row on one page, however big
//   --keep      keep the folder, for the same page made by the real program

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/list_shape.h"
#include "user_files/report_csv.h"
#include "user_files/report_page_file.h"

namespace {

using tav::Outcome;
using tav::ReportRow;

constexpr int kDeadServices = 30;

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string ServiceOf(const tav::bench::ShapedLine& line) {
  return "https://host" + std::to_string(line.host) + ".example.com/tools/check-" +
         std::to_string(line.path) + "?domain=";
}

// The rows of one site's run, streamed into `out`.
void WriteSite(std::ofstream& out, int site_number, const std::vector<tav::bench::ShapedLine>& list,
               std::mt19937& random) {
  const std::string site = "site" + std::to_string(site_number) + ".example.org";
  std::uniform_int_distribution<int> percent(0, 99);
  for (std::size_t i = 0; i < list.size(); ++i) {
    ReportRow row;
    row.time = "2026-12-22T10:53:12+00:00";
    row.site = site;
    row.service = ServiceOf(list[i]);
    row.line = i + 1;
    row.target = row.service + site;
    const int p = percent(random);
    const bool dead = static_cast<int>(i) % (static_cast<int>(list.size()) / kDeadServices) == 0;
    row.outcome = dead || p >= 92 ? Outcome::Failed
                  : p < 63        ? Outcome::Linked
                  : p < 75        ? Outcome::Mentioned
                  : p < 90        ? Outcome::Loaded
                  : p < 91        ? Outcome::Unchecked
                                  : Outcome::Skipped;
    row.http_status = row.outcome == Outcome::Failed ? 503 : row.outcome == Outcome::Skipped ? 0 : 200;
    if (row.outcome == Outcome::Failed) row.reason = "HTTP 503";
    if (row.outcome == Outcome::Unchecked) row.reason = "page left before the check answered";
    if (row.outcome == Outcome::Skipped) row.reason = "the address could not be requested";
    if (row.http_status == 200) {
      row.final_address = row.target;
      row.title = site + " - website information, traffic and worth | host" + std::to_string(list[i].host);
    }
    if (row.outcome == Outcome::Linked) {
      row.link = "http://" + site + "/";
      if (p % 5 == 0) row.rel = "nofollow";
    }
    if (dead) out << tav::EncodeReportRow(row);  // the first run; the resumed one asked again
    out << tav::EncodeReportRow(row);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int sites = 500;
  bool one_file = false;
  bool one_page = false;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sites" && i + 1 < argc) {
      sites = std::stoi(argv[++i]);
    } else if (arg == "--one-file") {
      one_file = true;
    } else if (arg == "--one-page") {
      one_page = true;
    } else if (arg == "--keep") {
      keep = true;
    } else {
      std::cerr << "usage: report_page_bench [--sites N] [--one-file] [--one-page] [--keep]\n";
      return 2;
    }
  }
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tav-page-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path folder(pattern);
  std::filesystem::create_directory(folder / "reports");
  std::filesystem::create_directory(folder / "page");

  const std::vector<tav::bench::ShapedLine> list = tav::bench::PublicListShape(false);
  std::mt19937 random(20270104);
  std::uintmax_t report_bytes = 0;
  {
    std::ofstream all;
    if (one_file) all.open(folder / "reports" / "job.csv", std::ios::binary);
    if (one_file) all << tav::kReportHeader;
    for (int site = 1; site <= sites; ++site) {
      std::ofstream own;
      if (!one_file) {
        own.open(folder / "reports" / ("site" + std::to_string(site) + ".csv"), std::ios::binary);
        own << tav::kReportHeader;
      }
      WriteSite(one_file ? all : own, site, list, random);
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder / "reports"))
    report_bytes += entry.file_size();
  const double before = PeakMegabytes();

  const std::string html = (folder / "page" / "job.html").string();
  std::ostringstream summary;
  tav::ReportPageLimits limits;
  if (one_page) limits.page_bytes = UINT64_MAX;
  const auto start = std::chrono::steady_clock::now();
  const int status =
      tav::MakeReportPage({(folder / "reports").string() + "/"}, html, summary, std::cerr, limits);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) return status;

  std::uintmax_t largest = 0;
  std::uintmax_t total = 0;
  std::size_t pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "page")) {
    largest = std::max(largest, entry.file_size());
    total += entry.file_size();
    ++pages;
  }
  const std::string last = summary.str().substr(summary.str().rfind('\n', summary.str().size() - 2) + 1);
  std::printf("%d sites x %zu services, %s: reports %.1f MB\n", sites, list.size(),
              one_file ? "one report" : "a report a site", static_cast<double>(report_bytes) / 1e6);
  std::printf("%s", last.c_str());
  std::printf("time %.2f s, peak memory %.0f MB (%.0f MB before the page)\n", seconds, PeakMegabytes(),
              before);
  std::printf("%zu pages, the largest %.2f MB, overview %.2f MB, all %.1f MB\n", pages,
              static_cast<double>(largest) / 1e6, static_cast<double>(std::filesystem::file_size(html)) / 1e6,
              static_cast<double>(total) / 1e6);
  if (keep) {
    std::printf("kept: %s\n", folder.c_str());
  } else {
    std::filesystem::remove_all(folder);
  }
  return 0;
}
