#pragma once

#include <functional>
#include <string>
#include <utility>

#include "user_files/file_error.h"
#include "user_files/report_csv.h"
#include "user_files/report_row.h"

namespace tav {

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
  // Throws FileError on any failure; a refused file is left exactly as it was, and a file that
  // this call created is removed again when writing its header fails.
  explicit ReportFile(const std::string& path);
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  ~ReportFile();

  // How Append found the file.
  enum class Appended {
    Row,             // as this object left it
    AfterNewHeader,  // emptied by another program: it begins anew with the header row
  };

  // Appends EncodeReportRow(row) with one write to the end of the file and flushes it to the disk
  // (fsync) before returning, so that the file never holds part of a row. A write that the system
  // cuts short is undone. Throws FileError (Failed, or ReadOnly, PermissionDenied) when the row
  // could not be written whole; the file then ends with the row before.
  //
  // First it checks that the file is still the one the user reads: Replaced when its path names
  // another file or none (an editor that saves by renaming a new file over it), Cut when it is shorter
  // than this object left it but not empty; neither writes anything. An emptied file gets the header
  // row before the row.
  Appended Append(const ReportRow& row);

  // Reads the whole file from its start and hands each of its rows, after the header, to `on_row` in
  // file order. Throws FileError NotAReport, with ReportParser's detail, when the file cannot be
  // read as a report (rows handed on before the fault are then to be dropped), or Failed.
  void ReadRows(const std::function<void(ReportRow&&)>& on_row) const;

  // The file's own name and the absolute folder of its path, as FileError gives them.
  const std::string& file_name() const { return file_name_; }
  const std::string& folder() const { return folder_; }

  // Whether opening cut off a last row that was cut short.
  bool dropped_cut_row() const { return dropped_cut_row_; }

  // The error that names this report, for a fault found beside it (its page cannot be written).
  FileError ErrorOf(FileError::Cause cause, std::string cause_text) const {
    return {FileError::Kind::Report, file_name_, folder_, cause, std::move(cause_text)};
  }

 private:
  [[noreturn]] void Fail(FileError::Cause cause, const std::string& cause_text) const;
  [[noreturn]] void FailOnErrno(int error_number, const std::string& doing) const;
  // Opens the file at `path` into fd_, or creates it; returns whether this call created it.
  bool OpenOrCreate(const std::string& path);
  void FailOnDanglingLink(const std::string& path) const;
  void CheckExistingFile(long long size);
  bool IsRowCutInACell(long long begin, long long end) const;
  void WriteWhole(std::string_view bytes);
  Appended CheckStillTheFile() const;
  void NoteSize();

  std::string path_;    // absolute
  long long size_ = 0;  // as this object left the file
  std::string file_name_;
  std::string folder_;
  int fd_ = -1;
  bool dropped_cut_row_ = false;
};

}  // namespace tav
