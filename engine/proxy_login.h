#pragma once

#include <webkit/webkit.h>

#include <string>

#include "options/proxy_address.h"
#include "tracking/request_tracker.h"

namespace tav {

// The proxy of the pane's network session and its login.
class ProxyLogin {
 public:
  // Sends every request of `session` through `proxy` from now on, in place of the system's proxy
  // settings and the http_proxy variables. A SOCKS proxy takes its login from the address itself; an
  // HTTP proxy asks for it, and Answer gives it.
  void Use(WebKitNetworkSession* session, const ProxyAddress& proxy);

  // Whether requests go through a proxy.
  bool in_use() const { return in_use_; }

  // Answers the proxy's own login once with the user and password of its address, which are never
  // passed to anything but the proxy. Returns false, answering nothing, for any other login and for a
  // second ask, which means they were refused: that one is cancelled as any other.
  bool Answer(WebKitAuthenticationRequest* request);

 private:
  bool in_use_ = false;
  bool login_ = false;
  std::string user_;
  std::string password_;
};

// The note of a login that is refused: 407 for the proxy's, 401 for a server's, with the host and port
// that asked.
LoginNote NoteOf(WebKitAuthenticationRequest* request);

}  // namespace tav
