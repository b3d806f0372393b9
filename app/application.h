#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "app/command_line_run.h"
#include "app/form1.h"
#include "options/command_line_options.h"
#include "platform/glib_event_processing.h"
#include "platform/monotonic_clock.h"

namespace tav {

// What a build may change of the program's start: only test builds pass anything but the defaults.
struct StartSettings {
  double clock_speed = 1.0;  // the run's seconds pass this many times faster
  std::string end_page_url;  // when not empty, the end page of a single-site run
  // Real seconds that no page is given up sooner than after its request, whatever the clock's speed.
  double page_deadline_floor = 0;
};

// Adds the action app.quit to `app`, with Ctrl+Q as its keys: it ends every window Form1 of `app` as
// Exit does, then the application.
void AddQuitAction(Gtk::Application& app);

// The program as a GTK application. It owns the start: the command line, the look of the window on
// the display, the quit action, the window on the lists of the working folder (or, when a list file
// or the report cannot be used, an error report naming it, in a dialog and on stderr, and exit status
// 1), and the ends by signal.
class Application : public Gtk::Application {
 public:
  // The program's entry: returns its exit status.
  static int Main(int argc, char* argv[], const StartSettings& settings = {});

 protected:
  Application(CommandLineOptions options, const StartSettings& settings);

  void on_startup() override;
  void on_activate() override;

 private:
  struct SignalEnd {
    Application* application = nullptr;  // none until it is made
    int signal = 0;
  };
  // A request to end from outside (Ctrl+C in a terminal, the session ending) ends the program as Exit
  // does, so that it cleans up after itself; also from inside a wait. The watches are made before the
  // application, so that a signal during the start's slower steps is handled once the main loop runs.
  struct SignalWatches {
    SignalWatches();
    ~SignalWatches() { Remove(); }
    SignalWatches(const SignalWatches&) = delete;
    SignalWatches& operator=(const SignalWatches&) = delete;
    void EndWith(Application* ended);
    // Watches one more signal; at most as many as EndingSignals() in all.
    void Watch(int signal);
    void Remove();

    Application* application = nullptr;
    std::vector<SignalEnd> ends;
    std::vector<unsigned> sources;
  };

  static int OnSignal(void* data);
  void EndBySignal(int signal);
  void EndProgram();
  // Shows why the program cannot start, or, when it is to end by itself, only says it on stderr.
  void FailToStart(const std::string& message);
  int ExitStatus(int run_status) const { return status_ != 0 ? status_ : run_status; }

  StartSettings settings_;
  MonotonicClock clock_;
  GlibEventProcessing events_;
  CommandLineRun command_line_run_;
  std::unique_ptr<Form1> form_;
  std::unique_ptr<Gtk::MessageDialog> error_dialog_;
  SignalWatches* signal_watches_ = nullptr;  // while Main runs the application
  int status_ = 0;
};

}  // namespace tav
