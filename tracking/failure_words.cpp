#include "tracking/failure_words.h"

#include <string>
#include <utility>

#include "run/memory_bounds.h"

namespace tav {

Failure Failure::HttpStatus(int status) {
  Failure failure(FailureKind::kHttpStatus);
  failure.http_status = status;
  return failure;
}

Failure Failure::InOwnWords(std::string words) {
  Failure failure(FailureKind::kOwnWords);
  failure.own_words = std::move(words);
  return failure;
}

std::string FailureWords(const Failure& failure) {
  switch (failure.kind) {
    case FailureKind::kNone:
      return "";
    case FailureKind::kHttpStatus:
      return "HTTP " + std::to_string(failure.http_status);
    case FailureKind::kConnectionRefused:
      return "connection refused";
    case FailureKind::kProxyRefused:
      return "proxy refused";
    case FailureKind::kHostNotFound:
      return "host not found";
    case FailureKind::kHostLookupFailed:
      return "host lookup failed";
    case FailureKind::kHostUnreachable:
      return "host unreachable";
    case FailureKind::kNetworkUnreachable:
      return "network unreachable";
    case FailureKind::kTimedOut:
      return "timed out";
    case FailureKind::kConnectionClosed:
      return "connection closed";
    case FailureKind::kTlsError:
      return "TLS error";
    case FailureKind::kTlsHandshakeTimedOut:
      return "TLS handshake timed out";
    case FailureKind::kRequestCancelled:
      return "request cancelled";
    case FailureKind::kDownloadRefused:
      return "download refused";
    case FailureKind::kAddressCannotBeShown:
      return "address cannot be shown";
    case FailureKind::kLoadInterrupted:
      return "load interrupted";
    case FailureKind::kPortBlocked:
      return "port blocked";
    case FailureKind::kNonWebRedirect:
      return "redirect to a non-web address";
    case FailureKind::kTooManyRedirects:
      return "too many redirects";
    case FailureKind::kWebProcessCrashed:
      return "web process crashed";
    case FailureKind::kWebProcessOutOfMemory:
      return "page used more than " + std::to_string(kWebProcessMemoryLimitMb) + " MB of memory";
    case FailureKind::kResponseTooLarge:
      return "page larger than " + std::to_string(kResponseSizeLimitMb) + " MB";
    case FailureKind::kWebProcessEnded:
      return "web process ended";
    case FailureKind::kWebProcessNotResponding:
      return "web process not responding";
    case FailureKind::kWebProcessHeld:
      return "web process held by the page before";
    case FailureKind::kLoadFailed:
      return "load failed";
    case FailureKind::kOwnWords:
      return failure.own_words;
  }
  return "";
}

std::string StillLoadingWords(long long seconds) {
  return "still loading after " + std::to_string(seconds) + " s";
}

}  // namespace tav
