#include "options/proxy_address.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace tav {

namespace {

constexpr std::array<std::string_view, 6> kSchemes = {"http",   "https",   "socks5",
                                                      "socks4", "socks4a", "socks"};

// Compares ASCII ranges, so the result does not depend on the locale and a byte of a UTF-8
// sequence is refused.
bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Requires IsHexDigit(c). Setting bit 0x20 turns an upper-case letter into lower case, so 'F'
  // and 'f' both give 15.
  return (c | 0x20) - 'a' + 10;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// RFC 3986's unreserved and sub-delims characters, which a user or password may hold as they are.
bool IsUserInfoCharacter(char c) {
  // ':' and '@' are not in the set, so inside a user or password they must be written as %3A and
  // %40.
  return IsAlnum(c) || std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

// The percent-decoded text, or nothing when a character is not allowed or a '%' is not followed by
// two hexadecimal digits.
std::optional<std::string> DecodedUserInfo(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Both digits must lie inside the text: "%4" at the end is refused, while "%41" gives 4 * 16
      // + 1 = 65, the letter A.
      if (i + 2 >= text.size() || !IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) return std::nullopt;
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      // Skips the two digits; the loop's own step passes the '%'.
      i += 2;
    } else if (IsUserInfoCharacter(text[i])) {
      decoded += text[i];
    } else {
      return std::nullopt;
    }
  }
  return decoded;
}

bool IsHostName(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(),
                                      [](char c) { return IsAlnum(c) || c == '-' || c == '.' || c == '_'; });
}

bool IsBracketedIpv6(std::string_view host) {
  // The shortest form that passes is "[::]", four characters.
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  const std::string_view inner = host.substr(1, host.size() - 2);
  return inner.find(':') != std::string_view::npos && std::all_of(inner.begin(), inner.end(), [](char c) {
           return IsHexDigit(c) || c == ':' || c == '.';
         });
}

std::optional<int> Port(std::string_view text) {
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Refusing 0 keeps that value free to mean "no port" in ProxyAddress.
  if (text.empty() || text.front() == '+' || text.front() == '-' || error != std::errc() ||
      end != text.data() + text.size() || port < 1 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

}  // namespace

std::string ProxyAddress::WithoutCredentials() const {
  std::string address = scheme + "://" + host;
  if (port != 0) {
    address += ':';
    address += std::to_string(port);
  }
  return address;
}

std::variant<ProxyAddress, std::string> ParseProxyAddress(std::string_view text) {
  const std::size_t separator = text.find("://");
  if (separator == std::string_view::npos) return std::string("it has no scheme (such as http://)");
  ProxyAddress proxy;
  proxy.scheme = Lower(text.substr(0, separator));
  if (std::find(kSchemes.begin(), kSchemes.end(), proxy.scheme) == kSchemes.end()) {
    return std::string("its scheme is none of http, https, socks5, socks4, socks4a and socks");
  }
  std::string_view authority = text.substr(separator + 3);
  if (authority.ends_with('/')) authority.remove_suffix(1);
  if (authority.find_first_of("/?#") != std::string_view::npos) {
    return std::string("it holds more than a host and a port");
  }
  // The last '@' ends the credentials; an earlier unencoded one stays in the user or password,
  // where decoding refuses it.
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view user_info = authority.substr(0, at);
    const std::size_t colon = user_info.find(':');
    // Without a colon the count is npos, which takes the whole text as the user and leaves the
    // password empty. Splitting comes before decoding, so an encoded %3A does not act as the
    // separator.
    const std::optional<std::string> user = DecodedUserInfo(user_info.substr(0, colon));
    const std::optional<std::string> password = colon == std::string_view::npos
                                                    ? std::optional<std::string>("")
                                                    : DecodedUserInfo(user_info.substr(colon + 1));
    if (!user || !password) {
      return std::string("its user or password holds a character that must be percent-encoded");
    }
    if (user->empty()) return std::string("its user name is empty");
    proxy.user = *user;
    proxy.password = *password;
    proxy.has_credentials = true;
    authority.remove_prefix(at + 1);
  }
  // The port follows the last ':' that is not inside an IPv6 address's brackets.
  const std::size_t bracket = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  std::string_view host = authority;
  // In [::1]:3128 the colon at 5 lies after the bracket at 4 and starts the port; in [::1] the
  // last colon is at 3, so no port is read.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    const std::optional<int> port = Port(authority.substr(colon + 1));
    if (!port) return std::string("its port is not a number from 1 to 65535");
    proxy.port = *port;
  }
  if (host.empty()) return std::string("it has no host");
  if (!IsHostName(host) && !IsBracketedIpv6(host))
    return std::string("its host is not a host name or address");
  proxy.host = std::string(host);
  // The engine takes an address without a port for port 0, where nothing ever answers.
  if (proxy.port == 0) return std::string("it has no port (such as :3128 after the host)");
  return proxy;
}

std::optional<std::string_view> FindProxyPassword(std::string_view text) {
  const std::size_t separator = text.find("://");
  const std::size_t start = separator == std::string_view::npos ? 0 : separator + 3;
  const std::size_t colon = text.find_first_of(":@/?#", start);
  // An '@', '/', '?' or '#' before any colon means that no password follows the user name.
  if (colon == std::string_view::npos || text[colon] != ':') return std::nullopt;
  const std::size_t first_at = text.find('@', colon);
  if (first_at == std::string_view::npos) return std::nullopt;
  const std::size_t authority_end = text.find_first_of("/?#", first_at);
  // Taking the last '@' before the path keeps an unencoded '@' inside the password: u:p@q@host
  // gives p@q.
  const std::size_t at = text.substr(0, authority_end).rfind('@');
  // The result is a view into text, valid only as long as that text; it may be empty, as for
  // u:@host.
  return text.substr(colon + 1, at - colon - 1);
}

std::string MaskedProxyAddress(std::string_view text) {
  const std::optional<std::string_view> password = FindProxyPassword(text);
  if (!password) return std::string(text);
  const std::size_t begin = static_cast<std::size_t>(password->data() - text.data());
  return std::string(text.substr(0, begin)) + "***" + std::string(text.substr(begin + password->size()));
}

}  // namespace tav
