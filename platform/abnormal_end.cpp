#include "platform/abnormal_end.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/x11/gdkx.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "platform/private_folder.h"

namespace tav {
namespace {

constexpr std::array kFatalSignals = {SIGTRAP, SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE};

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

// Installed with SA_RESETHAND and SA_NODEFER: raising the signal again ends the program by it at once,
// with the core dump and the exit status that it would have had.
void OnFatalSignal(int signal) {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (kFatalSignals[i] == signal) WriteLine(SignalLines()[i]);
  }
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
