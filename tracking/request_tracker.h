#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "run/browser.h"
#include "tracking/failure_words.h"

namespace tav {

// Times on a monotonic clock.
using Microseconds = std::chrono::microseconds;

// How the engine said a load failed, as far as the rules below tell failures apart.
enum class LoadError {
  kOther,
  kCancelled,            // the engine's own cancel: a stop, a newer load, a refused login
  kConnectionCancelled,  // the network library's: the connection opened ahead of the navigation went
  kConnectionRefused,
};

// A failed load of the main frame, with what the rules need to know of its failing address.
struct LoadFailure {
  std::string failing_address;
  bool web_address = false;  // http or https with a host
  bool https = false;
  std::string host;  // empty when it has none
  int port = 0;      // the scheme's default when the address names none
  LoadError error = LoadError::kOther;
  Failure failure;  // the engine's error in the failure words
  Microseconds now{0};
};

// A login that a server (401) or the proxy (407) asked for and that was refused, with the host and
// port that asked.
struct LoginNote {
  int status = 0;
  std::string host;
  int port = 0;
};

// What the link check found in the page, from its answer: the finding, the link, the check's note
// on the page (PageCompletion::note) and the page's title as the check read it, which is whole where
// the engine's own stops at a NUL (nothing when the answer could not be read).
struct LinkAnswer {
  LinkFinding finding = LinkFinding::kNotChecked;
  std::string link;
  std::string rel;
  std::string note;
  std::optional<std::string> title;
};

// A completion to report. A checked request's completion also carries what the view knows of the
// page, which the tracker cannot see: the view's address as the final address when `page_shown` (the
// view no longer shows the page before) and the title of a page that loaded, unless `title_read`
// (the check's answer gave the title).
struct Delivery {
  PageCompletion completion;
  bool describe_page = false;
  bool page_shown = false;
  bool title_read = false;
};

// What the bridge does next.
enum class Action {
  kNothing,
  kLoadAgain,             // ask the engine for request() once more
  kStartCheck,            // run the link check for request().check_site; its answer to OnCheckAnswered
  kStartEarlyCheck,       // the same for the page shown while it still loads (check_number(), watch_number())
  kDeliver,               // report the delivery
  kStopAndDeliver,        // stop the load, end the web process if the page holds it, report the delivery
  kRestartProcess,        // end the web process; the request is asked again once it has ended
  kEndProcessAndDeliver,  // end the web process that stopped answering or that the page before holds,
                          // then report the delivery
  kLeavePage,             // the watched page is left: report it once more, with the best answer seen
  kCheckFollowed,         // run the link check on the page the watched one went on to (check_number())
  kFollowedAnswer,        // the check's answer for that page, in the delivery's completion, for the watch
};

struct Next {
  Action action = Action::kNothing;
  bool refuse_navigation = false;  // from OnNavigation: ignore it; otherwise the policies decide
  Delivery delivery;
};

// The life of the browser pane's request in progress, in plain values: the bridge hands it what the
// engine says and does what it answers. It decides when a request is done and how, so that every
// request completes exactly once with a non-empty address, whatever the engine and the page do.
//
// The engine's ways it knows: a target that differs from the page shown only in its fragment gets a
// navigation-policy call and then only "no longer loading"; the page shown before may still start,
// fail and finish loads after the request was made, and a navigation of its own (a script, a meta
// refresh, a reload) may cancel the request's load before the engine asks the policy about it; a
// redirect to data: or about:blank fails as a blocked port with the non-web address as failing
// address; a restricted port commits about:blank without a failure; a login prompt comes on a
// channel of its own, before or after the start of the load; an ended web process sends no failure
// and no finish; the engine drops a load by itself when the connection it opened ahead fails.
class RequestTracker {
 public:
  enum class Phase {
    kIdle,        // no request in progress: its completion was reported (or none was made)
    kAwaiting,    // asked for, and every event is of a load begun before, until the engine asks
                  // the navigation policy for the request's own address
    kReached,     // the engine navigates to it; its load has not started
    kStarted,     // its load started; the page shown before is still alive
    kCommitted,   // its page replaced the one before
    kDropped,     // its load failed so that it is asked again when that load finishes (the engine
                  // dropped it, or a navigation of the page before cancelled it)
    kChecking,    // its page completed; the link check has not answered
    kRestarting,  // the web process, held by the page before, is being ended; the request is asked
                  // again once it has
    kShown,       // no request in progress: the checked page it completed with is shown and watched
                  // until it is left (the next request, a load of its own, its process ending)
  };

  struct Request {
    std::string address;         // as asked for: the address of its completion, mostly
    std::string engine_address;  // as the engine writes it, which is how its policy names it
    bool inline_page = false;    // a page of our own, shown from `html`
    std::string html;
    std::string check_site;  // the site to check the loaded page for; empty for no check
  };

  // How often a request is asked for again, at most: after a dropped load, a navigation of the page
  // before that stopped it, or the end of a web process that the page before held.
  static constexpr int kRetriesOfADroppedLoad = 3;
  // How many redirects of one load the engine follows.
  static constexpr int kRedirectLimit = 20;

  // A new request; the one in progress, if any, reports nothing. It leaves a watched page.
  Next Begin(Request request);
  // Through a proxy, a refused connection is the proxy's.
  void SetThroughProxy(bool through_proxy) { through_proxy_ = through_proxy; }

