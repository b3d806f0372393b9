#include "user_files/report_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace tav {

namespace {

using Cause = FileError::Cause;

std::string AbsoluteFolder(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return "the current folder";
  return absolute.lexically_normal().parent_path().string();
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

std::string SystemMessage(int error_number) { return std::system_category().message(error_number); }

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// A new file's name is on the disk only once its folder has been flushed too; a folder that cannot be
// flushed is no reason to refuse the report.
void FlushFolder(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const int folder = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  ::fsync(folder);
  ::close(folder);
}

}  // namespace

// The file is first opened as it is, and created only when that finds nothing, with O_EXCL so that
// this call knows the file is its own and may remove it again.
ReportFile::ReportFile(const std::string& path)
    : path_(AbsolutePath(path)),
      file_name_(std::filesystem::path(path).filename().string()),
      folder_(AbsoluteFolder(path)) {
  // A pipe or a device would take the header and every row without keeping them.
  struct stat before {};
  if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode) && !S_ISDIR(before.st_mode)) {
    Fail(Cause::NotARegularFile, "it is not a regular file");
  }
  const bool created = OpenOrCreate(path);
  try {
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) Fail(Cause::InUse, "another TAV is already writing to it");
      FailOnErrno(errno, "locking it");
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) FailOnErrno(errno, "opening it");
    if (S_ISDIR(info.st_mode)) Fail(Cause::IsAFolder, "it is a folder, not a file");
    if (!S_ISREG(info.st_mode)) Fail(Cause::NotARegularFile, "it is not a regular file");
    if (info.st_size == 0) {
      WriteWhole(kReportHeader);
      if (created) FlushFolder(path);
    } else {
      CheckExistingFile(info.st_size);
    }
    NoteSize();
  } catch (...) {
    ::close(fd_);
    if (created) ::unlink(path.c_str());
    throw;
  }
}

ReportFile::~ReportFile() { ::close(fd_); }

bool ReportFile::OpenOrCreate(const std::string& path) {
  constexpr int kFlags = O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK;
  for (int attempt = 0;; ++attempt) {
    fd_ = ::open(path.c_str(), kFlags);
    if (fd_ >= 0) return false;
    if (errno != ENOENT) FailOnErrno(errno, "opening it");
    fd_ = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (fd_ >= 0) return true;
    if (errno == EEXIST) FailOnDanglingLink(path);
    if (errno != EEXIST || attempt > 0) {
      if (errno == EACCES || errno == EPERM) {
        Fail(Cause::PermissionDenied, "you have no permission to create a file in that folder");
      }
      FailOnErrno(errno, "creating it");
    }
  }
}

// A name that opens to nothing and yet cannot be created is a symbolic link to nothing. It is not
// followed to create the file it names, which may lie anywhere.
void ReportFile::FailOnDanglingLink(const std::string& path) const {
  const int saved = errno;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    Fail(Cause::NotARegularFile,
         "it is a symbolic link to " +
             (error ? std::string("a file") : std::string("\"") + target.string() + "\"") +
             ", which does not exist");
  }
  errno = saved;
}

void ReportFile::Fail(Cause cause, const std::string& cause_text) const {
  throw FileError(FileError::Kind::Report, file_name_, folder_, cause, cause_text);
}

void ReportFile::FailOnErrno(int error_number, const std::string& doing) const {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      Fail(Cause::FolderNotFound, "the folder does not exist");
    case EACCES:
    case EPERM:
      Fail(Cause::PermissionDenied, "you have no permission to read and write it");
    case EROFS:
      Fail(Cause::ReadOnly, "it is on a read-only file system");
    case EISDIR:
      Fail(Cause::IsAFolder, "it is a folder, not a file");
    default:
      Fail(Cause::Failed, doing + " failed (" + SystemMessage(error_number) + ")");
  }
}

