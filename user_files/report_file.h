#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "user_files/report_csv.h"
#include "user_files/report_row.h"

namespace tav {

// Why a report file cannot be used. what() is one line for the user, naming the file, the folder it
// is in and the cause, for example
//   Cannot use the report "run.csv" in /home/u/runs: another TAV is already writing to it.
// file_name() is the file's own name, folder() the absolute folder of the path it was given as, and
// cause_text() the cause in the words that what() uses.
class ReportFileError : public std::runtime_error {
 public:
  enum class Cause {
    FolderNotFound,    // the folder does not exist (or a part of its path is not a folder)
    PermissionDenied,  // no permission to create, write or read it
    ReadOnly,          // it is on a read-only file system
    IsAFolder,
    InUse,            // another TAV holds its lock
    ForeignHeader,    // it is not empty and its first row is not the report's header
    NotAReport,       // it cannot be read as a report (ReportParser's fault)
    NotARegularFile,  // a pipe, a device or the like
    Failed,           // any other failure of the system, with its message
  };

  ReportFileError(std::string file_name, std::string folder, Cause cause, std::string cause_text);

  const std::string& file_name() const { return file_name_; }
  const std::string& folder() const { return folder_; }
  Cause cause() const { return cause_; }
  const std::string& cause_text() const { return cause_text_; }

 private:
  std::string file_name_;
  std::string folder_;
  Cause cause_;
  std::string cause_text_;
};

// A run report open for appending, locked against every other TAV for as long as the object lives.
class ReportFile {
 public:
  // Opens the report at `path` (relative to the working folder, or absolute), creating it when it is
  // missing, and takes an advisory lock on it (flock, exclusive, without waiting). A new or empty file
  // gets the header row at once. An existing file must be a regular file and begin with the header
  // row; it is read no further here. When its last row was cut short (the system went down in the
  // middle of writing it), that part of a row is cut off, so that the file ends with a whole row again,
  // and dropped_cut_row() says so.
  //
  // Throws ReportFileError on any failure; a refused file is left exactly as it was, and a file that
  // this call created is removed again when writing its header fails.
  explicit ReportFile(const std::string& path);
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  ~ReportFile();

  // Appends EncodeReportRow(row) with one write to the end of the file and flushes it to the disk
  // (fsync) before returning, so that the file never holds part of a row. A write that the system
  // cuts short is undone. Throws ReportFileError (Failed, or ReadOnly, PermissionDenied) when the row
  // could not be written whole; the file then ends with the row before.
  void Append(const ReportRow& row);

  // Reads the whole file from its start and hands each of its rows, after the header, to `on_row` in
  // file order. Throws ReportFileError NotAReport, with ReportParser's detail, when the file cannot be
  // read as a report (rows handed on before the fault are then to be dropped), or Failed.
  void ReadRows(const std::function<void(ReportRow&&)>& on_row) const;

  // Whether opening cut off a last row that was cut short.
  bool dropped_cut_row() const { return dropped_cut_row_; }

  // The error that names this report, for a fault found beside it (its page cannot be written).
  ReportFileError ErrorOf(ReportFileError::Cause cause, std::string cause_text) const {
    return {file_name_, folder_, cause, std::move(cause_text)};
  }

 private:
  [[noreturn]] void Fail(ReportFileError::Cause cause, const std::string& cause_text) const;
  [[noreturn]] void FailOnErrno(int error_number, const std::string& doing) const;
  // Opens the file at `path` into fd_, or creates it; returns whether this call created it.
  bool OpenOrCreate(const std::string& path);
  void FailOnDanglingLink(const std::string& path) const;
  void CheckExistingFile(long long size);
  bool IsRowCutInACell(long long begin, long long end) const;
  void WriteWhole(std::string_view bytes);

  std::string file_name_;
  std::string folder_;
  int fd_ = -1;
  bool dropped_cut_row_ = false;
};

}  // namespace tav
