#pragma once

#include <stdexcept>
#include <string>

namespace tav {

// What the browser reports once for every request, on the window's event loop.
struct PageCompletion {
  std::string address;  // never empty
  bool failed = false;
  std::string reason;  // when failed, a few words: "HTTP 404", "connection refused", "web process crashed"
};

// Thrown by Browser::Navigate for an address that cannot be requested.
class RequestRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The embedded browser pane. It never opens a dialog of its own.
class Browser {
 public:
  virtual ~Browser() = default;

  // Starts loading `address` in the background and returns at once. Only http and https addresses are
  // loaded: anything else (empty, not an address, javascript:, file:, about:) throws RequestRefused and
  // leaves the pane as it was.
  virtual void Navigate(const std::string& address) = 0;

  // Shows `page`, a page text of our own: "about:" followed directly by a whole HTML document.
  virtual void NavigateInline(const std::string& page) = 0;

  // Gives up the request in progress: stops its load and reports its completion, failed with
  // `reason`, before returning. That is its one completion: nothing more is reported for it, whatever
  // the engine does afterwards. With no request in progress (its completion was reported already) it
  // does nothing.
  virtual void Abandon(const std::string& reason) = 0;
};

}  // namespace tav
