#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tav {

// The entries of one list file in file order, each a UTF-8 text.
using LineList = std::vector<std::string>;

// Why a list file could not be loaded. what() is one line for the user, naming the file, the folder it
// was looked for in and the cause, for example
//   Cannot load "web.txt" from /home/u/lists: there is no such file.
// folder() is the absolute working folder; cause_text() is the cause in the words that what() uses.
class ListFileError : public std::runtime_error {
 public:
  enum class Cause { NotFound, PermissionDenied, IsAFolder, Empty, ReadFailed };

  ListFileError(std::string file_name, std::string folder, Cause cause, std::string cause_text);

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

// Reads the list file `file_name` from the current working folder.
//
// A carriage return, or a carriage return followed by a line feed, ends a line; a lone line feed is an
// ordinary character of its entry. A line end that is the last thing in the file starts no entry.
// Nothing is trimmed; empty and repeated lines are kept. A file that is valid UTF-8 is read as UTF-8
// (without a byte-order mark at its very start); any other file is read as Windows-1251 and converted
// to UTF-8, its undefined byte 0x98 becoming U+FFFD. NUL bytes are ordinary characters. A file that
// holds only a byte-order mark gives one empty entry.
//
// Returns at least one entry. Throws ListFileError when the file is missing, unreadable, a folder or
// empty (no bytes at all). Time grows linearly with the size of the file. The file is read in pieces,
// each decoded by a LineDecoder (pages/line_decoding.h) before the next is read, so that beyond the
// entries it takes one small buffer, and a line that spans pieces.
LineList LoadLineList(const std::string& file_name);

}  // namespace tav
