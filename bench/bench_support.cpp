#include "bench/bench_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace tav::bench {

namespace {

// A file that cannot be opened gives an empty string, not an error. The /proc readers rely on
// this, since a process may end between being listed and being read.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Lays the changes over this process's own environment: a value adds or replaces a variable, an
// empty optional removes it. With DISPLAY set to ":5" and GTK_THEME to nullopt, the child gets
// DISPLAY=:5 and no GTK_THEME at all, which differs from an empty one.
std::vector<std::string> EnvironmentStrings(const Environment& changes) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto equals = text.find('=');
    // Splits at the first equals sign, so "A=b=c" is the variable A with the value "b=c".
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  std::vector<std::string> strings;
  for (const auto& [name, value] : merged) strings.push_back(name + "=" + value);
  return strings;
}

// The pointers lead into the given strings, which must therefore stay alive and unchanged until
// the program has been started. The closing null marks the end of the array for the exec family.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts `argv` with the given environment, folder and standard output (a file descriptor to make the
// child's 1 and 2, or -1 for /dev/null). Descriptors without FD_CLOEXEC are inherited as they are.
// Throws if the program cannot be started.
pid_t Spawn(std::vector<std::string> argv, const Environment& environment, const std::string& folder,
            int output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output >= 0) {
    // The copies made by dup2 do not inherit close-on-exec, so the child keeps 1 and 2 while a
    // close-on-exec original vanishes when the program starts.
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, output, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A process group of its own, so that a Ctrl+C at the terminal reaches the benchmark alone, which
  // then ends its children itself.
  posix_spawnattr_setpgroup(&attributes, 0);
  // Without this flag the group set above is ignored; group 0 there stands for the child's own
  // pid.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  std::vector<std::string> environment_strings = EnvironmentStrings(environment);
  auto argument_pointers = Pointers(argv);
  auto environment_pointers = Pointers(environment_strings);
  pid_t pid = -1;
  // Reports failure through its return value, not through errno, and looks the program up in PATH
  // when argv[0] holds no slash.
  const int error = posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, argument_pointers.data(),
                                 environment_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw std::system_error(error, std::generic_category(), "cannot start " + argv[0]);
  return pid;
}

