#pragma once

#include <string>

namespace tav {

// An absolute http or https address with a host, without control characters.
bool IsWebAddress(const std::string& address);

// Whether `address` begins with "https:", in any case.
bool IsHttps(const std::string& address);

// `address` with every byte above ASCII percent-encoded, as the engine's request takes a UTF-8 address.
std::string EncodeNonAscii(const std::string& address);

// The host of `address` and its port, the scheme's default where it names none; an empty host when
// it cannot be parsed or has none.
struct HostAndPort {
  std::string host;
  int port = 0;
};
HostAndPort HostAndPortOf(const std::string& address);

}  // namespace tav
