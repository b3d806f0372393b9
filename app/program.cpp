#include "app/program.h"

#include <glib-unix.h>
#include <gtkmm.h>

#include <clocale>
#include <csignal>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/command_line_run.h"
#include "app/form1.h"
#include "platform/abnormal_end.h"
#include "platform/monotonic_clock.h"
#include "platform/quiet_environment.h"
#include "platform/renderer_choice.h"
#include "platform/sandbox_check.h"
#include "user_files/line_list.h"

namespace tav {

namespace {

constexpr const char* kAppId = "com.example.Tav";

std::unique_ptr<Gtk::MessageDialog> ShowStartupError(const Glib::RefPtr<Gtk::Application>& app,
                                                     const std::string& message) {
  auto dialog = std::make_unique<Gtk::MessageDialog>("TAV cannot start", false, Gtk::MessageType::ERROR,
                                                     Gtk::ButtonsType::OK, true);
  dialog->set_secondary_text(message);
  dialog->set_title("TAV cannot start");
  dialog->signal_response().connect([app, window = dialog.get()](int) {
    window->set_visible(false);
    app->quit();
  });
  app->add_window(*dialog);
  dialog->present();
  return dialog;
}

}  // namespace

int RunProgram(int argc, char* argv[], double clock_speed, const std::string& end_page_url) {
  // The texts of the command line, --help's and GLib's own, in the user's language and character set.
  setlocale(LC_ALL, "");
  // Before anything else, so that --help, --version and a usage error leave no trace.
  CommandLineOutcome command_line = ReadCommandLine(argc, argv);
  if (!command_line.options) return command_line.exit_status;
  Glib::RefPtr<Gtk::Application> app;
  CommandLineRun command_line_run(std::move(*command_line.options));
  std::unique_ptr<Form1> form;
  std::unique_ptr<Gtk::MessageDialog> error_dialog;
  int status = 0;

  // A request to end from outside (Ctrl+C in a terminal, the session ending) ends the program as Exit
  // does, so that it cleans up after itself; also from inside a wait.
  std::function<void()> end = [&] {
    if (form) form->EndProgram();
    if (app) app->quit();
  };
  // A run that is to end by itself and is ended from outside before that has not been done: its end
  // status says so, as a shell's does for a program a signal ended (128 + the signal).
  struct SignalEnd {
    int signal;
    std::function<void(int)>* end;
  };
  std::function<void(int)> end_by_signal = [&](int signal) {
    if (command_line_run.EndsByItself() && !command_line_run.RunEnded() && status == 0) status = 128 + signal;
    end();
  };
  std::vector<SignalEnd> signal_ends = {
      {SIGINT, &end_by_signal}, {SIGTERM, &end_by_signal}, {SIGHUP, &end_by_signal}};
  std::vector<guint> signal_sources;
  for (SignalEnd& signal_end : signal_ends) {
    signal_sources.push_back(g_unix_signal_add(
        signal_end.signal,
        [](gpointer data) -> gboolean {
          auto* ending = static_cast<SignalEnd*>(data);
          (*ending->end)(ending->signal);
          return G_SOURCE_CONTINUE;
        },
        &signal_end));
  }
  // After the signals are watched: a signal during the start's slower steps (the session bus may take
  // seconds to answer) is handled once the main loop runs, and ends the program cleanly.
  SetQuietEnvironment();
  ReportFatalSignals();
  ChooseRenderer();
  // Two copies started in two folders run side by side, each on its own lists.
  app = Gtk::Application::create(kAppId, Gio::Application::Flags::NON_UNIQUE);
  MonotonicClock clock(clock_speed);
  GlibEventProcessing events(clock.speed());

  app->signal_activate().connect([&] {
    ReportLostDisplay();
    auto fail = [&](const std::string& message) {
      std::cerr << "tav: " << message << '\n';
      status = 1;
      if (command_line_run.EndsByItself()) {
        app->quit();
      } else {
        error_dialog = ShowStartupError(app, message);
      }
    };
    // The engine would end the program at its first page, without a word.
    if (const std::optional<std::string> problem = WebProcessSandboxProblem()) return fail(*problem);
    Form1Links links;
    if (!end_page_url.empty()) links.end_page_url = end_page_url;
    form = std::make_unique<Form1>(clock, events, links);
    try {
      form->Load();
      command_line_run.OpenReport();
    } catch (const ListFileError& error) {
      return fail(error.what());
    } catch (const ReportFileError& error) {
      return fail(error.what());
    }
    command_line_run.Apply(*form, [&](int end_status) {
      status = end_status;
      end();
    });
    app->add_window(*form);
    form->present();
  });
  // The options were read above; the application sees none of them.
  const int rc = app->run(argc > 0 ? 1 : 0, argv);
  for (guint source : signal_sources) g_source_remove(source);
  form.reset();
  error_dialog.reset();
  return status != 0 ? status : rc;
}

}  // namespace tav