// Voluntary plus involuntary context switches in a /proc status file (of one thread).
long long SwitchesIn(const std::string& status_file) {
  // Adds up the two counter lines: 120 voluntary and 7 involuntary switches give 127. A file that
  // has gone gives 0.
  long long total = 0;
  std::istringstream status(ReadFile(status_file));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
      total += std::stoll(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

// The kernel may give a pid to a new process once the old one has gone, so the pid alone does not
// say whom a signal would reach; the start time tells the two apart.
bool SameProcess(pid_t pid, unsigned long long start) {
  const ProcessSample sample = Sample(pid);
  return sample.alive && sample.start == start;
}

}  // namespace

// Seconds on the monotonic clock, which setting the system's time does not move. Its zero point is
// arbitrary, so only differences between two readings mean anything.
double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void SleepFor(double seconds) {
  if (seconds <= 0) return;
  // Splits the length into whole seconds and nanoseconds: 2.25 becomes 2 s and 250,000,000 ns.
  timespec length{static_cast<time_t>(seconds),
                  static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
  // When a signal interrupts the sleep, nanosleep stores the time left in `length`, so the next
  // round sleeps just the remainder.
  while (nanosleep(&length, &length) != 0 && errno == EINTR) {
  }
}

// Takes a copy, so sorting leaves the caller's order alone. For {4, 1, 3, 2} the middle index is 2
// and the result is (2 + 3) / 2 = 2.5; no values give 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// --- TempFolder ---

TempFolder::TempFolder(const std::string& name) {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/" + name + "-XXXXXX";
  // mkdtemp replaces the six X in place, so `pattern` holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder for " + name);
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The overload with an error code reports a failed removal without throwing, which a destructor
  // must not do.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Make(const std::string& relative, unsigned mode) const {
  const std::string full = path_ + "/" + relative;
  std::filesystem::create_directories(full);
  // The mode is set separately because create_directories applies the process's umask. It affects
  // the last folder of the path, not the parents made on the way.
  chmod(full.c_str(), mode);
  return full;
}

std::string TempFolder::Write(const std::string& relative, const std::string& text) const {
  const std::string full = path_ + "/" + relative;
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream out(full, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + full);
  return full;
}

// --- Process ---

Process::Process(const std::vector<std::string>& argv, const Environment& environment,
                 const std::string& folder, const std::string& log_file) {
  int output = -1;
  if (!log_file.empty()) {
    // Appending lets several processes log to one file without overwriting each other's lines.
    output = open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (output < 0) throw std::runtime_error("cannot open " + log_file);
  }
  try {
    pid_ = Spawn(argv, environment, folder, output);
  } catch (...) {
    if (output >= 0) close(output);
    throw;
  }
  // The child has its own copies by now, so this one is no longer needed.
  if (output >= 0) close(output);
}

Process::~Process() { Stop(); }

bool Process::Running() {
  if (reaped_) return false;
  // Asks without blocking, and reaps the child if it has ended. From then on the pid may belong to
  // another process, which is why `reaped_` keeps waitpid from being called again.
  const pid_t done = waitpid(pid_, &status_, WNOHANG);
  if (done == pid_) reaped_ = true;
  return !reaped_;
}

bool Process::WaitForExit(double timeout) {
  const double end = Now() + timeout;
  for (int i = 0; i < 100000 && Now() < end; ++i) {
    if (!Running()) return true;
    SleepFor(0.01);
  }
  // One more look after the loop catches an exit during the last sleep, and makes a timeout of 0 a
  // plain check.
  return !Running();
}

void Process::Stop(double grace) {
  // Ends the child and what it started: SIGTERM to the child, SIGKILL if it outlasts `grace`, then
  // up to `grace` seconds for the recorded descendants to go by themselves before they are killed
  // too. At the end `pid_` becomes -1, so a second call, such as the destructor's after an
  // explicit Stop, does nothing.
  if (pid_ <= 0) return;
  // The tree first, while its parent links still show it.
  std::vector<std::pair<pid_t, unsigned long long>> tree;
  if (Running()) {
    // The start time is kept with each pid so that SameProcess can recognise the process later.
    for (pid_t child : Descendants(pid_)) tree.emplace_back(child, Sample(child).start);
    kill(pid_, SIGTERM);
    if (!WaitForExit(grace)) {
      kill(pid_, SIGKILL);
      WaitForExit(grace);
    }
  }
  // What the child started ends when the child has gone; whatever is still there gets the same.
  const double end = Now() + grace;
  for (int i = 0; i < 1000 && Now() < end; ++i) {
    bool any = false;
    for (const auto& [child, start] : tree) any = any || SameProcess(child, start);
    if (!any) break;
    SleepFor(0.01);
  }
  for (const auto& [child, start] : tree) {
    if (SameProcess(child, start)) kill(child, SIGKILL);
  }
  pid_ = -1;
}

std::size_t Process::KillGroup(double grace) {
  if (pid_ <= 0 || !Running()) return 0;
  std::vector<std::pair<pid_t, unsigned long long>> outside;
  for (pid_t child : Descendants(pid_)) {
    if (getpgid(child) != pid_) outside.emplace_back(child, Sample(child).start);
  }
  kill(-pid_, SIGKILL);
  for (const auto& [child, start] : outside) {
    if (SameProcess(child, start)) kill(child, SIGKILL);
  }
  WaitForExit(grace);
  return outside.size();
}

std::optional<std::string> RunCommand(const std::vector<std::string>& argv, const Environment& environment,
                                      double timeout) {
  int pipe_ends[2];
  // Both ends close on exec, so the command holds the pipe only as its standard output and error.
  // These share the pipe, so the result contains error messages as well.
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return std::nullopt;
  pid_t pid = -1;
  try {
    pid = Spawn(argv, environment, "", pipe_ends[1]);
  } catch (const std::exception&) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    return std::nullopt;
  }
  // While this process held a write end itself, the read below would never come to the end of the
  // output.
  close(pipe_ends[1]);
  std::string output;
  const double end = Now() + timeout;
  bool timed_out = false;
  for (int i = 0; i < 1000000; ++i) {
    const double left = end - Now();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    pollfd readable{pipe_ends[0], POLLIN, 0};
    // Cutting to whole milliseconds would turn the last 0.4 ms into a wait of 0 and a busy loop;
    // adding one makes it 1 ms. A wait that brings nothing goes back to the deadline check.
    if (poll(&readable, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
    // Zero means that the last holder of the write end has closed it, normally because the command
    // has ended.
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_ends[0]);
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  // Reaps the child on the timeout path too, so that no zombie stays behind.
  waitpid(pid, &status, 0);
  if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

// --- VirtualDisplay ---

VirtualDisplay::VirtualDisplay(const std::string& log_file) {
  // Xvfb picks a free display itself and writes its number to the descriptor given by -displayfd.
  int pipe_ends[2];
  // Made without close-on-exec because Xvfb must inherit the write end under the very number named
  // in its arguments. The next line then keeps the read end out of the child.
  if (pipe(pipe_ends) != 0) throw std::runtime_error("no pipe for Xvfb");
  fcntl(pipe_ends[0], F_SETFD, FD_CLOEXEC);
  try {
    server_ = std::make_unique<Process>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(pipe_ends[1]), "-screen", "0",
                                 "1024x768x24", "-nolisten", "tcp", "-noreset"},
        Environment{}, "", log_file);
  } catch (...) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    throw;
  }
  // With this copy closed, an Xvfb that ends early shows up as end of file at once, not after the
  // full 20 seconds.
  close(pipe_ends[1]);
  std::string number;
  const double end = Now() + 20;
  for (int i = 0; i < 10000 && Now() < end; ++i) {
    pollfd readable{pipe_ends[0], POLLIN, 0};
    if (poll(&readable, 1, 100) <= 0) continue;
    char c = 0;
    // Reads byte by byte up to the newline: "7" and a newline make the display name ":7". If the
    // server ends before writing a digit, `number` stays empty and the constructor throws.
    if (read(pipe_ends[0], &c, 1) != 1) break;
    if (c == '\n') break;
    number += c;
  }
  close(pipe_ends[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start; see " + log_file);
  name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() { server_.reset(); }

// --- ScreenReader ---

ScreenReader::ScreenReader(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
}

ScreenReader::~ScreenReader() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

std::vector<long> ScreenReader::CountColours(const std::vector<std::uint32_t>& colours) {
  // Counts the pixels of the whole screen that match each colour exactly; the counts stand in the
  // order of `colours`. If the screen cannot be read they are all 0, which a caller sees as
  // colours not present.
  auto* display = static_cast<Display*>(display_);
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, root, &attributes);
  std::vector<long> counts(colours.size(), 0);
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return counts;
  // In this common layout a pixel can be read straight from memory as 0xRRGGBB. Other layouts go
  // through XGetPixel, which costs a call for each pixel.
  const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 &&
                      image->green_mask == 0x00FF00 && image->blue_mask == 0x0000FF;
  for (int y = 0; y < image->height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
    for (int x = 0; x < image->width; ++x) {
      // The mask drops the top byte, which carries no colour: 0xFF336699 compares as 0x336699.
      const std::uint32_t pixel =
          (direct ? row[x] : static_cast<std::uint32_t>(XGetPixel(image, x, y))) & 0xFFFFFF;
      for (std::size_t i = 0; i < colours.size(); ++i) {
        if (pixel == colours[i]) ++counts[i];
      }
    }
  }
  XDestroyImage(image);
  return counts;
}

bool IntroPageShown(ScreenReader& screen) {
  // Both cells of each of the table's two rows, minus their words: in TAV's 729-pixel view the dark
  // column has about 7,000 pixels and the light one about 18,000; a wider window has more.
  const auto counts = screen.CountColours({kIntroDarkCell, kIntroLightCell});
  // The limits leave a margin below the expected 7,000 and 18,000 pixels. Both must be reached, so
  // one column alone does not count as the page.
  return counts[0] >= 5000 && counts[1] >= 14000;
}

// --- TimedServer ---

TimedServer::TimedServer() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("no socket");
  const int yes = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, so servers can run side by side; getsockname below
  // reads back which one it was.
  address.sin_port = 0;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 64) != 0) {
    close(listener_);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, when nothing in the constructor can throw any more and the listener is ready for
  // the thread.
  thread_ = std::thread([this] { Serve(); });
}

TimedServer::~TimedServer() {
  // The order matters. Once the accepting thread has ended, `open_` and `handlers_` can grow no
  // more. Shutting the connections down then wakes handlers blocked in recv or send, so that
  // joining them does not wait for a timeout. The lock must be released before the joins, because
  // Answer takes it to finish.
  stopping_ = true;
  thread_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int connection : open_) shutdown(connection, SHUT_RDWR);
  }
  for (auto& handler : handlers_) handler.join();
  close(listener_);
}

