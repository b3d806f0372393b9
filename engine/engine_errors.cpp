#include "engine/engine_errors.h"

namespace tav {

Failure FailureOf(const GError* error) {
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
        return FailureKind::kConnectionRefused;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return FailureKind::kHostNotFound;
      case G_IO_ERROR_HOST_UNREACHABLE:
        return FailureKind::kHostUnreachable;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return FailureKind::kNetworkUnreachable;
      case G_IO_ERROR_TIMED_OUT:
        return FailureKind::kTimedOut;
      case G_IO_ERROR_CONNECTION_CLOSED:
        return FailureKind::kConnectionClosed;
      default:
        break;
    }
  } else if (error->domain == G_RESOLVER_ERROR) {
    return error->code == G_RESOLVER_ERROR_TEMPORARY_FAILURE ? FailureKind::kHostLookupFailed
                                                             : FailureKind::kHostNotFound;
  } else if (error->domain == G_TLS_ERROR) {
    return FailureKind::kTlsError;
  } else if (error->domain == WEBKIT_NETWORK_ERROR) {
    if (error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return FailureKind::kRequestCancelled;
  } else if (error->domain == WEBKIT_POLICY_ERROR) {
    switch (error->code) {
      case WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE:
        return FailureKind::kDownloadRefused;
      case WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI:
        return FailureKind::kAddressCannotBeShown;
      case WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE:
        return FailureKind::kLoadInterrupted;
      case WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT:
        return FailureKind::kPortBlocked;
      default:
        break;
    }
  }
  if (error->message != nullptr && *error->message != '\0') return Failure::InOwnWords(error->message);
  return FailureKind::kLoadFailed;
}

LoadError LoadErrorOf(const GError* error) {
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
    return LoadError::kCancelled;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return LoadError::kConnectionCancelled;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED)) return LoadError::kConnectionRefused;
  return LoadError::kOther;
}

Failure FailureOf(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      break;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return FailureKind::kWebProcessOutOfMemory;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return FailureKind::kWebProcessEnded;
  }
  return FailureKind::kWebProcessCrashed;
}

}  // namespace tav
