// Times LoadLineList on a generated list of 1,000,000 prefixes (about 50 MB, CR LF line ends) beside
// `wc -l` on the same file, and reports the peak resident memory against the size of the file.
//
// Usage: line_list_bench [runs]   (default 5; the best run of each counts)

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "pages/line_list.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 1'000'000;

// Prefixes of the kind users keep in web.txt, each made distinct by its line number.
std::string Prefix(int i) {
  static const char* const kForms[] = {
      "https://www.example-seo.com/site/%07d/info?url=",
      "http://whois.example.net/lookup%07d/?domain=",
      "https://stats.example-rank.org/r%07d.php?host=",
      "http://www.example-audit.info/a/%07d/review/",
  };
  char line[128];
  std::snprintf(line, sizeof line, kForms[i % 4], i);
  return line;
}

std::uintmax_t WriteList(const fs::path& path) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  std::string chunk;
  for (int i = 0; i < kLines; ++i) {
    chunk += Prefix(i);
    chunk += "\r\n";
    if (chunk.size() > (1 << 20)) {
      file << chunk;
      chunk.clear();
    }
  }
  file << chunk;
  if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
  return fs::file_size(path);
}

double BestSeconds(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// Runs `wc -l path` with its output thrown away.
void CountLinesWithWc(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "wc";
  std::string option = "-l";
  std::string file = path;
  char* argv[] = {program.data(), option.data(), file.data(), nullptr};
  pid_t pid;
  const int error = posix_spawnp(&pid, "wc", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start wc");
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("wc -l failed");
  }
}

double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6;  // ru_maxrss is in KiB on Linux
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string pattern = (fs::temp_directory_path() / "line_list_bench_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path folder = pattern;
  const fs::path list = folder / "web.txt";
  int exit_code = 0;
  try {
    const double megabytes = static_cast<double>(WriteList(list)) / 1e6;
    const double rss_before = PeakResidentMegabytes();
    fs::current_path(folder);

    std::size_t entries = 0;
    const double load = BestSeconds(runs, [&] { entries = tav::LoadLineList("web.txt").size(); });
    const double wc = BestSeconds(runs, [&] { CountLinesWithWc(list.string()); });
    if (entries != static_cast<std::size_t>(kLines)) throw std::runtime_error("wrong number of entries");

    std::printf("%d lines, %.1f MB, CR LF; best of %d runs\n", kLines, megabytes, runs);
    std::printf("LoadLineList  %7.3f s  %6.2f M lines/s  %7.1f MB/s\n", load, kLines / load / 1e6,
                megabytes / load);
    std::printf("wc -l         %7.3f s  %6.2f M lines/s  %7.1f MB/s\n", wc, kLines / wc / 1e6,
                megabytes / wc);
    std::printf("LoadLineList / wc -l: %.1f x the time\n", load / wc);
    std::printf("peak RSS %.1f MB (%.1f MB before loading) = %.2f x the file\n", PeakResidentMegabytes(),
                rss_before, PeakResidentMegabytes() / megabytes);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "line_list_bench: %s\n", error.what());
    exit_code = 1;
  }
  std::error_code ignored;
  fs::current_path(fs::temp_directory_path(), ignored);
  fs::remove_all(folder, ignored);
  return exit_code;
}
