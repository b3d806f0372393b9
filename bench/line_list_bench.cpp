// Times LoadLineList on a generated list of 1,000,000 prefixes (about 50 MB, CR LF line ends) beside
// `wc -l` on the same file, and reports the peak resident memory against the size of the file and the
// memory that the entries themselves take. The same lines with a Windows-1251 word in each are timed
// too, for the peak memory of a list that is converted.
//
// It also times the floor under LoadLineList: reading the file into new memory of the kind that the
// list keeps and writing where each of its lines starts, the lines having been found beforehand,
// which is the least that any reader returning a LineList has to do. For comparison it times the
// floor of a list of 1,000,000 separate std::string entries, as LineList was before: building them
// from a buffer that is already in memory, with the list reserved up front. Each run is a fresh child
// process, since the program loads its lists once at start, into a small heap whose every new page
// costs a page fault; each child then builds the list a second time. Freeing the list is timed on its
// own line: the caller pays for it, not the loader.
//
// Usage: line_list_bench [runs]   (default 5; the best run of each counts)

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mman.h>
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
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "user_files/list_file.h"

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

// `word` goes into every line, after its prefix.
std::uintmax_t WriteList(const fs::path& path, std::string_view word = {}) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  std::string chunk;
  for (int i = 0; i < kLines; ++i) {
    chunk += Prefix(i);
    chunk += word;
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

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double BestSeconds(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    work();
    best = std::min(best, Seconds(start));
  }
  return best;
}

// The least that a LineList can be: the bytes of the file in memory of its own, and the starts.
struct ReadAndStarts {
  tav::ListBytes bytes;
  tav::LineList::Starts starts;

  std::size_t size() const { return starts.size() - 1; }
};

std::size_t EntryBytes(const tav::LineList& list) { return list.memory_bytes(); }

std::size_t EntryBytes(const ReadAndStarts& floor) {
  return floor.bytes.size() + floor.starts.size() * sizeof(tav::LineList::Offset);
}

// What separate std::string entries take on the heap: the list's used slots and, for each text too
// long to be kept inside its slot, the allocator's block with its header.
std::size_t EntryBytes(const std::vector<std::string>& list) {
  std::size_t bytes = list.size() * sizeof(std::string);
  for (const std::string& entry : list) {
    const char* text = entry.data();
    const auto* slot = reinterpret_cast<const char*>(&entry);
    const bool inside_slot = text >= slot && text < slot + sizeof(std::string);
    if (!inside_slot) bytes += malloc_usable_size(const_cast<char*>(text)) + sizeof(std::size_t);
  }
  return bytes;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes(fs::file_size(path), '\0');
  if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return bytes;
}

// All of the file into new memory of the kind that a list keeps, in as few reads as it takes.
tav::ListBytes ReadIntoListMemory(const std::string& path, std::size_t size) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  tav::ListBytes bytes;
  bytes.resize(size + 1);
  std::size_t filled = 0;
  for (;;) {
    const ssize_t n = read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  close(fd);
  if (filled != size) throw std::runtime_error("cannot read " + path);
  bytes.resize(filled);
  return bytes;
}

// The lines of a CR LF file, as views into its bytes.
std::vector<std::string_view> CutLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t cr = bytes.find('\r', start);
    lines.push_back(bytes.substr(start, cr - start));
    start = cr + 2;
  }
  return lines;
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

// What one fresh process measured: a list built and freed, then built and freed again.
struct ListFigures {
  double first_make = 1e300;  // in the fresh process: every page of the list is new to it
  double first_release = 1e300;
  double again_make = 1e300;  // the same again: the allocator hands out memory it has kept
  double again_release = 1e300;
  double peak_megabytes = 0;  // peak resident memory of the process after the first build
  double entry_megabytes = 0;
  std::size_t entries = 0;
};

