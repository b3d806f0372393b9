#include "user_files/utf16_decoding.h"

#include <cstddef>

namespace tav {

namespace {

// The two orders of the bytes of a UTF-16 code unit, told by the byte-order mark U+FEFF at the
// start of the file: FF FE for little endian, FE FF for big endian.
enum class Utf16Order { None, LittleEndian, BigEndian };

Utf16Order Utf16OrderOf(const ListBytes& bytes) {
  if (bytes.size() < 2) return Utf16Order::None;
  const auto first = static_cast<unsigned char>(bytes[0]);
  const auto second = static_cast<unsigned char>(bytes[1]);
  if (first == 0xFF && second == 0xFE) return Utf16Order::LittleEndian;
  if (first == 0xFE && second == 0xFF) return Utf16Order::BigEndian;
  return Utf16Order::None;
}

// Calls `put(c)` for each code point of the UTF-16 text after the byte-order mark: a surrogate pair
// is one code point, and a surrogate without its partner, or a last byte that is half a unit, is
// U+FFFD, so that the text is always well-formed.
template <typename Put>
void DecodeUtf16(const ListBytes& bytes, Utf16Order order, Put&& put) {
  const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t high = order == Utf16Order::BigEndian ? 0 : 1;
  const auto unit = [data, high](std::size_t at) -> char32_t {
    return static_cast<char32_t>(data[at + high] << 8 | data[at + (1 - high)]);
  };
  const std::size_t size = bytes.size();
  std::size_t at = 2;
  for (; size - at >= 2; at += 2) {
    const char32_t c = unit(at);
    if (c < 0xD800 || c > 0xDFFF) {
      put(c);
    } else if (c <= 0xDBFF && size - at >= 4 && unit(at + 2) >= 0xDC00 && unit(at + 2) <= 0xDFFF) {
      put(0x10000 + ((c - 0xD800) << 10) + (unit(at + 2) - 0xDC00));
      at += 2;
    } else {
      put(0xFFFD);
    }
  }
  if (at < size) put(0xFFFD);
}

std::size_t Utf8Size(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

bool IsUtf16(const ListBytes& bytes) { return Utf16OrderOf(bytes) != Utf16Order::None; }

// The size is counted first so that the text is allocated once, with a byte to spare for the line end
// that a last line may need.
ListBytes Utf16ToUtf8(const ListBytes& in) {
  const Utf16Order order = Utf16OrderOf(in);
  std::size_t size = 0;
  DecodeUtf16(in, order, [&size](char32_t c) { size += Utf8Size(c); });
  ListBytes out;
  out.reserve(size + 1);
  DecodeUtf16(in, order, [&out](char32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  });
  return out;
}

}  // namespace tav
