#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pages/line_list.h"

namespace tav {

// Turns the bytes of a list file into its entries, by the rules that LoadLineList describes. The bytes
// may arrive in pieces cut anywhere (between a CR and its LF, inside a UTF-8 sequence, inside a
// byte-order mark); the entries are the same as for all the bytes at once.
//
// Whether a file is UTF-8 is known only at its end. Until a line turns out not to be well-formed
// UTF-8, every entry is kept as its bytes; at the first such line the entries so far are converted
// from Windows-1251 and every later line is converted as it ends. A line that is still open when a
// piece ends waits in a buffer of its own; only such lines are copied twice.
class LineDecoder {
 public:
  // `expected_size` is the size that the file is believed to have, 0 if unknown. It only sizes the
  // list and the buffer of a line longer than a piece; a wrong value costs time or memory, never an
  // entry.
  explicit LineDecoder(std::size_t expected_size = 0) : expected_size_(expected_size) {}

  void Feed(std::string_view bytes);

  // The entries of all the bytes fed: none if there were no bytes at all, else at least one. Call it
  // once; the decoder is spent afterwards.
  LineList Finish();

 private:
  void ReserveEntries(std::string_view first_piece);
  void AppendToOpenLine(std::string_view piece, std::size_t fed_after_piece);
  void EndLine(std::string_view line, bool known_ascii);
  void EndOpenLine();
  void SwitchToWindows1251();

  LineList entries_;
  std::string open_line_;  // the bytes of a line begun in an earlier piece
  std::size_t expected_size_;
  std::size_t fed_ = 0;
  bool after_carriage_return_ = false;  // the last byte fed was a CR: a leading LF belongs to it
  bool utf8_ = true;                    // every line so far is well-formed UTF-8
};

// All of `bytes` through one LineDecoder: no entries for no bytes, else at least one.
LineList DecodeLineList(std::string_view bytes);

}  // namespace tav
