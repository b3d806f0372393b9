#include "process/private_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace tav {
namespace {

namespace fs = std::filesystem;

constexpr char kOwnerFile[] = "owner";
constexpr char kPrefix[] = "tav-";
// The folders in the runtime folder that the sandbox shares with other programs; the program's own
// sandbox folders are below the first.
constexpr const char* kSharedFolders[] = {".flatpak", "webkitgtk"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetterOrDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// What the owner file says.
struct Owner {
  pid_t pid = 0;
  std::string runtime;
  std::vector<std::string> made;  // the shared folders that did not exist before the program started
};

// This process's folder. The clean-up runs from atexit and from a handler of the display's end, which
// take no argument, so it is kept here, once per process.
struct OwnFolder {
  std::string path;
  Owner owner;
  int lock = -1;
};

OwnFolder& Own() {
  static OwnFolder own;
  return own;
}

std::string OwnerText(const Owner& owner) {
  std::string text = std::to_string(owner.pid) + "\n" + owner.runtime + "\n";
  for (const auto& name : owner.made) text += name + "\n";
  return text;
}

bool ParseOwner(const std::string& text, Owner& owner) {
  std::istringstream lines(text);
  std::string pid;
  if (!std::getline(lines, pid) || pid.empty() || !std::all_of(pid.begin(), pid.end(), IsDigit)) {
    return false;
  }
  owner.pid = static_cast<pid_t>(std::stol(pid));
  if (!std::getline(lines, owner.runtime) || owner.runtime.empty() || owner.runtime[0] != '/') return false;
  for (std::string name; std::getline(lines, name);) {
    if (std::find(std::begin(kSharedFolders), std::end(kSharedFolders), name) != std::end(kSharedFolders)) {
      owner.made.push_back(name);
    }
  }
  return owner.pid > 0;
}

// "webkit-<pid>-<n>": the sandbox's folder for one process that the program `pid` started.
bool IsSandboxFolderOf(const std::string& name, pid_t pid) {
  const std::string start = "webkit-" + std::to_string(pid) + "-";
  return name.size() > start.size() && name.compare(0, start.size(), start) == 0 &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(start.size()), name.end(), IsDigit);
}

// The shared folders go only if the program made them and nothing else is in them now.
void RemoveSandboxFolders(const Owner& owner) {
  std::error_code ignored;
  const fs::path runtime = owner.runtime;
  for (const auto& entry : fs::directory_iterator(runtime / kSharedFolders[0], ignored)) {
    if (IsSandboxFolderOf(entry.path().filename().string(), owner.pid)) fs::remove_all(entry.path(), ignored);
  }
  for (const auto& name : owner.made) ::rmdir((runtime / name).c_str());
}

bool IsPrivateFolderName(const std::string& name) {
  return name.size() == sizeof kPrefix - 1 + 6 && name.compare(0, sizeof kPrefix - 1, kPrefix) == 0 &&
         std::all_of(name.begin() + sizeof kPrefix - 1, name.end(), IsLetterOrDigit);
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// A process with this id runs, the program's or another one that got the id since.
bool SomeProcessHas(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

void RemoveIfEnded(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return;
  const int fd = ::open((folder / kOwnerFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  // A program that runs holds the lock; one that is still writing its owner file holds it too.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    Owner owner;
    if (ParseOwner(ReadAll(fd), owner)) {
      const bool sandbox_inside = owner.runtime == folder.string();
      // Another program that now has the same id may have sandbox folders of the same name; they wait.
      if (sandbox_inside || !SomeProcessHas(owner.pid)) {
        if (!sandbox_inside) RemoveSandboxFolders(owner);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
      }
    }
  }
  ::close(fd);
}

void RemoveAtExit() { RemovePrivateFolder(); }

}  // namespace

std::string MakePrivateFolder(const std::string& parent, const std::string& runtime) {
  OwnFolder& own = Own();
  if (!own.path.empty()) return own.path;
  std::string pattern = parent + "/" + kPrefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return "";
  Owner owner;
  owner.pid = ::getpid();
  owner.runtime = runtime.empty() ? pattern : runtime;
  if (!runtime.empty()) {
    for (const char* name : kSharedFolders) {
      std::error_code error;
      if (!fs::exists(fs::path(runtime) / name, error) && !error) owner.made.push_back(name);
    }
  }
  // Locked before it holds a word, so that no other start takes the folder for one of an ended program.
  const int fd = ::open((pattern + "/" + kOwnerFile).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0 && ::flock(fd, LOCK_EX) == 0) {
    const std::string text = OwnerText(owner);
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      // The folder is still removed at exit; only a later start could not tell whose it was.
    }
  }
  own.path = pattern;
  own.owner = owner;
  own.lock = fd;
  std::atexit(RemoveAtExit);
  return pattern;
}

void RemovePrivateFolder() {
  OwnFolder& own = Own();
  if (own.path.empty()) return;
  if (own.owner.runtime != own.path) RemoveSandboxFolders(own.owner);
  std::error_code ignored;
  fs::remove_all(own.path, ignored);
  if (own.lock >= 0) ::close(own.lock);
  own.lock = -1;
  own.path.clear();
}

namespace {

// The "child-pid" of a bwrapinfo.json, or 0 when it has none (yet).
pid_t ChildOfSandbox(const fs::path& folder) {
  const int fd = ::open((folder / "bwrapinfo.json").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return 0;
  const std::string text = ReadAll(fd);
  ::close(fd);
  const std::string key = "\"child-pid\"";
  std::size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  at = text.find_first_of("0123456789", at + key.size());
  if (at == std::string::npos) return 0;
  return static_cast<pid_t>(std::strtol(text.c_str() + at, nullptr, 10));
}

// Whether the process runs: it exists and is not a zombie waiting for its parent.
bool Runs(pid_t pid) {
  if (!SomeProcessHas(pid)) return false;
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  const std::string stat = ReadAll(fd);
  ::close(fd);
  const std::size_t name_end = stat.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 2] != 'Z';
}

}  // namespace

void RemoveSandboxFoldersOfEndedProcesses() {
  const OwnFolder& own = Own();
  if (own.path.empty()) return;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(fs::path(own.owner.runtime) / kSharedFolders[0], ignored)) {
    if (!IsSandboxFolderOf(entry.path().filename().string(), own.owner.pid)) continue;
    const pid_t child = ChildOfSandbox(entry.path());
    if (child > 0 && !Runs(child)) fs::remove_all(entry.path(), ignored);
  }
}

void RemoveFoldersOfEndedPrograms(const std::vector<std::string>& parents) {
  for (const auto& parent : parents) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(parent, ignored)) {
      if (IsPrivateFolderName(entry.path().filename().string())) RemoveIfEnded(entry.path());
    }
  }
}

}  // namespace tav
