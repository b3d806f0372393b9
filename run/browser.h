#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace tav {

// What a link check found in a loaded page (Browser::NavigateAndCheck).
enum class LinkFinding {
  kNotChecked,  // no check was asked for, or the page left or crashed before the check answered
  kLinked,      // an <a href> to the site's host or a subdomain of it
  kMentioned,   // no such link, but the page's text names the site
  kNone,        // neither
};

// What the browser reports once for every request, on the window's event loop.
struct PageCompletion {
  PageCompletion() = default;
  PageCompletion(std::string page_address, bool page_failed, std::string failure_reason)
      : address(std::move(page_address)), failed(page_failed), reason(std::move(failure_reason)) {}

  std::string address;  // never empty
  bool failed = false;
  std::string reason;  // when failed, a few words: "HTTP 404", "connection refused", "web process crashed"

  // Only after NavigateAndCheck: what the engine knows of the page, empty or 0 where it knows nothing,
  // and what the check found.
  int http_status = 0;        // of the main resource
  std::string final_address;  // after redirects
  std::string title;
  LinkFinding finding = LinkFinding::kNotChecked;
  std::string link;  // with kLinked: the link's href, made absolute
  std::string rel;   // and its rel attribute
  // With a check's answer: what the report is to say of the page besides its finding, for example
  // "forwarded to the site" or "page is nofollow (robots meta tag)"; empty when there is nothing.
  std::string note;
  // Whether the browser goes on watching the checked page while it is shown: it then reports the page
  // once more when it is left (WebBrowser::SetPageLeftHandler), with the best finding seen until then
  // and `watched` false.
  bool watched = false;
  // Set on a watched page given back because the program ends (WebBrowser::LeaveShownPage) rather
  // than because it was left.
  bool left_at_end = false;
};

// Thrown by Browser::Navigate for an address that cannot be requested.
class RequestRefused : public std::runtime_error {
 public:
  explicit RequestRefused(const std::string& reason) : std::runtime_error(reason), reason_(reason) {}

  // The whole reason, also past a NUL byte that the address may hold, where what() ends.
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// The embedded browser pane. It never opens a dialog of its own.
class Browser {
 public:
  virtual ~Browser() = default;

  // Starts loading `address` in the background and returns at once. Only http and https addresses are
  // loaded: anything else (empty, not an address, javascript:, file:, about:) throws RequestRefused and
  // leaves the pane as it was.
  virtual void Navigate(const std::string& address) = 0;

  // Navigate, and once the page has completed, look in it for a link to `site` (the site as typed: a
  // host, perhaps followed by a path); the completion then carries what the engine knows of the page
  // and what the check found. The check only reads the page. A browser that cannot check completes as
  // after Navigate, with nothing checked.
  virtual void NavigateAndCheck(const std::string& address, const std::string& /*site*/) {
    Navigate(address);
  }

  // Shows `page`, a page text of our own: "about:" followed directly by a whole HTML document.
  virtual void NavigateInline(const std::string& page) = 0;

  // Gives up the request in progress: stops its load and reports its completion, failed with
  // `reason`, before returning. That is its one completion: nothing more is reported for it, whatever
  // the engine does afterwards. With no request in progress (its completion was reported already) it
  // does nothing.
  virtual void Abandon(const std::string& reason) = 0;

  // Gives back the watched page shown now (PageCompletion::watched), as the program's end does: the
  // browser reports it left at once, with the best finding seen on it and `left_at_end` set. Nothing
  // when no watched page is shown. A request still loading whose page was shown and looked at first
  // completes with what it showed, as at its deadline, and is then left the same way.
  virtual void LeaveShownPage() = 0;

  // Ends the web process that shows the pages, between two pages, so that the next request starts in
  // a fresh one; the page shown is left. Call it only once the last request's completion was reported.
  // A browser without a process of its own does nothing.
  virtual void EndWebProcess() {}

  // The resident memory the web process that shows the pages holds of its own, in MB; 0 when it is
  // not known, or for a browser without a process of its own.
  virtual double WebProcessMemoryMb() { return 0; }
};

}  // namespace tav
