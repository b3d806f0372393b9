#include "run/target_host.h"

#include <arpa/inet.h>
#include <unicode/uidna.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "run/ascii_text.h"

namespace tav {

namespace {

// The authority part less its user information and port.
std::string_view HostPart(std::string_view authority) {
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    return close == std::string_view::npos ? std::string_view() : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The engine decodes percent escapes in a host name before it looks the name up.
std::string Decoded(std::string_view host) {
  std::string decoded;
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (host[i] == '%' && i + 2 < host.size() && HexValue(host[i + 1]) >= 0 && HexValue(host[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(host[i + 1]) * 16 + HexValue(host[i + 2]));
      i += 2;
    } else {
      decoded += host[i];
    }
  }
  return decoded;
}

std::string AsciiLower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The engine maps a host with any non-ASCII character to ASCII by UTS #46 processing as web
// addresses do (non-transitional, so "ß" and "ς" stay; hyphen and DNS length rules not applied):
// case folding, full-width forms, the ideographic full stops as label separators, punycode. ICU is
// the library the engine itself uses for this. An ASCII host maps to its lower case, or fails only
// on a broken "xn--" label. The engine refuses a host that fails the mapping, so no request goes
// anywhere and its key does not matter: it keeps its decoded lower-case spelling.
std::optional<std::string> DomainToAscii(const std::string& host) {
  bool ascii = true;
  for (const char c : host) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return AsciiLower(host);
  UErrorCode error = U_ZERO_ERROR;
  UIDNA* idna =
      uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &error);
  if (U_FAILURE(error)) return std::nullopt;
  std::string ascii_host(host.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t length =
      uidna_nameToASCII_UTF8(idna, host.data(), static_cast<int32_t>(host.size()), ascii_host.data(),
                             static_cast<int32_t>(ascii_host.size()), &info, &error);
  uidna_close(idna);
  constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (U_FAILURE(error) || (info.errors & ~kIgnored) != 0) return std::nullopt;
  ascii_host.resize(static_cast<std::size_t>(length));
  return ascii_host;
}

std::vector<std::string_view> Labels(std::string_view host) {
  std::vector<std::string_view> labels;
  for (std::size_t start = 0;;) {
    const std::size_t dot = host.find('.', start);
    labels.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return labels;
    start = dot + 1;
  }
}

// One part of an IPv4 address as web addresses write it: decimal, hexadecimal after "0x" (nothing
// after it reads as 0) or octal after a leading 0. Values past 2^32 are held at 2^32, which is
// too large for any part.
std::optional<uint64_t> Ipv4Number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  constexpr uint64_t kTooLarge = uint64_t{1} << 32;
  uint64_t value = 0;
  for (const char c : text) {
    const int digit = HexValue(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = std::min(value * radix + static_cast<unsigned>(digit), kTooLarge);
  }
  return value;
}

// Whether the engine reads the host as an IPv4 address: its last label (less a final empty one)
// is a number.
bool EndsInNumber(std::vector<std::string_view> labels) {
  if (labels.back().empty()) {
    if (labels.size() == 1) return false;
    labels.pop_back();
  }
  const std::string_view last = labels.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return Ipv4Number(last).has_value();
}

// The dotted-decimal form of an IPv4 host of one to four parts, the last filling the bytes the
// others leave; nothing when the parts do not make an address (the engine refuses the host).
std::optional<std::string> Ipv4(std::vector<std::string_view> labels) {
  if (labels.back().empty() && labels.size() > 1) labels.pop_back();
  if (labels.size() > 4) return std::nullopt;
  uint64_t address = 0;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const std::optional<uint64_t> number = Ipv4Number(labels[i]);
    if (!number) return std::nullopt;
    if (i + 1 < labels.size()) {
      if (*number > 255) return std::nullopt;
      address |= *number << (8 * (3 - i));
    } else {
      if (*number >= (uint64_t{1} << (8 * (5 - labels.size())))) return std::nullopt;
      address += *number;
    }
  }
  std::string dotted;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!dotted.empty()) dotted += '.';
    dotted += std::to_string((address >> shift) & 0xff);
  }
  return dotted;
}

// An IPv6 literal as the engine writes it: lower-case hexadecimal pieces without leading zeros,
// the first longest run of two or more zero pieces as "::", and an embedded IPv4 address in
// hexadecimal too. An IPv4-mapped address (::ffff:a.b.c.d) is the IPv4 address in dotted decimal:
// the connection goes to that IPv4 server, the one its plain spelling names.
std::optional<std::string> Ipv6(const std::string& literal) {
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET6, literal.substr(1, literal.size() - 2).c_str(), bytes.data()) != 1)
    return std::nullopt;
  constexpr std::array<unsigned char, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), bytes.begin())) {
    return std::to_string(bytes[12]) + "." + std::to_string(bytes[13]) + "." + std::to_string(bytes[14]) +
           "." + std::to_string(bytes[15]);
  }
  std::array<unsigned, 8> pieces{};
  for (std::size_t i = 0; i < 8; ++i) pieces[i] = bytes[2 * i] * 256u + bytes[2 * i + 1];
  std::size_t run_start = 8;
  std::size_t run_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t end = i;
    while (end < 8 && pieces[end] == 0) ++end;
    if (end - i > run_length) {
      run_start = i;
      run_length = end - i;
    }
    i = end == i ? i + 1 : end;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == run_start) {
      text += i == 0 ? "::" : ":";
      i += run_length - 1;
      continue;
    }
    std::string piece;
    for (unsigned value = pieces[i]; piece.empty() || value != 0; value /= 16)
      piece.insert(0, 1, kDigits[value % 16]);
    text += piece;
    if (i != 7) text += ':';
  }
  return text + "]";
}

std::string CanonicalHost(const std::string& decoded) {
  if (decoded.starts_with('[')) return Ipv6(decoded).value_or(AsciiLower(decoded));
  std::string host = DomainToAscii(decoded).value_or(AsciiLower(decoded));
  const std::vector<std::string_view> labels = Labels(host);
  if (EndsInNumber(labels)) {
    // A host that ends in a number but is no address is refused by the engine, as above.
    if (std::optional<std::string> dotted = Ipv4(labels)) return *dotted;
  }
  if (host.ends_with('.')) host.pop_back();
  return host;
}

}  // namespace

std::string TargetHost(std::string_view address) {
  // The browser refuses an address with a control character in it, so no request goes anywhere.
  for (const char c : address) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {};
  }
  // The engine drops the blanks before and after an address.
  while (!address.empty() && address.front() == ' ') address.remove_prefix(1);
  while (!address.empty() && address.back() == ' ') address.remove_suffix(1);
  std::size_t scheme_end = 0;
  if (StartsWithNoCase(address, "http://")) {
    scheme_end = 7;
  } else if (StartsWithNoCase(address, "https://")) {
    scheme_end = 8;
  } else {
    return {};
  }
  // A backslash ends the authority too: the engine reads it as a slash in web addresses.
  const std::string_view rest = address.substr(scheme_end);
  const std::string decoded = Decoded(HostPart(rest.substr(0, rest.find_first_of("/?#\\"))));
  if (decoded.empty()) return {};
  return CanonicalHost(decoded);
}

}  // namespace tav