// The first row is read, and then the whole file once for its quotes: a row cut short may end inside
// a quoted cell, right after a line break of it.
void ReportFile::CheckExistingFile(long long size) {
  // A spreadsheet or an editor that saves the file again may put a byte order mark before the header,
  // or quote its cells.
  std::string start(kReportHeaderStart, '\0');
  const ssize_t got = ::pread(fd_, start.data(), start.size(), 0);
  if (got < 0) FailOnErrno(errno, "reading it");
  start.resize(static_cast<std::size_t>(got));
  if (!BeginsWithReportHeader(start, static_cast<long long>(got) == size)) {
    Fail(Cause::ForeignHeader, "it is not a TAV report: its first row is not the report's header");
  }
  char last = '\0';
  if (::pread(fd_, &last, 1, size - 1) != 1) FailOnErrno(errno, "reading it");
  // Each row is written whole, so a last row without its line end, or one whose last quoted cell is
  // never closed, was cut short by the system going down; it is no row at all, and the row after it
  // would be glued to it. Cut it off after the last line end that ends a row: one outside a quoted
  // cell (a cell from a page may hold line breaks).
  constexpr long long kBlock = 65536;
  std::string block;
  bool quoted = false;
  long long row_end = -1;
  for (long long begin = 0; begin < size; begin += kBlock) {
    block.resize(static_cast<std::size_t>(std::min(kBlock, size - begin)));
    if (::pread(fd_, block.data(), block.size(), begin) != static_cast<ssize_t>(block.size())) {
      FailOnErrno(errno, "reading it");
    }
    for (std::size_t i = 0; i < block.size(); ++i) {
      if (block[i] == '"') {
        quoted = !quoted;  // a doubled quote inside a quoted cell turns it back at once
      } else if (!quoted && IsLineEnd(block[i])) {
        row_end = begin + static_cast<long long>(i);
      }
    }
  }
  if (!quoted && IsLineEnd(last)) return;
  // A file that ends with a line end inside a quoted cell may also be broken some other way; it is cut
  // only when what follows its last row is the start of a row of ours, cut in a cell that can hold a
  // line break. Any other is left as it is, for the reader to refuse.
  if (IsLineEnd(last) && !IsRowCutInACell(row_end + 1, size)) return;
  if (row_end >= 0) {
    if (::ftruncate(fd_, row_end + 1) != 0)
      FailOnErrno(errno, "cutting off its last row, which is cut short,");
    dropped_cut_row_ = true;
    return;
  }
  // No line end at all: the file is the header row without its line end (checked above).
  WriteWhole("\r\n");
}

// Whether the bytes from `begin` to `end` are the first part of a row as EncodeReportRow writes it,
// cut inside a quoted cell after at least the six cells up to the outcome: the reason, the title and
// the rel attribute may hold line breaks, and the cells before them never do.
bool ReportFile::IsRowCutInACell(long long begin, long long end) const {
  constexpr long long kLongestCutRow = 1 << 20;
  if (begin < 0 || end - begin > kLongestCutRow) return false;
  std::string tail(static_cast<std::size_t>(end - begin), '\0');
  if (::pread(fd_, tail.data(), tail.size(), begin) != static_cast<ssize_t>(tail.size())) return false;
  std::vector<std::string> cells;
  std::size_t at = 0;
  while (at < tail.size()) {
    if (tail[at] != '"') {
      const std::size_t comma = tail.find(',', at);
      if (comma == std::string::npos) return false;  // the file would end with a line end outside quotes
      cells.emplace_back(tail.substr(at, comma - at));
      at = comma + 1;
      continue;
    }
    std::string cell;
    if (!ReadQuotedCell(tail, at, cell)) return cells.size() >= 6 && OutcomeOfWord(cells[5]).has_value();
    cells.push_back(std::move(cell));
    if (at < tail.size() && tail[at] != ',') return false;
    at += 1;
  }
  return false;
}

// A write that the system cuts short is carried on to learn why it failed, and then undone.
void ReportFile::WriteWhole(std::string_view bytes) {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) FailOnErrno(errno, "writing to it");
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error_number = n < 0 ? errno : EIO;
      if (written > 0 && ::ftruncate(fd_, info.st_size) != 0) {
        Fail(Cause::Failed, "writing to it failed (" + SystemMessage(error_number) +
                                ") and its last row is cut short (" + SystemMessage(errno) + ")");
      }
      FailOnErrno(error_number, "writing to it");
    }
    written += static_cast<std::size_t>(n);
  }
  size_ = info.st_size + static_cast<long long>(written);
  if (::fsync(fd_) != 0) FailOnErrno(errno, "flushing it to the disk");
}

void ReportFile::NoteSize() {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) FailOnErrno(errno, "opening it");
  size_ = info.st_size;
}

ReportFile::Appended ReportFile::Append(const ReportRow& row) {
  const Appended appended = CheckStillTheFile();
  if (appended == Appended::AfterNewHeader) WriteWhole(kReportHeader);
  WriteWhole(EncodeReportRow(row));
  return appended;
}

// The file held open stays writable when its name goes to another file: rows written to it then would
// be in no file the user can read.
ReportFile::Appended ReportFile::CheckStillTheFile() const {
  struct stat held {};
  if (::fstat(fd_, &held) != 0) FailOnErrno(errno, "writing to it");
  struct stat named {};
  if (::stat(path_.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    Fail(Cause::Replaced, "it was replaced by another file, or removed, while the run went on");
  }
  if (held.st_size >= size_) return Appended::Row;
  if (held.st_size == 0) return Appended::AfterNewHeader;
  Fail(Cause::Cut, "another program cut it short while the run went on");
}

void ReportFile::ReadRows(const std::function<void(ReportRow&&)>& on_row) const {
  ReportParser parser(on_row);
  std::string buffer(1 << 16, '\0');
  try {
    for (off_t offset = 0;;) {
      const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) FailOnErrno(errno, "reading it");
      if (n == 0) break;
      parser.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      offset += n;
    }
    parser.Finish();
  } catch (const ReportFormatError& fault) {
    Fail(Cause::NotAReport, std::string("it cannot be read as a TAV report: ") + fault.what());
  }
}

}  // namespace tav
