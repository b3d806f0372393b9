/*
 * Reads a report from the disk in chunks of 64 KiB and feeds them to a ReportParser, which holds
 * the caller's row function. The path is examined, opened and read to its end, and then the parser
 * is finished. Errors of the path, the reading and the format go through Refusal, which makes of a
 * cause and a text a FileError with the file's name and folder. A fault of the parser is first
 * sorted into a foreign file or a damaged report.
 */
#include "user_files/report_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "user_files/report_csv.h"

namespace tav {

namespace {

using Cause = FileError::Cause;

// Closes the file however the reading ends.
class ReadOnlyFile {
 public:
  // O_NONBLOCK keeps the opening from waiting should a pipe have taken the path's place since it
  // was examined.
  explicit ReadOnlyFile(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Throws the error of the report at `path`.
struct Refusal {
  const std::string& path;

  [[noreturn]] void operator()(Cause cause, const std::string& text) const {
    const std::filesystem::path given(path);
    // With an error code to fill, absolute() does not throw an error of its own in place of the
    // FileError.
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(given, ignored).lexically_normal();
    throw FileError(FileError::Kind::Report, given.filename().string(), absolute.parent_path().string(),
                    cause, text);
  }

  [[noreturn]] void OnErrno(int error_number) const {
    // The cases need no break, since the call operator does not return.
    switch (error_number) {
      case ENOENT:
      case ENOTDIR:
        (*this)(Cause::FolderNotFound, "there is no such file");
      case EACCES:
      case EPERM:
        (*this)(Cause::PermissionDenied, "you have no permission to read it");
      case EISDIR:
        (*this)(Cause::IsAFolder, "it is a folder, not a file");
      default:
        (*this)(Cause::Failed, "reading it failed (" + std::system_category().message(error_number) + ")");
    }
  }
};

}  // namespace

void ReadReportFile(const std::string& path, const std::function<void(ReportRow&&)>& on_row) {
  const Refusal fail{path};
  // A pipe or a device is refused before it is opened: opening a pipe would wait for its writer.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) fail.OnErrno(errno);
  if (S_ISDIR(info.st_mode)) fail(Cause::IsAFolder, "it is a folder, not a file");
  if (!S_ISREG(info.st_mode)) fail(Cause::NotARegularFile, "it is not a regular file");
  const ReadOnlyFile file(path);
  if (file.fd() < 0) fail.OnErrno(errno);

  std::string buffer(1 << 16, '\0');
  std::string start;  // the bytes of the first row, to tell a foreign file from a damaged report
  ReportParser parser(on_row);
  try {
    for (;;) {
      const ssize_t n = ::read(file.fd(), buffer.data(), buffer.size());
      // A signal came before any byte was read: the same read is tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail.OnErrno(errno);
      if (n == 0) break;
      // Short reads are gathered until there are enough bytes to judge the header by.
      if (start.size() < kReportHeaderStart) start.append(buffer.data(), static_cast<std::size_t>(n));
      parser.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    parser.Finish();
  } catch (const ReportFormatError& fault) {
    // The second argument is true when `start` holds the whole file as measured by stat, so that a
    // very short file can be judged too.
    if (!BeginsWithReportHeader(start, static_cast<off_t>(start.size()) == info.st_size)) {
      fail(Cause::ForeignHeader, "it is not a TAV report: its first row is not the report's header");
    }
    fail(Cause::NotAReport, std::string("it cannot be read as a TAV report: ") + fault.what());
  }
}

}  // namespace tav
