#include "run/target_host.h"

#include <cctype>
#include <cstddef>

namespace tav {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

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

}  // namespace

std::string TargetHost(std::string_view address) {
  // The browser refuses an address with a control character in it, so no request goes anywhere.
  for (const char c : address) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {};
  }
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
  std::string lower = Decoded(HostPart(rest.substr(0, rest.find_first_of("/?#\\"))));
  if (lower.ends_with('.')) lower.pop_back();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace tav
