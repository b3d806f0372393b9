#include "pages/line_decoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace tav {

namespace {

// Windows-1251 code points of the bytes 0x80 to 0xFF, from the published code chart. 0x98 has no
// character in this code page; it reads as U+FFFD REPLACEMENT CHARACTER so that the user sees that
// something in the file could not be read instead of an invisible control character.
constexpr std::array<char16_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 0xC0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 0xC8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 0xD0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 0xD8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // 0xE0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // 0xE8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // 0xF0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // 0xF8
};

// One character of the code page written as UTF-8: at most three bytes, since every code point of
// the chart lies below U+10000.
struct Utf8Char {
  std::array<char, 3> bytes{};
  std::uint8_t size = 0;
};

constexpr Utf8Char EncodeUtf8(char32_t c) {
  Utf8Char out;
  if (c < 0x80) {
    out.bytes = {static_cast<char>(c), 0, 0};
    out.size = 1;
  } else if (c < 0x800) {
    out.bytes = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0};
    out.size = 2;
  } else {
    out.bytes = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (c & 0x3F))};
    out.size = 3;
  }
  return out;
}

constexpr std::array<Utf8Char, 256> MakeCp1251Table() {
  std::array<Utf8Char, 256> table{};
  for (char32_t b = 0; b < 0x80; ++b) table[b] = EncodeUtf8(b);
  for (std::size_t i = 0; i < kCp1251High.size(); ++i) table[0x80 + i] = EncodeUtf8(kCp1251High[i]);
  return table;
}

constexpr std::array<Utf8Char, 256> kCp1251ToUtf8 = MakeCp1251Table();

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

std::uint64_t LoadWord(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// No byte of `text` has its high bit set. One pass without branches, so that a piece of a list
// costs little more than reading it.
bool IsAscii(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::uint64_t bits = 0;
  std::size_t i = 0;
  for (; i + sizeof bits <= size; i += sizeof bits) bits |= LoadWord(p + i);
  for (; i < size; ++i) bits |= p[i];
  return (bits & kHighBits) == 0;
}

// Each byte through the table, ASCII bytes as they are. The size is counted first so that the entry
// is allocated exactly once.
std::string Cp1251ToUtf8(std::string_view line) {
  std::size_t size = line.size();
  for (unsigned char b : line) size += kCp1251ToUtf8[b].size - 1u;
  std::string out(size, '\0');
  char* p = out.data();
  for (unsigned char b : line) {
    if (b < 0x80) {
      *p++ = static_cast<char>(b);
      continue;
    }
    const Utf8Char& c = kCp1251ToUtf8[b];
    std::memcpy(p, c.bytes.data(), c.size);
    p += c.size;
  }
  return out;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing above U+10FFFF,
// no sequence cut short.
bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  while (p < end) {
    // Lists are mostly ASCII: step over eight such bytes at a time.
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    std::size_t length;
    unsigned char second_min = 0x80;
    unsigned char second_max = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) second_min = 0xA0;  // overlong below U+0800
      if (b == 0xED) second_max = 0x9F;  // surrogates U+D800 to U+DFFF
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) second_min = 0x90;  // overlong below U+10000
      if (b == 0xF4) second_max = 0x8F;  // above U+10FFFF
    } else {
      return false;  // a continuation byte without a lead, C0, C1 or F5 to FF
    }
    if (static_cast<std::size_t>(end - p) < length) return false;
    if (p[1] < second_min || p[1] > second_max) return false;
    for (std::size_t i = 2; i < length; ++i) {
      if (!IsContinuation(p[i])) return false;
    }
    p += length;
  }
  return true;
}

