/*
 * Points a network session at a proxy and supplies the proxy's login. Use puts a SOCKS login into
 * the address itself; for other schemes Answer hands over the stored user and password when the
 * proxy asks. NoteOf turns a login request into a plain note.
 */
#include "platform/proxy_login.h"

#include "platform/glib_holders.h"

namespace tav {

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
  // A retry means the login was refused, so it is not offered again; false leaves the request
  // unanswered for the caller.
  if (!login_ || !webkit_authentication_request_is_for_proxy(request) ||
      webkit_authentication_request_is_retry(request)) {
    return false;
  }
  WebKitCredential* credential =
      webkit_credential_new(user_.c_str(), password_.c_str(), WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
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
