#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tav {

// Why a file could not be written in place of the one before. what() is one line for the user that
// names the file, its folder and the cause, for example
//   Cannot write "run.html" in /home/u/runs: the folder does not exist.
// cause() is the cause alone ("the folder does not exist").
class AtomicFileError : public std::runtime_error {
 public:
  AtomicFileError(const std::string& message, std::string cause)
      : std::runtime_error(message), cause_(std::move(cause)) {}
  const std::string& cause() const { return cause_; }

 private:
  std::string cause_;
};

// A file that a write must never replace, and what it is to the user ("the report \"run.csv\"").
struct KeptFile {
  std::string path;
  std::string what;
};

// Writes `bytes` as the file at `path` so that a reader sees either the whole file before or the
// whole new one, never a part: into a new file in the same folder, flushed to the disk, then renamed
// over `path`, and the folder flushed; a `path` that is a symbolic link to a file is written where it
// points, and the link stays. A new file gets the mode 0644, an existing one keeps its mode.
// Refuses to replace a file that is the same file as one of `keep` (the reports the page is made
// from, the lists), a folder or anything but a regular file. Throws AtomicFileError; the file at
// `path` is then as it was, and no temporary file is left.
void WriteFileAtomically(const std::string& path, std::string_view bytes, const std::vector<KeptFile>& keep);

// The error of the file at `path` that could not be written for the errno `error_number`, as
// WriteFileAtomically says it.
AtomicFileError WriteErrorOf(const std::string& path, int error_number);

}  // namespace tav
