#include "process/ending_signals.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

namespace tav {
namespace {

constexpr std::array kEndingSignals = {SIGINT,    SIGTERM, SIGHUP,  SIGUSR1, SIGUSR2,   SIGALRM,
                                       SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSTKFLT, SIGXFSZ};

// What each watched signal's handler needs; a handler may only read it and write to the pipe.
struct SignalRoute {
  int pipe = -1;               // the write end, -1 for none
  struct sigaction engine {};  // the handler that was there before, if it was not the default
  bool to_engine = false;
};

std::array<SignalRoute, NSIG>& Routes() {
  static std::array<SignalRoute, NSIG> routes;
  return routes;
}

void OnSignal(int signal, siginfo_t* info, void* context) {
  const SignalRoute& route = Routes()[static_cast<std::size_t>(signal)];
  if (route.to_engine && info != nullptr && info->si_code == SI_TKILL && info->si_pid == ::getpid()) {
    if ((route.engine.sa_flags & SA_SIGINFO) != 0) {
      route.engine.sa_sigaction(signal, info, context);
    } else {
      route.engine.sa_handler(signal);
    }
    return;
  }
  const int saved = errno;
  const char byte = 1;
  if (::write(route.pipe, &byte, 1) < 0) {
    // A full pipe already holds a wake-up.
  }
  errno = saved;
}

struct Watch {
  GSourceFunc handler;
  void* data;
};

gboolean OnPipe(int fd, GIOCondition /*condition*/, void* data) {
  char bytes[64];
  while (::read(fd, bytes, sizeof bytes) > 0) {
  }
  const auto* watch = static_cast<const Watch*>(data);
  return watch->handler(watch->data);
}

}  // namespace

std::span<const int> EndingSignals() { return kEndingSignals; }

unsigned AddSignalWatch(int signal, GSourceFunc handler, void* data) {
  // GLib keeps one handler for each signal it watches, shared by all its watches of that signal (the
  // session bus probe has some of its own): one of ours there would be replaced by GLib's, and the
  // default action put back once GLib's last watch of the signal went.
  if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP || signal == SIGUSR2) {
    return g_unix_signal_add(signal, handler, data);
  }
  int ends[2] = {-1, -1};
  if (signal <= 0 || signal >= NSIG || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return 0;
  SignalRoute& route = Routes()[static_cast<std::size_t>(signal)];
  struct sigaction before {};
  ::sigaction(signal, nullptr, &before);
  const bool engines = (before.sa_flags & SA_SIGINFO) != 0
                           ? before.sa_sigaction != OnSignal
                           : before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN;
  if (engines) route.engine = before;
  route.pipe = ends[1];
  route.to_engine = engines;
  // The engine's handler runs as it was set up to: with the signals it blocks blocked.
  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  if (engines) {
    action.sa_mask = before.sa_mask;
  } else {
    sigemptyset(&action.sa_mask);
  }
  ::sigaction(signal, &action, nullptr);
  // The watch lives as long as its source; the pipe as long as the program, since a signal may still
  // come after the source is gone.
  return g_unix_fd_add_full(G_PRIORITY_DEFAULT, ends[0], G_IO_IN, OnPipe, new Watch{handler, data},
                            [](void* watch) { delete static_cast<Watch*>(watch); });
}

std::string SignalName(int signal) {
  const char* name = ::sigabbrev_np(signal);
  return std::string("SIG") + (name != nullptr ? name : "?") + " (" + ::strsignal(signal) + ")";
}

}  // namespace tav
