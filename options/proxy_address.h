#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tav {

// A proxy as --proxy gives it: scheme://[user[:password]@]host[:port][/]
//   scheme    http, https, socks5, socks4, socks4a or socks, in any case (kept in lower case)
//   host      a name of letters, digits, '-', '.' and '_', or an IPv6 address in brackets
//   port      1 to 65535, never left out
//   user and password  percent-encoded where they hold a character outside RFC 3986's unreserved and
//             sub-delims (an '@', ':' or '/' of a password is written %40, %3A, %2F)
// Nothing may follow the host and port but one '/'.
struct ProxyAddress {
  std::string scheme;
  std::string host;  // brackets of an IPv6 address included
  int port = 0;
  std::string user;      // percent-decoded
  std::string password;  // percent-decoded
  bool has_credentials = false;

  // The address without user and password, for the network settings: scheme://host:port
  std::string WithoutCredentials() const;
};

// The proxy of `text`, or why it is none: one phrase such as "its port is not a number from 1 to 65535",
// which never repeats the password.
std::variant<ProxyAddress, std::string> ParseProxyAddress(std::string_view text);

// Where the password stands in `text`, a proxy address as typed, well formed or not: what follows the
// first ':' after the scheme (when no '@', '/', '?' or '#' comes before that ':') up to the last '@'
// before the host, the host beginning after the '@' that precedes the first '/', '?' or '#' behind the
// first '@'. So a raw '@', '/' or ':' typed inside a password counts as part of it, and an '@' in a
// path is no end of one. The view lies inside `text` and may be empty ("user:@host"); nothing when
// the text names no password.
std::optional<std::string_view> FindProxyPassword(std::string_view text);

// `text` fit for any message: its password, as FindProxyPassword() finds it, is replaced by "***".
// A text without one is returned as it is.
std::string MaskedProxyAddress(std::string_view text);

}  // namespace tav