  // The engine asks the policy about a navigation of the main frame or a subframe.
  Next OnNavigation(const std::string& address, bool redirect, Microseconds now);
  // The response of the main frame's main resource, whether it would be a download, and its
  // X-Robots-Tag header ("" when it has none), which the link check reads.
  void OnResponse(int status, bool download, std::string robots_header = "");
  // That response was refused for its length (kResponseSizeLimitMb); the load fails after it. An
  // HTTP status that fails the request says more.
  void OnResponseTooLarge();
  void OnLoginAsked(LoginNote note);
  // A redirect of the request was held back by the program (it would have asked a host it must not
  // ask now): the request fails with `why`, when nothing said more before.
  void OnRedirectHeld(std::string why);
  Next OnLoadStarted();
  void OnLoadRedirected();
  // `view_host`: the host of the address the view shows now, in lower case; `on_site`: that host is
  // the host of the site checked for, or a subdomain of it.
  Next OnLoadCommitted(const std::string& view_host = "", bool on_site = false);
  // `still_loading`: the engine still loads (a newer load cancelled this one). `view_address`: the
  // view's address now, empty when it has none.
  Next OnLoadFinished(bool still_loading, const std::string& view_address);
  void OnLoadFailed(const LoadFailure& failure);
  void OnTlsError(const std::string& failing_address);
  // The engine says it no longer loads, showing `view_address`.
  Next OnLoadingStopped(const std::string& view_address);
  // The web process ended, for `why`.
  Next OnProcessEnded(Failure why);
  // The watch's findings, once a second while a request is in progress: the web process has left a
  // probe unanswered for a second (`held`), or for long enough to be ended (`not_responding`). A held
  // process is restarted and the request asked again only while its load has not begun; after that,
  // the request fails as held, asked for once.
  Next OnWatch(bool held, bool not_responding);
  // The watch found the web process holding more than the memory limit while the request is in
  // progress: it is ended, and the request fails for it.
  Next OnProcessOverMemoryLimit();
  // While a checked page is shown and still loads, the watch's call also asks for an early check,
  // once a second while none is in flight; its latest answer that found anything is kept.
  //
  // The check's answer for the loaded page. A page it could answer for is delivered as watched
  // (PageCompletion::watched): the check goes on reading it while it is shown.
  Next OnCheckAnswered(unsigned request_number, LinkAnswer answer);
  // Gives the request up, failed with `why`, at `now`. A page that was shown and that an early check
  // answered for is judged by that answer instead: it loaded, still loading after so many seconds
  // since its request was reached, and it is watched like any other.
  Next Abandon(std::string why, Microseconds now);
  // The program ends while the request is in progress: a page that was shown and that an early check
  // answered for is given back as Abandon gives it, so that what it showed is not lost; any other
  // request is left as it is (nothing).
  Next GiveBackWhatItShowed(Microseconds now);

  Phase phase() const { return phase_; }
  bool in_progress() const { return phase_ != Phase::kIdle && phase_ != Phase::kShown; }
  const Request& request() const { return request_; }
  // Counts the requests; a link check's answer names the request it was started for.
  unsigned request_number() const { return request_number_; }
  // Counts the link checks; an answer, and each message of the check's watch, names its check.
  unsigned check_number() const { return check_number_; }
  // The number the watch's messages carry: one for every document checked, however often it is
  // checked, since the script keeps one watch a document by the number it is given.
  unsigned watch_number() const { return watch_number_; }
  // The site the page checked, or watched, was checked for.
  const std::string& checked_site() const { return checked_site_; }
  // The X-Robots-Tag header of the request's page, for its check.
  const std::string& robots_header() const { return robots_header_; }

  // A watched page that goes on by itself to a page of the same host, or of the site (a forward to
  // the site, which its check says), is followed, this many times a request at most; that page is
  // then checked too.
  static constexpr int kFollowsOfAPage = 5;

 private:
  bool Reached() const;
  bool Shown() const;
  bool IsLoginOf(const LoadFailure& failure) const;
  void Reach(Microseconds now);
  Action AskAgain();
  void ForgetLoad();
  void ForgetLoadButStatus();
  Next Complete(std::string address);
  Next EndProcessAndDeliver(FailureKind why);
  Next Leave();
  Next DeliverWhatItShowed(Microseconds now);
  unsigned NextCheck();
  void ForgetEarlyCheck();

  Phase phase_ = Phase::kIdle;
  Request request_;
  unsigned request_number_ = 0;
  int retries_left_ = 0;
  Microseconds reached_at_{0};
  bool through_proxy_ = false;
  // Kept from the policy's call for the request's address until the next one: the network process
  // asks for a login on a channel of its own, so the note may come before the start of the load.
  LoginNote login_;
  std::string check_address_;  // the completion's address while the check runs
  unsigned check_number_ = 0;
  unsigned watch_number_ = 0;        // 0 until the document is first checked
  bool early_in_flight_ = false;     // kCommitted: an early check has not answered yet
  std::optional<LinkAnswer> early_;  // the latest answer of an early check that found anything
  std::string committed_host_;       // the host of the last page of the request that committed
  std::string checked_host_;         // the host of the page checked, or watched
  std::string checked_site_;         // and the site it was checked for
  int follows_left_ = 0;
  bool leaving_ = false;    // kChecking, kShown: the page has begun to go on; where to shows at the commit
  bool following_ = false;  // kShown: it goes on to a page of its host, checked once it has loaded
  std::string robots_header_;
  std::string followed_from_;  // the completion's address when the check goes on to a followed page
  // What is known so far of the request's current load.
  std::string failing_;
  Failure failure_;
  int main_status_ = 0;
  int redirects_ = 0;
};

}  // namespace tav
