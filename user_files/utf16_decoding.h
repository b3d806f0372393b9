#pragma once

#include "user_files/line_list.h"

namespace tav {

// Whether the bytes of a list file begin with a UTF-16 byte-order mark: FF FE (little endian, which
// Windows Notepad calls "Unicode") or FE FF (big endian). No UTF-8 file begins so, since neither byte
// occurs in UTF-8; in Windows-1251 they are "яю" and "юя", with which no Russian word begins.
bool IsUtf16(const ListBytes& bytes);

// The text after the byte-order mark of a file for which IsUtf16 holds, as UTF-8: a surrogate pair is
// one character, and a surrogate without its partner, or a last byte that is half a code unit, becomes
// U+FFFD. Time and the new buffer grow linearly with the size of `bytes`.
ListBytes Utf16ToUtf8(const ListBytes& bytes);

}  // namespace tav