std::string TimedServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<Request> TimedServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<Request> TimedServer::WaitForRequests(const std::string& prefix, std::size_t count,
                                                  double timeout) const {
  // Returns the matching requests seen so far when the time runs out, so a caller must check that
  // there are `count` of them. A request is listed only after its answer has been sent or has
  // failed.
  const double end = Now() + timeout;
  std::vector<Request> matching;
  for (int i = 0; i < 1000000; ++i) {
    matching.clear();
    for (const auto& request : Requests()) {
      if (request.path.rfind(prefix, 0) == 0) matching.push_back(request);
    }
    if (matching.size() >= count || Now() >= end) break;
    SleepFor(0.002);
  }
  return matching;
}

void TimedServer::Serve() {
  // Until the destructor: it sets `stopping_`, which is looked at ten times a second.
  while (!stopping_) {
    pollfd readable{listener_, POLLIN, 0};
    if (poll(&readable, 1, 100) <= 0) continue;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // Five seconds for each read or write, so that a client that connects and sends nothing does
    // not hold its handler until the server stops.
    timeval limit{5, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::lock_guard<std::mutex> lock(mutex_);
    // Listed before its thread starts, so that Answer finds the entry it has to remove.
    open_.push_back(connection);
    handlers_.emplace_back([this, connection] { Answer(connection); });
  }
}

std::string ReadRequestHead(int connection) {
  std::string head;
  // A head of at most 64 kB, each read bounded by the receive timeout.
  for (int i = 0; i < 1024 && head.find("\r\n\r\n") == std::string::npos && head.size() < 65536; ++i) {
    char buffer[4096];
    const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  return head;
}

void TimedServer::Answer(int connection) {
  const std::string head = ReadRequestHead(connection);
  const double arrived = Now();
  if (head.find("\r\n\r\n") != std::string::npos) {
    std::string path = "/";
    const auto first = head.find(' ');
    const auto second = first == std::string::npos ? first : head.find(' ', first + 1);
    if (second != std::string::npos) path = head.substr(first + 1, second - first - 1);
    const bool found = path != "/favicon.ico";
    const std::string body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + path +
                             "</title></head><body><p>" + path + "</p></body></html>";
    const std::string answer = std::string(found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                               "Content-Type: text/html; charset=utf-8\r\n"
                               "Content-Length: " +
                               std::to_string(body.size()) +
                               "\r\n"
                               "Cache-Control: no-store\r\n"
                               "Connection: close\r\n\r\n" +
                               body;
    std::size_t done = 0;
    for (int i = 0; i < 1024 && done < answer.size(); ++i) {
      const ssize_t put = send(connection, answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    const double sent = Now();
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back({path, arrived, sent});
  }
  std::lock_guard<std::mutex> lock(mutex_);
  shutdown(connection, SHUT_WR);
  close(connection);
  open_.erase(std::remove(open_.begin(), open_.end(), connection), open_.end());
}

// --- /proc ---

ProcessSample Sample(pid_t pid) {
  ProcessSample sample;
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto open_paren = stat.find('(');
  const auto close_paren = stat.rfind(')');
  if (open_paren == std::string::npos || close_paren == std::string::npos) return sample;
  sample.name = stat.substr(open_paren + 1, close_paren - open_paren - 1);
  std::istringstream fields(stat.substr(close_paren + 2));
  std::vector<std::string> field;
  for (std::string word; field.size() < 20 && fields >> word;) field.push_back(word);
  if (field.size() < 20) return sample;
  // Fields from the third on: state, ppid, ... utime (14th), stime (15th), ... starttime (22nd).
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  sample.parent = static_cast<pid_t>(std::stol(field[1]));
  sample.cpu = static_cast<double>(std::stoll(field[11]) + std::stoll(field[12])) / tick;
  sample.children_cpu = static_cast<double>(std::stoll(field[13]) + std::stoll(field[14])) / tick;
  sample.start = std::stoull(field[19]);
  sample.switches = SwitchesIn("/proc/" + std::to_string(pid) + "/status");
  sample.alive = true;
  return sample;
}

std::map<pid_t, long long> ThreadSwitches(pid_t pid) {
  // Keyed by thread id, so that two readings can be compared thread by thread even when threads
  // came or went between them.
  std::map<pid_t, long long> switches;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    switches[static_cast<pid_t>(std::stol(name))] = SwitchesIn(entry.path().string() + "/status");
  }
  return switches;
}

std::vector<pid_t> Descendants(pid_t root) {
  // Reads each process's parent once, then walks down from `root`, which is not part of the
  // result. If 10 started 11 and 11 started 12, the descendants of 10 are 11 and 12.
  std::multimap<pid_t, pid_t> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    const ProcessSample sample = Sample(pid);
    if (sample.alive) children.emplace(sample.parent, pid);
  }
  std::vector<pid_t> found;
  std::vector<pid_t> pending{root};
  std::set<pid_t> seen{root};
  while (!pending.empty() && found.size() < 10000) {
    const pid_t parent = pending.back();
    pending.pop_back();
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      // The scan is not a snapshot: pids reused while it runs could make the links form a circle,
      // and `seen` keeps the walk from going round it.
      if (!seen.insert(it->second).second) continue;
      found.push_back(it->second);
      pending.push_back(it->second);
    }
  }
  return found;
}

Memory MemoryOf(pid_t pid) {
  Memory memory;
  std::istringstream rollup(ReadFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  for (std::string line; std::getline(rollup, line);) {
    // Both figures are in kB. Rss counts shared pages in full, while Pss divides each among the
    // processes that map it.
    if (line.rfind("Rss:", 0) == 0) memory.rss = std::stol(line.substr(4));
    if (line.rfind("Pss:", 0) == 0) memory.pss = std::stol(line.substr(4));
  }
  return memory;
}

Memory MemoryOfTree(pid_t root) {
  Memory total = MemoryOf(root);
  for (pid_t child : Descendants(root)) {
    const Memory part = MemoryOf(child);
    // Pss can be added up without counting shared memory twice; the Rss sum counts a shared page
    // once for each process that has it.
    total.pss += part.pss;
    total.rss += part.rss;
  }
  return total;
}

// --- Desktop ---

bool Desktop::WaitForWindow(const std::string& title, double timeout) const {
  const double end = Now() + timeout;
  for (int i = 0; i < 10000 && Now() < end; ++i) {
    // xdotool takes the title as a regular expression and exits with an error when no window
    // matches, so an empty result simply means not yet.
    const auto found = RunCommand({"xdotool", "search", "--name", title}, {{"DISPLAY", display_}}, 5);
    if (found && !found->empty()) return true;
    SleepFor(0.05);
  }
  return false;
}

bool Desktop::Click(int x, int y) const {
  // The coordinates are those of the whole screen. True means that xdotool ran, not that a window
  // reacted.
  return RunCommand({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"},
                    {{"DISPLAY", display_}})
      .has_value();
}

bool Desktop::Type(const std::string& text) const {
  // The keys go to whatever has the focus, so click the target first. They come 30 ms apart, which
  // long texts must fit into RunCommand's timeout.
  return RunCommand({"xdotool", "type", "--delay", "30", text}, {{"DISPLAY", display_}}).has_value();
}

// --- RunFolder ---

Environment RunFolder::ProgramEnvironment(const std::string& display) const {
  // Drops the desktop settings that would change how GTK draws or which display it uses, and gives
  // the program empty folders of its own, so that the user's configuration and caches do not
  // colour a measurement. The runtime folder is open to its owner alone, as the XDG rules demand.
  return {
      {"DISPLAY", display},
      {"WAYLAND_DISPLAY", std::nullopt},
      {"GDK_BACKEND", std::nullopt},
      {"GSK_RENDERER", std::nullopt},
      {"GTK_DEBUG", std::nullopt},
      {"GTK_THEME", std::nullopt},
      {"HOME", temp.Make("home")},
      {"XDG_CONFIG_HOME", temp.Make("config")},
      {"XDG_CACHE_HOME", temp.Make("cache")},
      {"XDG_DATA_HOME", temp.Make("data")},
      {"XDG_STATE_HOME", temp.Make("state")},
      {"XDG_RUNTIME_DIR", temp.Make("runtime", 0700)},
      {"TAV_TEST_CLOCK_SPEED", std::nullopt},
  };
}

bool StartSingleSiteRun(const Desktop& desktop, ScreenReader& screen, const std::string& site,
                        double timeout) {
  // The window and the intro page share this one deadline; the pauses and the xdotool calls after
  // them come on top. True means that Start was clicked, not that a run began.
  const double end = Now() + timeout;
  if (!desktop.WaitForWindow(kWindowTitle, timeout)) return false;
  bool shown = false;
  for (int i = 0; i < 100000 && !shown && Now() < end; ++i) {
    shown = IntroPageShown(screen);
    if (!shown) SleepFor(0.02);
  }
  if (!shown) return false;
  if (!desktop.Click(kText1X, kText1Y)) return false;
  // Gives the window time to handle the click, which moves the focus and removes the hint, before
  // the first key arrives.
  SleepFor(0.3);
  if (!desktop.Type(site)) return false;
  SleepFor(0.3);
  return desktop.Click(kStartX, kStartY);
}

}  // namespace tav::bench
