#include "process/abnormal_end.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/x11/gdkx.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <string>

#include "process/own_stderr.h"
#include "process/private_folder.h"

namespace tav {
namespace {

// SIGQUIT asks for a core dump: it ends like a crash, not like a request to quit.
constexpr std::array kFatalSignals = {SIGTRAP, SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGQUIT};

// The lines are made before any signal comes: a handler may only write what is ready.
std::array<std::string, kFatalSignals.size()>& SignalLines() {
  static std::array<std::string, kFatalSignals.size()> lines;
  return lines;
}

void WriteLine(const std::string& line) {
  const int saved = errno;
  if (::write(OwnStderr(), line.data(), line.size()) < 0) {
    // Nowhere left to say it.
  }
  errno = saved;
}

// The engine's script runtime, once it runs in this process, puts handlers of its own before this one
// for SIGSEGV and SIGBUS and calls this one for the signals that are not its own, with the signal
// blocked and its own handler still installed: raising the signal again from here would only come
// back here when the handler returns, for ever. So the default action is put back and the signal
// unblocked before it is raised: the program ends by it at once, with the core dump and the exit
// status that it would have had. The line is written once, whatever comes back here.
void OnFatalSignal(int signal) {
  static std::atomic_flag written = ATOMIC_FLAG_INIT;
  if (!written.test_and_set()) {
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
      if (kFatalSignals[i] == signal) WriteLine(SignalLines()[i]);
    }
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal);
}

using IoErrorHandler = int (*)(Display*);

// Xlib's handler takes nothing but the display, so the toolkit's own handler, which ends the process,
// is kept here.
IoErrorHandler& ToolkitIoErrorHandler() {
  static IoErrorHandler handler = nullptr;
  return handler;
}

constexpr std::array kEndRequests = {SIGINT, SIGTERM, SIGHUP};

// The status of an end on request during which the display may go, or -1.
std::atomic<int>& ExpectedLossStatus() {
  static std::atomic<int> status{-1};
  return status;
}

// The handlers that were installed before NoteEndRequests(), in the order of kEndRequests.
std::array<struct sigaction, kEndRequests.size()>& EarlierHandlers() {
  static std::array<struct sigaction, kEndRequests.size()> handlers{};
  return handlers;
}

void OnEndRequest(int signal, siginfo_t* info, void* context) {
  int expected = -1;
  ExpectedLossStatus().compare_exchange_strong(expected, 128 + signal);
  for (std::size_t i = 0; i < kEndRequests.size(); ++i) {
    if (kEndRequests[i] != signal) continue;
    const struct sigaction& earlier = EarlierHandlers()[i];
    if ((earlier.sa_flags & SA_SIGINFO) != 0) {
      if (earlier.sa_sigaction != nullptr) earlier.sa_sigaction(signal, info, context);
    } else if (earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN) {
      earlier.sa_handler(signal);
    }
  }
}

// The display lost by a request to end that took the display too: the display's server may have
// been quicker to go than the request was to come here, so a moment is given for it to come.
int OnLostDisplay(Display* display) {
  constexpr int kWaitsForARequest = 50;
  constexpr timespec kWait = {0, 10'000'000};  // 10 ms
  for (int i = 0; i < kWaitsForARequest && ExpectedLossStatus().load() < 0; ++i) ::nanosleep(&kWait, nullptr);
  if (const int status = ExpectedLossStatus().load(); status >= 0) {
    RemovePrivateFolder();
    ::_exit(status);
  }
  WriteLine("tav: the connection to the X display was lost; the program ends.\n");
  RemovePrivateFolder();
  if (ToolkitIoErrorHandler() != nullptr) return ToolkitIoErrorHandler()(display);
  ::_exit(1);
}

}  // namespace

void ReportFatalSignals() {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    const char* name = ::sigabbrev_np(kFatalSignals[i]);
    SignalLines()[i] = std::string("tav: ended by signal SIG") + (name ? name : "?") + " (" +
                       ::strsignal(kFatalSignals[i]) + "); the next start removes its temporary files.\n";
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(kFatalSignals[i], &action, nullptr);
  }
}

void NoteEndRequests() {
  for (std::size_t i = 0; i < kEndRequests.size(); ++i) {
    struct sigaction& earlier = EarlierHandlers()[i];
    if (::sigaction(kEndRequests[i], nullptr, &earlier) != 0) continue;
    // Without a handler of the main loop's, the signal ends the program at once, as it should.
    if ((earlier.sa_flags & SA_SIGINFO) == 0 &&
        (earlier.sa_handler == SIG_DFL || earlier.sa_handler == SIG_IGN))
      continue;
    struct sigaction action = earlier;
    action.sa_sigaction = OnEndRequest;
    action.sa_flags = earlier.sa_flags | SA_SIGINFO;
    ::sigaction(kEndRequests[i], &action, nullptr);
  }
}

void ExpectDisplayLoss(int status) { ExpectedLossStatus().store(status); }

void ReportLostDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display) || ToolkitIoErrorHandler() != nullptr) return;
  ToolkitIoErrorHandler() = XSetIOErrorHandler(OnLostDisplay);
}

}  // namespace tav
