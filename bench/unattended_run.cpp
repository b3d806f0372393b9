#include "bench/unattended_run.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tav::bench {

namespace {

// The rows of an RFC 4180 file: fields in double quotes may hold commas, quotes (doubled) and line ends.
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(std::move(cell));
      cell.clear();
    } else if (c == '\n') {
      row.push_back(std::move(cell));
      cell.clear();
      rows.push_back(std::move(row));
      row.clear();
    } else if (c != '\r') {
      cell += c;
    }
  }
  if (!cell.empty() || !row.empty()) {
    row.push_back(std::move(cell));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

UnattendedRun::UnattendedRun(const UnattendedRunSettings& settings) : folder_("tav-unattended") {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0')
    throw std::runtime_error("DISPLAY is not set (run under xvfb-run)");
  std::string web;
  for (const std::string& line : settings.lines) web += line + "\r\n";
  folder_.temp.Write("web.txt", web);
  folder_.temp.Write("site.txt", settings.site + "\r\n");
  environment_ = folder_.ProgramEnvironment(display);
  if (settings.clock_speed != 1) {
    char speed[32];
    std::snprintf(speed, sizeof speed, "%g", settings.clock_speed);
    environment_["TAV_TEST_CLOCK_SPEED"] = speed;
  }
  environment_["TAV_TEST_END_PAGE_URL"] = settings.end_page;
  // No proxy but the one a benchmark gives on the command line.
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                           "ALL_PROXY", "NO_PROXY"}) {
    environment_[name] = std::nullopt;
  }
  argv_ = {settings.program, "--site", settings.site, "--start", "--exit-when-done", "--report", "run.csv"};
  argv_.insert(argv_.end(), settings.arguments.begin(), settings.arguments.end());
  log_file_ = folder_.temp.Make("logs") + "/tav.log";
  program_ = std::make_unique<Process>(argv_, environment_, folder_.temp.path(), log_file_);
}

std::size_t UnattendedRun::KillAndResume() {
  const std::size_t outside = program_->KillGroup();
  program_->Stop();  // whatever of the tree is still there
  if (argv_.back() != "--resume") argv_.emplace_back("--resume");
  program_ = std::make_unique<Process>(argv_, environment_, folder_.temp.path(), log_file_);
  return outside;
}

UnattendedRun::~UnattendedRun() { program_->Stop(); }

TreeSample UnattendedRun::Sample() const {
  TreeSample sample;
  sample.at = Now();
  const pid_t root = program_->pid();
  if (root <= 0) return sample;
  const std::vector<pid_t> below = Descendants(root);
  sample.processes = below.size() + 1;
  sample.pss_kb = MemoryOf(root).pss;
  for (pid_t child : below) sample.pss_kb += MemoryOf(child).pss;
  std::vector<pid_t> tree = below;
  tree.push_back(root);
  for (pid_t pid : tree) {
    const ProcessSample process = tav::bench::Sample(pid);
    sample.cpu_seconds += process.cpu + process.children_cpu;
  }
  return sample;
}

std::vector<std::vector<std::string>> UnattendedRun::ReportRows() const {
  std::ifstream in(folder_.temp.path() + "/run.csv", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  auto rows = CsvRows(text.str());
  if (!rows.empty()) rows.erase(rows.begin());
  return rows;
}

std::string UnattendedRun::LogTail(std::size_t bytes) const {
  std::ifstream in(log_file_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  return all.size() > bytes ? all.substr(all.size() - bytes) : all;
}

bool PrintCheck(bool pass, const std::string& what) {
  std::printf("  %-100s %s\n", what.c_str(), pass ? "ok" : "FAILED");
  return pass;
}

std::string OutcomeTally(const std::vector<std::vector<std::string>>& rows) {
  std::map<std::string, int> counts;
  for (const auto& row : rows) ++counts[row.size() > 5 ? row[5] : "?"];
  std::string tally;
  for (const auto& [outcome, count] : counts) {
    tally += (tally.empty() ? "" : ", ") + outcome + " " + std::to_string(count);
  }
  return tally;
}

}  // namespace tav::bench