template <typename List>
ListFigures BuildTwice(const std::function<List()>& make) {
  ListFigures figures;
  for (int round = 0; round < 2; ++round) {
    auto start = Clock::now();
    auto list = std::make_unique<List>(make());
    const double made = Seconds(start);
    if (round == 0) {
      figures.peak_megabytes = PeakResidentMegabytes();
      figures.entry_megabytes = static_cast<double>(EntryBytes(*list)) / 1e6;
      figures.entries = list->size();
    }
    start = Clock::now();
    list.reset();
    const double released = Seconds(start);
    (round == 0 ? figures.first_make : figures.again_make) = made;
    (round == 0 ? figures.first_release : figures.again_release) = released;
  }
  return figures;
}

// `work` in a child process, which begins with the small heap of this one, as the program does when
// it loads its lists at start.
template <typename Figures>
Figures InChild(const std::function<Figures()>& work) {
  static_assert(std::is_trivially_copyable_v<Figures>);
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw std::runtime_error("cannot make a pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    close(pipe_ends[0]);
    int code = 0;
    try {
      const Figures figures = work();
      if (write(pipe_ends[1], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) code = 1;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "line_list_bench: %s\n", error.what());
      code = 1;
    }
    _exit(code);
  }
  close(pipe_ends[1]);
  Figures figures{};
  const ssize_t got = read(pipe_ends[0], &figures, sizeof figures);
  close(pipe_ends[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      got != static_cast<ssize_t>(sizeof figures)) {
    throw std::runtime_error("a measuring process failed");
  }
  return figures;
}

// The time to write one byte into every page of `bytes` of memory that the process has never used:
// the page faults that a list of that size costs at the least, in memory of the kind that a LineList
// keeps (`list_memory`) or in plain 4 KiB pages.
double FirstTouchSeconds(std::size_t bytes, bool list_memory) {
  const auto start = Clock::now();
  void* memory = list_memory
                     ? tav::list_memory::Allocate(bytes)
                     : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::runtime_error("cannot map memory");
  auto* page = static_cast<volatile char*>(memory);
  for (std::size_t offset = 0; offset < bytes; offset += 4096) page[offset] = 1;
  const double seconds = Seconds(start);
  if (list_memory) {
    tav::list_memory::Release(memory, bytes);
  } else {
    munmap(memory, bytes);
  }
  return seconds;
}

double BestFirstTouchSeconds(int runs, std::size_t bytes, bool list_memory) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    best = std::min(best, InChild<double>([&] { return FirstTouchSeconds(bytes, list_memory); }));
  }
  return best;
}

