#include "process/abnormal_end.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/x11/gdkx.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <string>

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
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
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

int OnLostDisplay(Display* display) {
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

void ReportLostDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display) || ToolkitIoErrorHandler() != nullptr) return;
  ToolkitIoErrorHandler() = XSetIOErrorHandler(OnLostDisplay);
}

}  // namespace tav
