#pragma once

#include <string>

namespace tav {

// Why a request failed, one name for each reason the status line and the report can show.
enum class FailureKind {
  kNone,                     // it did not fail
  kHttpStatus,               // the server's status: "HTTP <status>"
  kConnectionRefused,        // nothing listens at the host's port
  kProxyRefused,             // the proxy refused the connection
  kHostNotFound,             // the host's name is not known
  kHostLookupFailed,         // the name could not be looked up just now
  kHostUnreachable,          // no route to the host
  kNetworkUnreachable,       // no route to its network
  kTimedOut,                 // the connection timed out
  kConnectionClosed,         // the server closed the connection without an answer
  kTlsError,                 // a certificate the engine refuses
  kTlsHandshakeTimedOut,     // a TLS server that took the connection and never answered
  kRequestCancelled,         // the engine cancelled the load
  kDownloadRefused,          // a response the engine would have saved as a download
  kAddressCannotBeShown,     // an address the engine cannot show
  kLoadInterrupted,          // the engine's policy interrupted the load
  kPortBlocked,              // a port the engine never connects to
  kNonWebRedirect,           // a redirect to data:, about:, javascript: and the like
  kTooManyRedirects,         // a redirect loop
  kWebProcessCrashed,        // the web process ended while the request was in progress
  kWebProcessOutOfMemory,    // the engine ended it past its memory limit
  kResponseTooLarge,         // a main resource whose length passes the bound, refused unread
  kWebProcessEnded,          // ended on purpose
  kWebProcessNotResponding,  // the web process stopped answering and was ended
  kWebProcessHeld,           // the page before held the process after the request's load had begun
  kLoadFailed,               // a failure the engine has no words for
  kOwnWords,                 // the engine's own short message, or the reason a request was given up with
};

// A failure and what its words need.
struct Failure {
  Failure() = default;
  // Implicit: most failures are their kind alone.
  Failure(FailureKind failure_kind) : kind(failure_kind) {}
  static Failure HttpStatus(int status);
  static Failure InOwnWords(std::string words);

  bool failed() const { return kind != FailureKind::kNone; }

  FailureKind kind = FailureKind::kNone;
  int http_status = 0;    // with kHttpStatus
  std::string own_words;  // with kOwnWords
};

// The few words of `failure` as the status line and the report show them: "HTTP 404", "connection
// refused", "web process crashed"; empty for kNone. Every reason the browser pane reports comes from here.
std::string FailureWords(const Failure& failure);

// The note on a page given up while it still loaded, `seconds` after its request: "still loading
// after 60 s".
std::string StillLoadingWords(long long seconds);

}  // namespace tav
