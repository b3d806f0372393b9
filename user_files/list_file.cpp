#include "user_files/list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "user_files/file_error.h"
#include "user_files/line_decoding.h"

namespace tav {

namespace {

using Cause = FileError::Cause;

std::string CurrentFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::string("the current folder") : folder.string();
}

std::string CauseText(Cause cause, int error_number) {
  switch (cause) {
    case Cause::NotFound:
      return "there is no such file";
    case Cause::PermissionDenied:
      return "you have no permission to read it";
    case Cause::IsAFolder:
      return "it is a folder, not a file";
    case Cause::NotARegularFile:
      return "it is not a regular file";
    case Cause::Empty:
      return "the file is empty";
    case Cause::TooLarge:
      return "it is too large to read";
    default:  // Failed; the other causes are a report's
      break;
  }
  return "reading it failed (" + std::system_category().message(error_number) + ")";
}

[[noreturn]] void Fail(const std::string& file_name, Cause cause, int error_number = 0) {
  throw FileError(FileError::Kind::List, file_name, CurrentFolder(), cause, CauseText(cause, error_number));
}

[[noreturn]] void FailOnErrno(const std::string& file_name, int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      Fail(file_name, Cause::NotFound);
    case EACCES:
    case EPERM:
      Fail(file_name, Cause::PermissionDenied);
    case EISDIR:
      Fail(file_name, Cause::IsAFolder);
    default:
      Fail(file_name, Cause::Failed, error_number);
  }
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

namespace {

// Only a regular file is opened for reading. A pipe would block in open() until a writer comes and a
// device may never end, so the kind is checked before the open, and once more on what was opened (the
// name may have been changed in between); O_NONBLOCK keeps that second open from blocking.
void CheckIsRegularFile(const std::string& file_name, const struct stat& info) {
  if (S_ISDIR(info.st_mode)) Fail(file_name, Cause::IsAFolder);
  if (!S_ISREG(info.st_mode)) Fail(file_name, Cause::NotARegularFile);
}

// The file is read into one buffer with as few reads as it takes: one for all the bytes that fstat
// reports, and one that finds the end. The buffer has a byte to spare for the line end that the list
// adds after a last line without one.
LineList ReadLineList(const std::string& file_name) {
  struct stat info {};
  if (::stat(file_name.c_str(), &info) != 0) FailOnErrno(file_name, errno);
  CheckIsRegularFile(file_name, info);
  FileDescriptor file(::open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) FailOnErrno(file_name, errno);
  if (::fstat(file.get(), &info) != 0) FailOnErrno(file_name, errno);
  CheckIsRegularFile(file_name, info);

  // A file that reports no size, as those under /proc do, may still have bytes; one that grows while
  // it is read is read to its end all the same.
  constexpr std::size_t kSmallest = 4096;
  const std::size_t expected = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  ListBytes bytes;
  bytes.resize(std::max(expected + 1, kSmallest));
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(2 * bytes.size());
    const ssize_t n = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailOnErrno(file_name, errno);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled == 0) Fail(file_name, Cause::Empty);
  bytes.resize(filled);
  return DecodeListBytes(std::move(bytes));
}

}  // namespace

// Memory runs out for a list larger than the program may have (a memory limit, or a file of many
// gigabytes); that is the list's fault, reported like any other, and never the end of the program.
LineList LoadLineList(const std::string& file_name) {
  try {
    return ReadLineList(file_name);
  } catch (const std::bad_alloc&) {
    Fail(file_name, Cause::TooLarge);
  } catch (const std::length_error&) {
    Fail(file_name, Cause::TooLarge);
  }
}

}  // namespace tav
