#include "user_files/line_decoding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "user_files/utf16_decoding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Eight bytes at a time while they are ASCII, which they mostly are in a list; each other byte
// through the table, copied as three bytes of which the next character overwrites those it does not
// use. The size is counted first so that the text is allocated once.
ListBytes Windows1251ToUtf8(const ListBytes& in) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(in.data());
  const unsigned char* const end = begin + in.size();
  std::size_t size = in.size();
  for (const unsigned char* p = begin; p != end;) {
    if (end - p >= 8 && (LoadWord(p) & kHighBits) == 0) {
      p += 8;
      continue;
    }
    size += kCp1251ToUtf8[*p++].size - 1u;
  }
  ListBytes out;
  out.resize(size + 2);  // room for the last character's unused bytes
  char* o = out.data();
  for (const unsigned char* p = begin; p != end;) {
    if (end - p >= 8) {
      const std::uint64_t word = LoadWord(p);
      if ((word & kHighBits) == 0) {
        std::memcpy(o, &word, sizeof word);
        p += 8;
        o += 8;
        continue;
      }
    }
    const Utf8Char& c = kCp1251ToUtf8[*p++];
    std::memcpy(o, c.bytes.data(), c.bytes.size());
    o += c.size;
  }
  out.resize(size);
  return out;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the well-formed sequence that the lead byte at `p` (not ASCII) begins, or 0 when the
// bytes up to `end` hold none: no overlong forms, no surrogates, nothing above U+10FFFF, no sequence
// cut short.
std::size_t SequenceLength(const unsigned char* p, const unsigned char* end) {
  const unsigned char b = *p;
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
    return 0;  // a continuation byte without a lead, C0, C1 or F5 to FF
  }
  if (static_cast<std::size_t>(end - p) < length) return 0;
  if (p[1] < second_min || p[1] > second_max) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(p[i])) return 0;
  }
  return length;
}

// How many bytes at the start of `text` are well-formed UTF-8 as Unicode defines it.
std::size_t Utf8Prefix(std::string_view text) {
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
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const std::size_t length = SequenceLength(p, end);
    if (length == 0) break;
    p += length;
  }
  return static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(text.data()));
}

bool IsValidUtf8(std::string_view text) { return Utf8Prefix(text) == text.size(); }

// The 1-based number of the line that holds the byte at `offset`: a CR, a LF or a CR LF ends a line.
std::size_t LineAt(const ListBytes& bytes, std::size_t offset) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) ++line;
  }
  return line;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool StartsWithByteOrderMark(const ListBytes& bytes) {
  return bytes.size() >= kByteOrderMark.size() &&
         std::string_view(bytes.data(), kByteOrderMark.size()) == kByteOrderMark;
}

// Every entry is followed by its line end; a last line without one, and a text without any bytes (a
// UTF-16 file that holds only its byte-order mark), is given a lone CR.
void EndLastLine(ListBytes& bytes) {
  if (bytes.empty() || (bytes.back() != '\r' && bytes.back() != '\n')) bytes.push_back('\r');
}

// Calls `line_end(i)` for each CR and each LF, at offset i, in order, and returns whether every byte is
// ASCII.
#if defined(__SSE2__)
// Sixty-four bytes a turn: a mask of the CRs and LFs among them, whose bits are taken lowest first, while the
// high bits of all bytes are gathered for the end. On a 50 MB list of short prefixes this runs at
// about the speed at which the memory delivers the bytes; memchr once per line and a pass of its own
// for the high bits took twice as long.
template <typename LineEnd>
bool ScanLineEnds(const char* data, std::size_t size, LineEnd&& line_end) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const auto crs = [&cr, &lf](__m128i bytes) {
    const __m128i either = _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf));
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(either)));
  };
  __m128i high = _mm_setzero_si128();
  std::size_t i = 0;
  for (; size - i >= 64; i += 64) {
    const auto* block = reinterpret_cast<const __m128i*>(data + i);
    const __m128i a = _mm_loadu_si128(block);
    const __m128i b = _mm_loadu_si128(block + 1);
    const __m128i c = _mm_loadu_si128(block + 2);
    const __m128i d = _mm_loadu_si128(block + 3);
    high = _mm_or_si128(high, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
    std::uint64_t ends = crs(a) | crs(b) << 16 | crs(c) << 32 | crs(d) << 48;
    while (ends != 0) {
      line_end(i + static_cast<std::size_t>(std::countr_zero(ends)));
      ends &= ends - 1;
    }
  }
  unsigned rest_high = static_cast<unsigned>(_mm_movemask_epi8(high));
  for (; i < size; ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    rest_high |= b & 0x80u;
    if (b == '\r' || b == '\n') line_end(i);
  }
  return rest_high == 0;
}
#else
template <typename LineEnd>
bool ScanLineEnds(const char* data, std::size_t size, LineEnd&& line_end) {
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\r' || data[i] == '\n') line_end(i);
  }
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  std::uint64_t bits = 0;
  std::size_t i = 0;
  for (; i + sizeof bits <= size; i += sizeof bits) bits |= LoadWord(p + i);
  for (; i < size; ++i) bits |= p[i];
  return (bits & kHighBits) == 0;
}
#endif

