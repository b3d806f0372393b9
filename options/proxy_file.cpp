#include "options/proxy_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace tav {
namespace {

ProxyFileRead Refused(std::string why) { return {"", std::move(why)}; }

std::string ModeText(mode_t mode) {
  char text[8];
  // The mask drops the file type bits: 0100644 becomes "0644".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The user's name, or the number where the system knows no name for it.
std::string UserName(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::string("uid ") + std::to_string(uid);
}

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// The one line of `bytes` that is not blank, without the blanks around it. An editor may save a BOM
// before the text and blank lines after it, none of which the user sees; no proxy address holds a
// blank. Lines end with LF, CR LF or CR, as in the lists.
ProxyFileRead AddressOf(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    return Refused("it is UTF-16 text; save it as UTF-8");
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::string_view address;
  std::size_t address_line = 0;
  std::size_t line_number = 0;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find_first_of("\r\n");
    const std::string_view line = bytes.substr(0, end);
    ++line_number;
    std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    if (next < bytes.size() && bytes[end] == '\r' && bytes[next] == '\n') ++next;
    bytes.remove_prefix(next);
    if (IsBlank(line)) continue;
    if (address_line != 0) {
      return Refused("it holds more than one line (lines " + std::to_string(address_line) + " and " +
                     std::to_string(line_number) + " hold text); keep the proxy address alone on one line");
    }
    address = line.substr(line.find_first_not_of(" \t"));
    address = address.substr(0, address.find_last_not_of(" \t") + 1);
    address_line = line_number;
  }
  if (address_line == 0) return Refused("it holds no proxy address");
  return {std::string(address), ""};
}

}  // namespace

// The permissions are those of the file that was opened, not of the name, which may change in between;
// O_NONBLOCK keeps a pipe from holding the open.
ProxyFileRead ReadProxyFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Refused(std::string("it cannot be opened (") + std::strerror(errno) + ")");
  struct stat info {};
  std::string bytes;
  std::string problem;
  if (::fstat(fd, &info) != 0) {
    problem = std::string("it cannot be read (") + std::strerror(errno) + ")";
  } else if (!S_ISREG(info.st_mode)) {
    problem = "it is not a regular file";
  } else if (info.st_uid != ::geteuid() && info.st_uid != 0) {
    // As ssh does for its keys: the file's owner could send every request through a proxy of theirs.
    problem = std::string("it belongs to another user (") + UserName(info.st_uid) +
              "), who may change where every request goes; use a file of your own";
  } else if ((info.st_mode & 077) != 0) {
    problem = "others may read or change it (mode " + ModeText(info.st_mode) +
              "); make it readable by you alone with chmod 600";
  } else {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        problem = std::string("it cannot be read (") + std::strerror(errno) + ")";
        break;
      }
      if (n == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
      if (bytes.size() > std::size_t{64} * 1024) {
        problem = "it is too long for a proxy address";
        break;
      }
    }
  }
  ::close(fd);
  if (!problem.empty()) return Refused(problem);
  return AddressOf(bytes);
}

}  // namespace tav
