#pragma once

#include <stdexcept>
#include <string>

namespace tav {

// A file that TAV cannot use: a list file it cannot load, or a report it cannot open, read or write.
// what() is one line for the user, naming the file, the folder and the cause, for example
//   Cannot load "web.txt" from /home/u/lists: there is no such file.
//   Cannot use the report "run.csv" in /home/u/runs: another TAV is already writing to it.
// file_name() is the file's own name, folder() the absolute folder it was looked for in, and
// cause_text() the cause in the words that what() uses.
class FileError : public std::runtime_error {
 public:
  // What the file is to TAV; it gives what() its opening words.
  enum class Kind { List, Report };

  enum class Cause {
    NotFound,          // there is no such file
    FolderNotFound,    // the folder does not exist (or a part of its path is not a folder)
    PermissionDenied,  // no permission to create, write or read it
    ReadOnly,          // it is on a read-only file system
    IsAFolder,
    NotARegularFile,  // a pipe, a device or the like
    Empty,            // a list file without any bytes
    TooLarge,         // a list file too large for the memory the program may have
    InUse,            // another TAV holds the report's lock
    ForeignHeader,    // a report that is not empty and whose first row is not the report's header
    NotAReport,       // a report that cannot be read as one (ReportParser's fault)
    Replaced,         // while the run went on, the report's path came to name another file, or none
    Cut,              // while the run went on, another program cut the report short
    Failed,           // any other failure of the system, with its message
  };

  FileError(Kind kind, std::string file_name, std::string folder, Cause cause, std::string cause_text);

  Kind kind() const { return kind_; }
  const std::string& file_name() const { return file_name_; }
  const std::string& folder() const { return folder_; }
  Cause cause() const { return cause_; }
  const std::string& cause_text() const { return cause_text_; }

 private:
  Kind kind_;
  std::string file_name_;
  std::string folder_;
  Cause cause_;
  std::string cause_text_;
};

}  // namespace tav