// Sizes the starts from the line ends in the first 64 KiB, with an eighth to spare: the CRs or the
// LFs, whichever are more, which counts a CR LF once. Capacity that is
// never filled is never touched and takes no memory; it is capped at one entry per byte all the same.
void ReserveStarts(LineList::Starts& starts, const ListBytes& bytes) {
  const std::size_t sample = std::min<std::size_t>(bytes.size(), std::size_t{64} * 1024);
  const auto sample_end = bytes.begin() + static_cast<std::ptrdiff_t>(sample);
  const auto crs = static_cast<std::size_t>(std::count(bytes.begin(), sample_end, '\r'));
  const auto lfs = static_cast<std::size_t>(std::count(bytes.begin(), sample_end, '\n'));
  const std::size_t in_sample = std::max(crs, lfs);
  const double estimate = static_cast<double>(in_sample + 1) / static_cast<double>(sample) *
                          static_cast<double>(bytes.size()) * 1.125;
  const auto wanted = static_cast<std::size_t>(std::min(estimate, static_cast<double>(bytes.size())));
  try {
    starts.reserve(wanted + 2);
  } catch (const std::bad_alloc&) {  // the estimate only saves copies; the starts grow as they fill
  } catch (const std::length_error&) {
  }
}

// The starts of the entries of `bytes`, which end in a line end, the first starting at `first`.
// With `check_utf8` the bytes are split in pieces, and at the first piece that is not all ASCII the
// bytes from there to the end are checked, once, before any more of them is split, so that a file that
// is not UTF-8 costs no split beyond that piece; all before it was ASCII and is UTF-8, and so is a
// byte-order mark. Returns false, with the starts unfinished, for bytes that are not UTF-8.
bool Split(const ListBytes& bytes, std::size_t first, bool check_utf8, LineList::Starts& starts) {
  constexpr std::size_t kPiece = std::size_t{64} * 1024;
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  starts.push_back(first);
  for (std::size_t at = first; at < size;) {
    const std::size_t piece = check_utf8 ? std::min(kPiece, size - at) : size - at;
    // A CR LF is one line end: its CR ends the line, and its LF is passed over. A CR is never part of
    // an entry, so the byte before a LF tells which it is, also across pieces.
    const bool ascii = ScanLineEnds(data + at, piece, [&](std::size_t offset) {
      const std::size_t i = at + offset;
      if (data[i] == '\n' && i > 0 && data[i - 1] == '\r') return;
      std::size_t next = i + 1;
      if (data[i] == '\r' && next < size && data[next] == '\n') ++next;
      starts.push_back(next);
    });
    if (check_utf8 && !ascii) {
      if (!IsValidUtf8({data + at, size - at})) return false;
      check_utf8 = false;
    }
    at += piece;
  }
  return true;
}

}  // namespace

LineList DecodeListBytes(ListBytes bytes) {
  if (bytes.empty()) return LineList();
  LineList::Starts starts;
  if (IsUtf16(bytes)) {
    ListBytes text = Utf16ToUtf8(bytes);
    bytes = ListBytes();
    EndLastLine(text);
    ReserveStarts(starts, text);
    Split(text, 0, false, starts);
    return LineList(std::move(text), std::move(starts));
  }
  EndLastLine(bytes);
  ReserveStarts(starts, bytes);
  const std::size_t first = StartsWithByteOrderMark(bytes) ? kByteOrderMark.size() : 0;
  if (Split(bytes, first, true, starts)) return LineList(std::move(bytes), std::move(starts));
  const std::size_t line = LineAt(bytes, Utf8Prefix({bytes.data(), bytes.size()}));
  ListBytes text = Windows1251ToUtf8(bytes);
  bytes = ListBytes();
  starts.clear();
  Split(text, 0, false, starts);
  LineList list(std::move(text), std::move(starts));
  list.first_line_not_utf8_ = line;
  return list;
}

LineList DecodeLineList(std::string_view bytes) {
  LineDecoder decoder(bytes.size());
  decoder.Feed(bytes);
  return decoder.Finish();
}

// Room for the expected bytes and the line end that a last line may need. The size is only an
// estimate: a reservation that cannot be had leaves the buffer to grow as it fills instead.
LineDecoder::LineDecoder(std::size_t expected_size) {
  try {
    bytes_.reserve(expected_size + 1);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

void LineDecoder::Feed(std::string_view bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

LineList LineDecoder::Finish() { return DecodeListBytes(std::move(bytes_)); }

}  // namespace tav
