/*
 * Reads a one-line file through a descriptor and gives back either the line or a phrase saying why
 * it was refused. Type, permission bits and size are checked on the open descriptor, and the first
 * check to fail fills `problem`. Both outcomes then pass the single close before a result is
 * built.
 */
#include "options/proxy_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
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
  } else if ((info.st_mode & 077) != 0) {
    // 077 covers every right of group and others, so 0640 is refused while 0400 passes.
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
      // Tested after the append, so exactly 65536 bytes still pass.
      if (bytes.size() > std::size_t{64} * 1024) {
        problem = "it is too long for a proxy address";
        break;
      }
    }
  }
  ::close(fd);
  if (!problem.empty()) return Refused(problem);
  // At most one line end comes off: "a\n\n" leaves "a\n", which the search below refuses.
  if (bytes.ends_with("\r\n")) {
    bytes.resize(bytes.size() - 2);
  } else if (bytes.ends_with('\n')) {
    bytes.pop_back();
  }
  if (bytes.empty()) return Refused("it holds no proxy address");
  if (bytes.find_first_of("\r\n") != std::string::npos) return Refused("it holds more than one line");
  return {std::move(bytes), ""};
}

}  // namespace tav