// The best of `runs` fresh processes, figure by figure.
template <typename List>
ListFigures BestInChildren(int runs, const std::function<List()>& make) {
  ListFigures best;
  for (int run = 0; run < runs; ++run) {
    const ListFigures figures = InChild<ListFigures>([&] { return BuildTwice<List>(make); });
    best.first_make = std::min(best.first_make, figures.first_make);
    best.first_release = std::min(best.first_release, figures.first_release);
    best.again_make = std::min(best.again_make, figures.again_make);
    best.again_release = std::min(best.again_release, figures.again_release);
    best.peak_megabytes = std::max(best.peak_megabytes, figures.peak_megabytes);
    best.entry_megabytes = figures.entry_megabytes;
    best.entries = figures.entries;
  }
  return best;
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
  const fs::path cyrillic_list = folder / "site.txt";
  int exit_code = 0;
  try {
    const std::uintmax_t size = WriteList(list);
    const double megabytes = static_cast<double>(size) / 1e6;
    const double cyrillic_megabytes =
        static_cast<double>(WriteList(cyrillic_list, "\xEF\xEE\xE8\xF1\xEA")) / 1e6;  // "поиск"
    fs::current_path(folder);

    // The loads go first, while this process is small: each child starts with its memory.
    const ListFigures load = BestInChildren<tav::LineList>(runs, [] { return tav::LoadLineList("web.txt"); });
    if (load.entries != static_cast<std::size_t>(kLines)) throw std::runtime_error("wrong number of entries");
    const ListFigures cyrillic =
        BestInChildren<tav::LineList>(runs, [] { return tav::LoadLineList("site.txt"); });
    if (cyrillic.entries != load.entries) throw std::runtime_error("wrong number of Windows-1251 entries");

    const double wc = BestSeconds(runs, [&] { CountLinesWithWc(list.string()); });

    const std::string bytes = ReadAll(list);
    const std::vector<std::string_view> lines = CutLines(bytes);
    const ListFigures floor = BestInChildren<ReadAndStarts>(runs, [&] {
      ReadAndStarts read{ReadIntoListMemory(list.string(), static_cast<std::size_t>(size)), {}};
      read.starts.reserve(lines.size() + 1);
      for (std::string_view line : lines) {
        read.starts.push_back(static_cast<tav::LineList::Offset>(line.data() - bytes.data()));
      }
      read.starts.push_back(static_cast<tav::LineList::Offset>(read.bytes.size()));
      return read;
    });
    if (floor.entries != load.entries) throw std::runtime_error("the lines were cut differently");
    const ListFigures strings = BestInChildren<std::vector<std::string>>(runs, [&] {
      std::vector<std::string> entries;
      entries.reserve(lines.size());
      for (std::string_view line : lines) entries.emplace_back(line);
      return entries;
    });
    if (strings.entries != load.entries) throw std::runtime_error("the lines were cut differently");

    std::printf("%d lines, %.1f MB, CR LF; best of %d runs, each in a fresh process\n", kLines, megabytes,
                runs);
    std::printf("wc -l                    %6.3f s  %7.1f MB/s\n", wc, megabytes / wc);
    std::printf("                         in a fresh process        again in the same process\n");
    const auto row = [&](const char* what, double first, double again) {
      std::printf("%-24s %6.3f s = %5.1f x wc -l      %6.3f s = %5.1f x wc -l\n", what, first, first / wc,
                  again, again / wc);
    };
    const auto faults = [&](double touch, double entry_megabytes, const char* pages) {
      std::printf(
          "  of which page faults   %6.3f s = %5.1f x wc -l      (writing to %.1f MB of new memory%s)\n",
          touch, touch / wc, entry_megabytes, pages);
    };
    row("LoadLineList", load.first_make, load.again_make);
    row("floor: read + starts", floor.first_make, floor.again_make);
    faults(BestFirstTouchSeconds(runs, static_cast<std::size_t>(floor.entry_megabytes * 1e6), true),
           floor.entry_megabytes, " of the list's kind");
    row("old floor: std::strings", strings.first_make, strings.again_make);
    faults(BestFirstTouchSeconds(runs, static_cast<std::size_t>(strings.entry_megabytes * 1e6), false),
           strings.entry_megabytes, " in 4 KiB pages");
    std::printf("LoadLineList / floor     %6.2f x                   %6.2f x\n",
                load.first_make / floor.first_make, load.again_make / floor.again_make);
    std::printf("freeing the list         %6.3f s (floor %.3f s)    %6.3f s (floor %.3f s)\n",
                load.first_release, floor.first_release, load.again_release, floor.again_release);
    std::printf("peak RSS of the loading process %.1f MB = entries %.1f MB + %.2f x the file\n",
                load.peak_megabytes, load.entry_megabytes,
                (load.peak_megabytes - load.entry_megabytes) / megabytes);
    std::printf(
        "Windows-1251, %.1f MB     %6.3f s = %5.1f x wc -l      peak RSS %.1f MB = entries %.1f MB + %.2f x "
        "the file\n",
        cyrillic_megabytes, cyrillic.first_make, cyrillic.first_make / wc, cyrillic.peak_megabytes,
        cyrillic.entry_megabytes, (cyrillic.peak_megabytes - cyrillic.entry_megabytes) / cyrillic_megabytes);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "line_list_bench: %s\n", error.what());
    exit_code = 1;
  }
  std::error_code ignored;
  fs::current_path(fs::temp_directory_path(), ignored);
  fs::remove_all(folder, ignored);
  return exit_code;
}
