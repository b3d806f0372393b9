#include "tracking/request_tracker.h"

#include <string_view>
#include <utility>

namespace tav {
namespace {

// The engine waits 10 s for the connection it opens ahead of a navigation, then cancels the load that
// waits for it. A load it drops long after the request reached it is such a wait that ran out (a
// server that accepts the connection and never answers the TLS handshake), not an early connection
// that failed.
constexpr Microseconds kEarlyConnectionGaveUp = std::chrono::seconds(5);

// Statuses that show nothing: a 204 or 205 leaves the previous page in place and fails as "Frame load
// interrupted", and a 304 (the program never asks conditionally) would read as a refused download.
constexpr int kNoContent = 204;
constexpr int kResetContent = 205;
constexpr int kNotModified = 304;

bool SameHost(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

Next Only(Action action) {
  Next next;
  next.action = action;
  return next;
}

}  // namespace

Next RequestTracker::Begin(Request request) {
  const bool left = phase_ == Phase::kShown;
  phase_ = Phase::kAwaiting;
  request_ = std::move(request);
  retries_left_ = kRetriesOfADroppedLoad;
  follows_left_ = kFollowsOfAPage;
  followed_from_.clear();
  leaving_ = false;
  following_ = false;
  ++request_number_;
  watch_number_ = 0;
  ForgetEarlyCheck();
  ForgetLoad();
  return left ? Only(Action::kLeavePage) : Next{};
}

// The phases in which the events are of the request's own load.
bool RequestTracker::Reached() const {
  switch (phase_) {
    case Phase::kReached:
    case Phase::kStarted:
    case Phase::kCommitted:
    case Phase::kDropped:
    case Phase::kChecking:
      return true;
    case Phase::kIdle:
    case Phase::kAwaiting:
    case Phase::kRestarting:
    case Phase::kShown:
      break;
  }
  return false;
}

// Whether the request's page has replaced the page shown before it.
bool RequestTracker::Shown() const { return phase_ == Phase::kCommitted || phase_ == Phase::kChecking; }

// While the request is on its way, the page shown before it is still alive: a script or a meta
// refresh of it may start a navigation of its own, which would replace the request. Until the
// request's own load commits, only the request itself and the server's redirects of it are let
// through (the frames of the page before need nothing more); after that, the new page's frames and
// its own moves are its business.
Next RequestTracker::OnNavigation(const std::string& address, bool redirect, Microseconds now) {
  Next next;
  switch (phase_) {
    case Phase::kIdle:
    case Phase::kShown:
    case Phase::kCommitted:
    case Phase::kChecking:
      return next;
    case Phase::kAwaiting:
      if (address == request_.engine_address) {
        Reach(now);
        return next;
      }
      break;
    case Phase::kReached:
    case Phase::kStarted:
    case Phase::kDropped:
      if (redirect) return next;
      // The engine reports the start of the request's load before it asks about anything the page
      // does next: a navigation of the page before that start has dropped the request while it was
      // waiting for its own answer from this policy.
      if (phase_ == Phase::kReached && retries_left_ > 0) next.action = AskAgain();
      break;
    case Phase::kRestarting:
      break;
  }
  next.refuse_navigation = true;
  return next;
}

// The HTTP status shows only here: a 404 or 500 page loads like any other.
void RequestTracker::OnResponse(int status, bool download, std::string robots_header) {
  if (!Reached() || phase_ == Phase::kChecking) return;
  main_status_ = status;
  robots_header_ = std::move(robots_header);
  if (status >= 400 || status == kNoContent || status == kResetContent || status == kNotModified) {
    failure_ = Failure::HttpStatus(status);
  } else if (download) {
    failure_ = FailureKind::kDownloadRefused;
  }
}

void RequestTracker::OnResponseTooLarge() {
  if (!Reached() || phase_ == Phase::kChecking || failure_.failed()) return;
  failure_ = FailureKind::kResponseTooLarge;
}

// The prompt may also come from a subresource of another host; then the page loads anyway and the
// note is not used.
void RequestTracker::OnRedirectHeld(std::string why) {
  if (!Reached() || phase_ == Phase::kChecking || failure_.failed()) return;
  failure_ = Failure::InOwnWords(std::move(why));
}

void RequestTracker::OnLoginAsked(LoginNote note) {
  if (Reached()) login_ = std::move(note);
}

Next RequestTracker::OnLoadStarted() {
  // The checked page goes on by itself: where to shows at the commit. Until then the page checked is
  // still shown, and an answer of its check stands.
  if (phase_ == Phase::kShown || phase_ == Phase::kChecking) {
    leaving_ = true;
    following_ = false;
    return {};
  }
  if (!Reached()) return {};
  if (phase_ == Phase::kReached || phase_ == Phase::kDropped) phase_ = Phase::kStarted;
  // A new document: what an early check found, or will answer, was of the one it replaces.
  if (early_in_flight_) ++check_number_;
  watch_number_ = 0;
  ForgetEarlyCheck();
  ForgetLoad();  // anything noted before belonged to a load that this one replaced
  return {};
}

void RequestTracker::OnLoadRedirected() {
  if (Reached() && phase_ != Phase::kChecking) ++redirects_;
}

// A checked page that went on by itself to a page of its own host (an "Analyzing..." page going to
// its result) is followed: that page is checked once it has loaded. So is one that sent the browser
// on to the site, as a redirect to it does: its check says it was forwarded to the site. A page of
// another host is no page of the service: a watched page is left, and a page whose check had not
// answered is not checked.
Next RequestTracker::OnLoadCommitted(const std::string& view_host, bool on_site) {
  if ((phase_ == Phase::kShown || phase_ == Phase::kChecking) && leaving_) {
    leaving_ = false;
    const bool follow = follows_left_ > 0 && !view_host.empty() && (view_host == checked_host_ || on_site);
    if (follow) --follows_left_;
    if (phase_ == Phase::kShown) {
      if (!follow) return Leave();
      following_ = true;
      watch_number_ = 0;
      return {};
    }
    if (!follow) {
      const std::string checked = check_address_;
      Next next = Complete(request_.address);
      next.delivery.page_shown = false;  // the view shows the other host's page
      next.delivery.completion.final_address = checked;
      return next;
    }
    ++check_number_;  // the answer for the page left is dropped
    watch_number_ = 0;
    followed_from_ = check_address_;  // the completion keeps the address of the request's page
    phase_ = Phase::kCommitted;
    committed_host_ = view_host;
    return {};
  }
  if (phase_ == Phase::kReached || phase_ == Phase::kStarted) {
    phase_ = Phase::kCommitted;
    committed_host_ = view_host;
  }
  return {};
}

Next RequestTracker::OnLoadFinished(bool still_loading, const std::string& view_address) {
  if (phase_ == Phase::kShown && following_ && !still_loading) {
    following_ = false;
    NextCheck();
    return Only(Action::kCheckFollowed);
  }
  if (!Reached() || phase_ == Phase::kChecking) return {};
  // Still loading at the finish: this load was cancelled by a newer one, which reports instead.
  if (still_loading) {
    if (phase_ == Phase::kDropped) phase_ = Phase::kStarted;
    ForgetLoad();
    return {};
  }
  if (phase_ == Phase::kDropped && retries_left_ > 0) return Only(AskAgain());
  // After a failure before the commit, the view's address is still the previous page's, or empty on
  // a first load; the failing address is the one that was asked for.
  std::string address = !failing_.empty()       ? failing_
                        : !view_address.empty() ? view_address
                                                : request_.address;
  // A restricted port (http://host:1/ and the like) is never connected to, and the engine says so only
  // by committing about:blank instead, without a failure.
  if (!failure_.failed() && !request_.inline_page && address == "about:blank") {
    failure_ = FailureKind::kPortBlocked;
    address = request_.address;
  }
  return Complete(std::move(address));
}

void RequestTracker::OnLoadFailed(const LoadFailure& load) {
  // A load that the checked page began by itself failed; the page checked is still shown.
  if (!Reached() || phase_ == Phase::kChecking) return;
  failing_ = load.failing_address;
  if (failure_.failed()) return;  // the response or a refused redirect said more
  const bool cancelled = load.error == LoadError::kCancelled;
  if (cancelled && IsLoginOf(load)) {
    failure_ = Failure::HttpStatus(login_.status);
    main_status_ = login_.status;
  } else if (cancelled && Shown() && !request_.inline_page) {
    // The request's page was shown and then stopped itself (window.stop()): it loaded.
    failing_.clear();
    return;
  } else if (!request_.inline_page && !failing_.empty() && !load.web_address) {
    // A redirect to data:, about:blank, javascript: and the like: data: and about:blank fail as a
    // blocked port, the others with words of the network library, none through the navigation policy.
    failure_ = FailureKind::kNonWebRedirect;
    failing_ = request_.address;
  } else if (redirects_ >= kRedirectLimit) {
    // The engine says so in English words of its own, under a code shared with other failures.
    failure_ = FailureKind::kTooManyRedirects;
  } else if (load.error == LoadError::kConnectionCancelled && !request_.inline_page) {
    // This cancel comes from inside the engine: it opens a connection ahead of each navigation, and
    // when that one fails (a certificate it rejects, say) the load that was waiting for it is
    // cancelled with it, before any answer. Asked for again, the address fails or loads on its own
    // connection. When the engine gave up waiting for that connection, asking again waits as long.
    if (load.now - reached_at_ >= kEarlyConnectionGaveUp && load.https) {
      failure_ = FailureKind::kTlsHandshakeTimedOut;
    } else if (phase_ != Phase::kChecking) {
      phase_ = Phase::kDropped;
    }
  } else if (cancelled && phase_ == Phase::kStarted) {
    // Not cancelled by this program (a new request makes a new Begin) nor by a refused login: the page
    // shown before navigated by itself, which the engine lets stop the request's load before it asks
    // the navigation policy, which then refuses the page's navigation. The request is asked again.
    phase_ = Phase::kDropped;
  }
  if (!failure_.failed()) failure_ = load.failure;
  // Through a proxy, a refused connection is the proxy's: the page's own is the proxy's to report.
  if (through_proxy_ && load.error == LoadError::kConnectionRefused) failure_ = FailureKind::kProxyRefused;
}

// A finish follows without a failure.
void RequestTracker::OnTlsError(const std::string& failing_address) {
  if (!Reached()) return;
  failing_ = failing_address;
  failure_ = FailureKind::kTlsError;
}

// A target that differs from the page shown only in its fragment is a navigation within that page:
// the engine asks the navigation policy for it and then only says that it is no longer loading, with
// no load event at all.
Next RequestTracker::OnLoadingStopped(const std::string& view_address) {
  if (phase_ != Phase::kReached || view_address != request_.engine_address) return {};
  return Complete(view_address);
}

// No failure and no finish ever follow. The next load starts a new web process.
Next RequestTracker::OnProcessEnded(Failure why) {
  if (phase_ == Phase::kShown) return Leave();
  if (phase_ == Phase::kIdle) return {};
  if (phase_ == Phase::kRestarting) return Only(AskAgain());
  failure_ = std::move(why);
  return Complete(request_.address);
}

// The page shown before holds the process (a script that runs as the page is left, say), so the
// request's own page cannot replace it. Before the request's load has begun, a fresh process takes the
// request instead. Once it has begun, its request may have reached the server, and a fresh process
// would ask a second time (a page of the same site loads in the process of the page before, whose
// handlers of its leaving run only once the new page's answer has come): the request ends here, asked
// for once.
Next RequestTracker::OnWatch(bool held, bool not_responding) {
  if (!in_progress()) return {};
  if (held && !Shown() && !request_.inline_page && retries_left_ > 0) {
    if (phase_ != Phase::kStarted && phase_ != Phase::kDropped) {
      phase_ = Phase::kRestarting;
      return Only(Action::kRestartProcess);
    }
    return EndProcessAndDeliver(FailureKind::kWebProcessHeld);
  }
  if (not_responding) return EndProcessAndDeliver(FailureKind::kWebProcessNotResponding);
  // A shown page that has not finished loading is looked at as it stands, so that one given up at
  // its deadline is judged by what it showed.
  if (phase_ == Phase::kCommitted && !request_.check_site.empty() && !request_.inline_page &&
      !failure_.failed() && !early_in_flight_) {
    NextCheck();
    early_in_flight_ = true;
    return Only(Action::kStartEarlyCheck);
  }
  return {};
}

Next RequestTracker::OnProcessOverMemoryLimit() {
  if (!in_progress()) return {};
  return EndProcessAndDeliver(FailureKind::kWebProcessOutOfMemory);
}

Next RequestTracker::EndProcessAndDeliver(FailureKind why) {
  ForgetLoadButStatus();
  failure_ = why;
  Next next = Complete(request_.address);
  next.action = Action::kEndProcessAndDeliver;
  return next;
}

Next RequestTracker::Abandon(std::string why, Microseconds now) {
  if (!in_progress()) return {};
  if (phase_ == Phase::kCommitted && early_ && !failure_.failed()) return DeliverWhatItShowed(now);
  ForgetLoadButStatus();  // the status is what the server answered before the page was given up
  failure_ = Failure::InOwnWords(std::move(why));
  Next next = Complete(request_.address);
  next.action = Action::kStopAndDeliver;
  return next;
}

Next RequestTracker::GiveBackWhatItShowed(Microseconds now) {
  if (phase_ != Phase::kCommitted || !early_ || failure_.failed()) return {};
  return DeliverWhatItShowed(now);
}

bool RequestTracker::IsLoginOf(const LoadFailure& load) const {
  if (login_.status == 0) return false;
  if (login_.status == 407) return true;  // the proxy's host is not the page's
  return !load.host.empty() && SameHost(load.host, login_.host) && load.port == login_.port;
}

// The engine navigates to the request's own address: from here on, the events are of its load.
void RequestTracker::Reach(Microseconds now) {
  phase_ = Phase::kReached;
  reached_at_ = now;
  login_ = {};
  ForgetLoad();
}

// The request once more, as if it were new, but with the retries it has left.
Action RequestTracker::AskAgain() {
  --retries_left_;
  phase_ = Phase::kAwaiting;
  ForgetLoad();
  return Action::kLoadAgain;
}

void RequestTracker::ForgetLoad() {
  failing_.clear();
  failure_ = {};
  main_status_ = 0;
  redirects_ = 0;
  robots_header_.clear();
}

void RequestTracker::ForgetLoadButStatus() {
  const int status = main_status_;
  ForgetLoad();
  main_status_ = status;
}

// The request is done: reported at once, or, for a page that loaded and is to be checked, once the
// check has answered.
Next RequestTracker::Complete(std::string address) {
  Next next;
  if (phase_ != Phase::kChecking && !request_.check_site.empty() && !failure_.failed() &&
      !request_.inline_page) {
    phase_ = Phase::kChecking;
    check_address_ = followed_from_.empty() ? std::move(address) : followed_from_;
    checked_host_ = committed_host_;
    checked_site_ = request_.check_site;
    NextCheck();
    ForgetEarlyCheck();
    leaving_ = false;
    next.action = Action::kStartCheck;
    return next;
  }
  PageCompletion& completion = next.delivery.completion;
  completion = PageCompletion(std::move(address), failure_.failed(), FailureWords(failure_));
  if (phase_ == Phase::kChecking) {
    // The page had loaded; it left, its process ended or it was given up before the check answered.
    completion.failed = false;
    completion.reason.clear();
  }
  if (!request_.check_site.empty()) {
    next.delivery.describe_page = true;
    completion.http_status = main_status_;
    // Until a failed request's page is shown, the view still names the page before it.
    next.delivery.page_shown = (!completion.failed || Shown()) && failing_.empty();
  }
  phase_ = Phase::kIdle;
  request_.check_site.clear();
  request_.html.clear();
  check_address_.clear();
  ForgetLoad();
  next.action = Action::kDeliver;
  return next;
}

}  // namespace tav
