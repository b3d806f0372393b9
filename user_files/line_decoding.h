#pragma once

#include <cstddef>
#include <string_view>

#include "user_files/line_list.h"

namespace tav {

// Turns the bytes of a list file into its entries, by the rules that LoadLineList describes, and
// keeps `bytes` as the list's buffer. A file that is valid UTF-8, and does not begin with a UTF-16
// byte-order mark, is split where it lies; any other is converted to UTF-8 into a buffer of its own,
// which then takes the place of `bytes`. No bytes give no
// entries, any other bytes at least one.
LineList DecodeListBytes(ListBytes bytes);

// All of `bytes`, copied into a buffer of the list's own and decoded.
LineList DecodeLineList(std::string_view bytes);

// The bytes of a list file that arrive in pieces, cut anywhere (between a CR and its LF, inside a
// UTF-8 sequence or a UTF-16 code unit, inside a byte-order mark). Whether a file is UTF-8 is known
// only at its end, so the pieces are gathered and decoded at once by Finish(); the entries are those
// of all the bytes at once.
class LineDecoder {
 public:
  // `expected_size` is the size that the file is believed to have, 0 if unknown. It only sizes the
  // buffer; a wrong value costs time or memory, never an entry.
  explicit LineDecoder(std::size_t expected_size = 0);

  void Feed(std::string_view bytes);

  // The entries of all the bytes fed: none if there were no bytes at all, else at least one. Call it
  // once; the decoder is spent afterwards.
  LineList Finish();

 private:
  ListBytes bytes_;
};

}  // namespace tav