std::size_t CountCarriageReturns(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The buffer of an open line is kept for the next one unless it has grown to this size.
constexpr std::size_t kKeptBuffer = 1 << 20;

// Sizes are only estimates here: a reservation that cannot be had leaves the container to grow as
// it fills instead.
template <typename Container>
void TryReserve(Container& container, std::size_t size) {
  try {
    container.reserve(size);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

}  // namespace

void LineDecoder::Feed(std::string_view bytes) {
  if (bytes.empty()) return;
  if (fed_ == 0) ReserveEntries(bytes);
  const std::size_t fed_after = fed_ + bytes.size();
  const bool ascii = utf8_ && IsAscii(bytes);
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  if (after_carriage_return_ && *p == '\n') ++p;
  after_carriage_return_ = false;
  while (p != end) {
    const auto* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
    if (cr == nullptr) {
      AppendToOpenLine({p, static_cast<std::size_t>(end - p)}, fed_after);
      break;
    }
    if (open_line_.empty()) {
      EndLine({p, static_cast<std::size_t>(cr - p)}, ascii);
    } else {
      open_line_.append(p, cr);
      EndOpenLine();
    }
    p = cr + 1;
    if (p == end) {
      after_carriage_return_ = true;
    } else if (*p == '\n') {
      ++p;
    }
  }
  fed_ = fed_after;
}

LineList LineDecoder::Finish() {
  if (!open_line_.empty()) EndOpenLine();
  if (utf8_ && !entries_.empty() && entries_.front().starts_with(kByteOrderMark)) {
    entries_.front().erase(0, kByteOrderMark.size());
  }
  return std::move(entries_);
}

// Sizes the list from the line ends in the first piece and the expected size of the file, with an
// eighth to spare. Capacity that is never filled is never touched and takes no memory; it is capped
// at one entry per eight bytes all the same, so that a first piece of short lines followed by long
// ones cannot ask for an absurd amount of address space.
void LineDecoder::ReserveEntries(std::string_view first_piece) {
  const std::size_t in_piece = CountCarriageReturns(first_piece) + 1;
  std::size_t wanted = in_piece;
  if (expected_size_ > first_piece.size()) {
    const double per_byte = static_cast<double>(in_piece) / static_cast<double>(first_piece.size());
    const double estimate = per_byte * static_cast<double>(expected_size_) * 1.125;
    wanted = static_cast<std::size_t>(std::min(estimate, static_cast<double>(expected_size_ / 8 + 1)));
  }
  TryReserve(entries_, std::max(wanted, in_piece));
}

// A line that goes on past the end of a piece. Once it has filled a whole piece, its buffer is grown
// straight to the rest of the expected file rather than doubled, so that a single long line is
// copied once.
void LineDecoder::AppendToOpenLine(std::string_view piece, std::size_t fed_after_piece) {
  const std::size_t needed = open_line_.size() + piece.size();
  if (!open_line_.empty() && needed > open_line_.capacity() && expected_size_ > fed_after_piece) {
    TryReserve(open_line_, needed + (expected_size_ - fed_after_piece));
  }
  open_line_.append(piece);
}

// `known_ascii`: the line lies in a piece that is all ASCII, which is well-formed UTF-8 as it is.
void LineDecoder::EndLine(std::string_view line, bool known_ascii) {
  if (utf8_) {
    if (known_ascii || IsValidUtf8(line)) {
      entries_.emplace_back(line);
      return;
    }
    SwitchToWindows1251();
  }
  entries_.push_back(Cp1251ToUtf8(line));
}

// An open line whose buffer has little room to spare, as that of a long line sized from the file
// has, becomes its entry as it is; any other is copied into an entry of its own size.
void LineDecoder::EndOpenLine() {
  const bool snug = open_line_.capacity() - open_line_.size() <= open_line_.size() / 8;
  if (utf8_ && snug && IsValidUtf8(open_line_)) {
    entries_.push_back(std::move(open_line_));
    open_line_ = std::string();
    return;
  }
  EndLine(open_line_, false);
  if (open_line_.capacity() >= kKeptBuffer) {
    open_line_ = std::string();
  } else {
    open_line_.clear();
  }
}

// The entries so far were kept as their bytes; the first entry still holds a byte-order mark, if
// the file began with one, since only a UTF-8 file drops it.
void LineDecoder::SwitchToWindows1251() {
  utf8_ = false;
  for (std::string& entry : entries_) entry = Cp1251ToUtf8(entry);
}

LineList DecodeLineList(std::string_view bytes) {
  LineDecoder decoder(bytes.size());
  decoder.Feed(bytes);
  return decoder.Finish();
}

}  // namespace tav
