#include "engine/web_address.h"

#include <glib.h>

#include "platform/glib_holders.h"

namespace tav {

// Control characters are refused outright: WebKit's URL parser drops tabs and line breaks anywhere in
// an address, so "java\tscript:" would reach it as "javascript:" although GLib sees no scheme at all.
bool IsWebAddress(const std::string& address) {
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  GError* raw_error = nullptr;
  GUriPtr uri(
      g_uri_parse(address.c_str(), GUriFlags(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED), &raw_error));
  GErrorPtr error(raw_error);
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  bool web_scheme = g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0;
  return web_scheme && host != nullptr && *host != '\0';
}

bool IsHttps(const std::string& address) { return g_ascii_strncasecmp(address.c_str(), "https:", 6) == 0; }

// The bytes above ASCII percent-encoded, as the address parser would encode their UTF-8 anyway (and
// decode them again in a host, for its punycode form). webkit_uri_request_new reads its argument as
// Latin-1, so a UTF-8 address must reach it in this form.
std::string EncodeNonAscii(const std::string& address) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(address.size());
  for (unsigned char c : address) {
    if (c < 0x80) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return encoded;
}

HostAndPort HostAndPortOf(const std::string& address) {
  HostAndPort result;
  GUriPtr uri(g_uri_parse(address.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!uri || g_uri_get_host(uri.get()) == nullptr) return result;
  result.host = g_uri_get_host(uri.get());
  result.port = g_uri_get_port(uri.get());
  if (result.port < 0) result.port = IsHttps(address) ? 443 : 80;
  return result;
}

}  // namespace tav
