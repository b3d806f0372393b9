#pragma once

#include <string>

#include "user_files/file_error.h"
#include "user_files/line_list.h"

namespace tav {

// Reads the list file `file_name` from the current working folder.
//
// A carriage return, a line feed, or a carriage return followed by a line feed (one line end, never
// two) ends a line. A line end that is the last thing in the file starts no entry.
// Nothing is trimmed; empty and repeated lines are kept. A file whose first two bytes are a UTF-16
// byte-order mark, FF FE (little endian) or FE FF (big endian), is read as UTF-16 in that order and
// converted to UTF-8 before it is split, without the mark: a surrogate pair is one character, a lone
// surrogate or an odd last byte becomes U+FFFD. Otherwise a file that is valid UTF-8 is read as UTF-8
// (without a byte-order mark at its very start), and any other is read as Windows-1251 and
// converted to UTF-8, its undefined byte 0x98 becoming U+FFFD. A Windows-1251 file that begins with
// "яю" or "юя" has the bytes of a UTF-16 mark and is read as UTF-16; no Russian word begins so. NUL
// bytes (and U+0000 in UTF-16) are ordinary characters. A file that holds only a byte-order mark, of
// either kind, gives one empty entry.
//
// Returns at least one entry. Throws FileError (Kind::List) when the file is missing, unreadable, a
// folder, not a regular file (a pipe or a device, which could block or never end; it is never read),
// empty (no bytes at all) or too large for the memory the program may have. Time grows linearly with
// the size of the file. The whole file is read into one buffer, which becomes the list's own
// (user_files/line_decoding.h); a UTF-16 or Windows-1251 file takes a second buffer for its UTF-8
// text while it is converted.
LineList LoadLineList(const std::string& file_name);

}  // namespace tav
