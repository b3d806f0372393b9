// libFuzzer target for the decoding of list files: DecodeLineList on the input at once, and the same
// bytes through LineDecoder in pieces of varying sizes; and a list built from texts cut out of the
// input. Besides crashes and sanitizer reports, any input whose entries break one of the properties
// below is a finding.
//
// The entries are checked against a plain byte-by-byte reading of the rules that LoadLineList states,
// with its own UTF-8 check, iconv's Windows-1251 table and its own UTF-16 reading, so that the two have
// to agree.

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "user_files/line_decoding.h"

namespace {

using tav::LineList;

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "line_list_fuzzer: %s\n", what);
  std::abort();
}

void Check(bool holds, const char* what) {
  if (!holds) Finding(what);
}

// Well-formed UTF-8 by decoding each code point and checking its range.
bool IsWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    char32_t c;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      c = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Windows-1251 through iconv, whose table leaves 0x98 undefined; the list reader shows it as U+FFFD.
std::string Windows1251ToUtf8(std::string_view line) {
  static const iconv_t converter = iconv_open("UTF-8", "CP1251");
  if (converter == reinterpret_cast<iconv_t>(-1)) Finding("iconv has no CP1251");
  std::string out;
  for (char byte : line) {
    if (byte == '\x98') {
      out += "\uFFFD";
      continue;
    }
    char in_byte = byte;
    char* in = &in_byte;
    std::size_t in_left = 1;
    char encoded[4];
    char* next = encoded;
    std::size_t out_left = sizeof encoded;
    if (iconv(converter, &in, &in_left, &next, &out_left) == static_cast<std::size_t>(-1)) {
      Finding("iconv cannot convert a Windows-1251 byte");
    }
    out.append(encoded, next);
  }
  return out;
}

bool StartsWithUtf16Mark(std::string_view bytes) {
  return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return;
  }
  const int length = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  out += static_cast<char>(kLead[length] | (c >> (6 * (length - 1))));
  for (int k = length - 2; k >= 0; --k) out += static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F));
}

// The text after a UTF-16 byte-order mark as UTF-8, read unit by unit into a list first: a high
// surrogate followed by a low one is one character; any other surrogate, and a last odd byte, is U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes) {
  const bool big = bytes[0] == '\xFE';
  std::vector<char32_t> units;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(big ? first * 256u + second : second * 256u + first);
  }
  const auto is_high = [](char32_t u) { return u >= 0xD800 && u < 0xDC00; };
  const auto is_low = [](char32_t u) { return u >= 0xDC00 && u < 0xE000; };
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (is_high(units[i]) && i + 1 < units.size() && is_low(units[i + 1])) {
      AppendUtf8(out, 0x10000 + (units[i] - 0xD800) * 0x400 + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, is_high(units[i]) || is_low(units[i]) ? 0xFFFD : units[i]);
    }
  }
  if (bytes.size() % 2 != 0) AppendUtf8(out, 0xFFFD);
  return out;
}

// The text whose lines the file holds: a UTF-16 file's converted to UTF-8, any other file's bytes.
std::string LinesText(std::string_view bytes) {
  return StartsWithUtf16Mark(bytes) ? Utf16ToUtf8(bytes) : std::string(bytes);
}

// The rules read one byte at a time: a file that begins with a UTF-16 byte-order mark is UTF-16, and
// its lines are those of its text; a CR, a LF, or a CR and the LF after it, ends a line; a line end
// that is the last thing in the file starts no entry, and a UTF-16 file without text has one empty
// entry; a UTF-8 file drops a byte-order mark at its start; any other file is Windows-1251.
std::vector<std::string> ExpectedEntries(std::string_view file) {
  const bool utf16 = StartsWithUtf16Mark(file);
  const std::string text = LinesText(file);
  const std::string_view bytes = text;
  if (utf16 && bytes.empty()) return {""};
  std::vector<std::string> lines;
  std::string line;
  bool line_open = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') {
      line += bytes[i];
      line_open = true;
      continue;
    }
    lines.push_back(line);
    line.clear();
    line_open = false;
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  if (line_open) lines.push_back(line);

  if (utf16) return lines;
  if (IsWellFormedUtf8(bytes)) {
    if (!lines.empty() && lines.front().starts_with("\xEF\xBB\xBF")) lines.front().erase(0, 3);
  } else {
    for (std::string& entry : lines) entry = Windows1251ToUtf8(entry);
  }
  return lines;
}

// CRs, and LFs that follow no CR.
std::size_t LineEnds(std::string_view bytes) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    count += bytes[i] == '\r' || (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'));
  }
  return count;
}

bool EndsInLineEnd(std::string_view bytes) { return bytes.ends_with('\r') || bytes.ends_with('\n'); }

bool IsAsciiWithoutLineEnd(std::string_view bytes) {
  for (char byte : bytes) {
    if (static_cast<unsigned char>(byte) >= 0x80 || byte == '\r' || byte == '\n') return false;
  }
  return true;
}

// The bytes through a LineDecoder in pieces of 1 to 17 bytes, the sizes taken from the input itself
// so that the fuzzer steers where the cuts fall.
LineList DecodeInPieces(std::string_view bytes) {
  tav::LineDecoder decoder(bytes.size());
  std::size_t at = 0;
  for (std::size_t k = 0; at < bytes.size(); ++k) {
    const std::size_t size = 1 + static_cast<unsigned char>(bytes[k % bytes.size()]) % 17;
    decoder.Feed(bytes.substr(at, size));
    at += size;
  }
  return decoder.Finish();
}

// The input cut at its NUL bytes: texts that may hold CRs and LFs anywhere, for a list built from
// texts rather than read from a file.
std::vector<std::string> TextsBetweenNuls(std::string_view bytes) {
  std::vector<std::string> texts(1);
  for (char byte : bytes) {
    if (byte == '\0') {
      texts.emplace_back();
    } else {
      texts.back() += byte;
    }
  }
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const LineList entries = tav::DecodeLineList(bytes);

  Check(entries.empty() == bytes.empty(), "no entries for a file with bytes, or entries for none");
  if (!bytes.empty()) {
    const std::string text = LinesText(bytes);
    Check(entries.size() == LineEnds(text) + (EndsInLineEnd(text) ? 0 : 1),
          "the entries are not one per line end, plus one for a last line without one");
  }
  for (const std::string_view entry : entries) {
    Check(IsWellFormedUtf8(entry), "an entry is not well-formed UTF-8");
    Check(entry.find('\r') == std::string_view::npos, "an entry holds a CR");
    Check(entry.find('\n') == std::string_view::npos, "an entry holds a LF");
  }
  if (!bytes.empty() && IsAsciiWithoutLineEnd(bytes)) {
    Check(entries.size() == 1 && entries.front() == bytes,
          "ASCII without a CR or a LF is not one entry equal to it");
  }
  Check(entries == ExpectedEntries(bytes), "the entries differ from the rules read byte by byte");
  Check(DecodeInPieces(bytes) == entries, "the entries differ when the bytes come in pieces");
  const std::vector<std::string> texts = TextsBetweenNuls(bytes);
  Check(LineList(texts).ToStrings() == texts, "a list built from texts does not give them back");
  return 0;
}
