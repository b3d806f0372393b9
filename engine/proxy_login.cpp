#include "engine/proxy_login.h"

#include "platform/glib_holders.h"

namespace tav {
namespace {

// The engine hands a login's text to the network library as Latin-1 bytes when every character fits
// Latin-1 ("aöb" as 61 F6 62) and as UTF-8 otherwise, while a proxy reads it as UTF-8. Given a text
// whose characters are the UTF-8 bytes of the login, one character each, the engine's Latin-1 bytes are
// that UTF-8 whatever the login holds.
std::string Utf8BytesAsCharacters(const std::string& text) {
  std::string characters;
  characters.reserve(2 * text.size());
  for (unsigned char c : text) {
    if (c < 0x80) {
      characters += static_cast<char>(c);
    } else {
      characters += static_cast<char>(0xC0 | (c >> 6));
      characters += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return characters;
}

}  // namespace

void ProxyLogin::Use(WebKitNetworkSession* session, const ProxyAddress& proxy) {
  const bool socks = proxy.scheme.rfind("socks", 0) == 0;
  std::string address = proxy.WithoutCredentials();
  if (socks && proxy.has_credentials) {
    GCharPtr user(g_uri_escape_string(proxy.user.c_str(), nullptr, FALSE));
    GCharPtr password(g_uri_escape_string(proxy.password.c_str(), nullptr, FALSE));
    address.insert(proxy.scheme.size() + 3, std::string(user.get()) + ":" + password.get() + "@");
  }
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(address.c_str(), nullptr);
  webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
  in_use_ = !proxy.WithoutCredentials().empty();
  login_ = !socks && proxy.has_credentials;
  user_ = proxy.user;
  password_ = proxy.password;
}

bool ProxyLogin::Answer(WebKitAuthenticationRequest* request) {
  if (!login_ || !webkit_authentication_request_is_for_proxy(request) ||
      webkit_authentication_request_is_retry(request)) {
    return false;
  }
  WebKitCredential* credential =
      webkit_credential_new(Utf8BytesAsCharacters(user_).c_str(), Utf8BytesAsCharacters(password_).c_str(),
                            WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
  webkit_authentication_request_authenticate(request, credential);
  webkit_credential_free(credential);
  return true;
}

LoginNote NoteOf(WebKitAuthenticationRequest* request) {
  LoginNote note;
  note.status = webkit_authentication_request_is_for_proxy(request) ? 407 : 401;
  const char* host = webkit_authentication_request_get_host(request);
  note.host = host != nullptr ? host : "";
  note.port = static_cast<int>(webkit_authentication_request_get_port(request));
  return note;
}

}  // namespace tav
