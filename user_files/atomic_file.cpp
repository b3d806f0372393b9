#include "user_files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tav {

namespace {

AtomicFileError ErrorOf(const std::string& path, const std::string& cause) {
  const std::filesystem::path given(path);
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(given, error).lexically_normal();
  const std::string folder = error ? std::string("the current folder") : absolute.parent_path().string();
  return AtomicFileError(
      "Cannot write \"" + given.filename().string() + "\" in " + folder + ": " + cause + ".", cause);
}

[[noreturn]] void Fail(const std::string& path, const std::string& cause) { throw ErrorOf(path, cause); }

std::string Cause(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return "the folder does not exist";
    case EACCES:
    case EPERM:
      return "you have no permission to write in that folder";
    case EROFS:
      return "it is on a read-only file system";
    case ENOSPC:
      return "the disk is full";
    default:
      return std::system_category().message(error_number);
  }
}

// Device and inode together identify a file, so another spelling, a hard link or a symbolic link
// still matches. A kept path that cannot be examined matches nothing.
bool SameFile(const struct stat& a, const std::string& other) {
  struct stat b {};
  return ::stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The temporary file, removed again unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& path) {
    const std::filesystem::path given(path);
    std::string hidden = ".";
    hidden += given.filename().string();
    hidden += ".XXXXXX";
    name_ = (given.parent_path() / hidden).string();
    fd_ = ::mkostemp(name_.data(), O_CLOEXEC);
  }
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_ && fd_ >= 0) ::unlink(name_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  void Renamed() { renamed_ = true; }

 private:
  std::string name_;
  int fd_ = -1;
  bool renamed_ = false;
};

// Where `given` leads: a file kept behind a symbolic link (a link from a web server's folder to the
// page) is written where the link points, so that the link stays and shows the new file. A link that
// leads nowhere is `given` itself.
std::string WrittenPath(const std::string& given) {
  struct stat link {};
  if (::lstat(given.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return given;
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(given, error);
  return error ? given : target.string();
}

}  // namespace

void WriteFileAtomically(const std::string& given, std::string_view bytes,
                         const std::vector<KeptFile>& keep) {
  const std::string path = WrittenPath(given);
  mode_t mode = 0644;
  struct stat before {};
  if (::stat(path.c_str(), &before) == 0) {
    if (S_ISDIR(before.st_mode)) Fail(path, "it is a folder, not a file");
    if (!S_ISREG(before.st_mode)) Fail(path, "it is not a regular file");
    for (const KeptFile& kept : keep) {
      if (SameFile(before, kept.path)) Fail(path, "it is " + kept.what + " itself");
    }
    mode = before.st_mode & 07777;
  }
  TemporaryFile temporary(path);
  if (temporary.fd() < 0) Fail(path, Cause(errno));
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t n = ::write(temporary.fd(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(path, Cause(n < 0 ? errno : EIO));
    written += static_cast<std::size_t>(n);
  }
  if (::fchmod(temporary.fd(), mode) != 0 || ::fsync(temporary.fd()) != 0) Fail(path, Cause(errno));
  if (::rename(temporary.name().c_str(), path.c_str()) != 0) Fail(path, Cause(errno));
  temporary.Renamed();
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const int folder = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

AtomicFileError WriteErrorOf(const std::string& path, int error_number) {
  return ErrorOf(path, Cause(error_number));
}

}  // namespace tav
