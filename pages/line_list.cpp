/*
 * Loads a list file by passing its bytes, piece by piece, from a descriptor to a LineDecoder and
 * returning the entries it finishes with. Failures end in a thrown ListFileError: errno values are
 * sorted into causes first, and the cause then gives the wording. The descriptor has an owning
 * object, so it is closed on those throws too.
 */
#include "pages/line_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "pages/line_decoding.h"

namespace tav {

namespace {

using Cause = ListFileError::Cause;

// The error_code overload does not throw on a failed lookup, so the list file's own error still
// gets reported.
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
    case Cause::Empty:
      return "the file is empty";
    case Cause::ReadFailed:
      // Leaves the switch for the system's own message, the one text that uses `error_number`.
      break;
  }
  return "reading it failed (" + std::system_category().message(error_number) + ")";
}

[[noreturn]] void Fail(const std::string& file_name, Cause cause, int error_number = 0) {
  throw ListFileError(file_name, CurrentFolder(), cause, CauseText(cause, error_number));
}

// The number comes in by value because CurrentFolder() makes system calls that may overwrite
// errno. Fail() never returns, so no case falls into the next.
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
      Fail(file_name, Cause::ReadFailed, error_number);
  }
}

// Copying is deleted because two owners would close the same descriptor number twice.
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

std::string Message(const std::string& file_name, const std::string& folder, const std::string& cause_text) {
  return "Cannot load \"" + file_name + "\" from " + folder + ": " + cause_text + ".";
}

}  // namespace

// The base is initialised before the members, so Message() reads the strings before they are moved
// from.
ListFileError::ListFileError(std::string file_name, std::string folder, Cause cause, std::string cause_text)
    : std::runtime_error(Message(file_name, folder, cause_text)),
      file_name_(std::move(file_name)),
      folder_(std::move(folder)),
      cause_(cause),
      cause_text_(std::move(cause_text)) {}

// The file is read in pieces through one small buffer, each decoded before the next is read, so that
// no copy of the whole file is ever held beside the entries.
LineList LoadLineList(const std::string& file_name) {
  FileDescriptor file(::open(file_name.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) FailOnErrno(file_name, errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) FailOnErrno(file_name, errno);
  // Opening a folder with O_RDONLY succeeds on Linux, so it has to be recognised here.
  if (S_ISDIR(info.st_mode)) Fail(file_name, Cause::IsAFolder);

  // The size is only a hint, 0 when none is reported; the loop below reads until read() returns 0.
  LineDecoder decoder(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0);
  // Small enough to stay in the processor's cache: read in pieces of 256 KB, the same file took four
  // times as long as in pieces of 128 KB.
  constexpr std::size_t kPiece = 128 * 1024;
  // The buffer starts uninitialised, and only the `n` bytes just read are handed on.
  const auto buffer = std::make_unique_for_overwrite<char[]>(kPiece);
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer.get(), kPiece);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailOnErrno(file_name, errno);
    }
    if (n == 0) break;
    decoder.Feed({buffer.get(), static_cast<std::size_t>(n)});
  }
  LineList entries = decoder.Finish();
  // No entries means no bytes: a file holding a single CR gives one empty entry and is accepted.
  if (entries.empty()) Fail(file_name, Cause::Empty);
  return entries;
}

}  // namespace tav
