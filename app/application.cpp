#include "app/application.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "app/application_id.h"
#include "app/command_line.h"
#include "app/window_style.h"
#include "process/abnormal_end.h"
#include "process/display_check.h"
#include "process/ending_signals.h"
#include "process/engine_processes.h"
#include "process/own_stderr.h"
#include "process/quiet_environment.h"
#include "process/renderer_choice.h"
#include "process/sandbox_check.h"
#include "user_files/file_error.h"
#include "user_files/line_list.h"

namespace tav {

namespace {

// The requests to end that say nothing: Ctrl+C, a kill without a signal named, the terminal gone.
constexpr int kQuietEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A standard stream that was closed at start would be the number of the next file opened (the private
// folder's lock file, a report), and the program's lines would go into it: it gets /dev/null instead.
void OpenClosedStandardStreams() {
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != stream) {
      ::dup2(opened, stream);
      ::close(opened);
    }
  }
}

}  // namespace

void AddQuitAction(Gtk::Application& app) {
  app.add_action("quit", [&app] {
    for (Gtk::Window* window : app.get_windows()) {
      if (auto* form = dynamic_cast<Form1*>(window)) form->EndProgram();
    }
    app.quit();
  });
  // Shift held down, or Caps Lock on, changes nothing.
  app.set_accels_for_action("app.quit", {"<Primary>q", "<Primary><Shift>q"});
}

int Application::Main(int argc, char* argv[], const StartSettings& settings) {
  OpenClosedStandardStreams();
  // The texts of the command line, --help's and GLib's own, in the user's language and character set.
  setlocale(LC_ALL, "");
  // Before anything else, so that --help, --version and a usage error leave no trace.
  CommandLineOutcome command_line = ReadCommandLine(argc, argv);
  if (!command_line.options) return command_line.exit_status;
  KeepEngineLinesOffStderr();
  // Before the start's slower steps (the session bus may take seconds to answer).
  SignalWatches signal_watches;
  NoteEndRequests();
  SetQuietEnvironment();
  ReportFatalSignals();
  ChooseRenderer();
  if (const std::optional<std::string> problem = DisplayProblem()) {
    std::cerr << "tav: " << *problem << '\n';
    return 1;
  }
  const auto application =
      Glib::make_refptr_for_instance(new Application(std::move(*command_line.options), settings));
  signal_watches.EndWith(application.get());
  // The options were read above; the application sees none of them.
  const int status = application->run(argc > 0 ? 1 : 0, argv);
  // The window and the dialog go before the application does, as they came after it.
  signal_watches.Remove();
  application->signal_watches_ = nullptr;
  application->form_.reset();
  application->error_dialog_.reset();
  // A web process that was still being started (a SIGTERM early in the start) would outlive the
  // program a moment and complain about the display that went with it.
  EndEngineProcesses(1.0);
  return application->ExitStatus(status);
}

// Two copies started in two folders run side by side, each on its own lists.
Application::Application(CommandLineOptions options, const StartSettings& settings)
    : Gtk::Application(kApplicationId, Gio::Application::Flags::NON_UNIQUE),
      settings_(settings),
      clock_(settings.clock_speed),
      events_(clock_.speed()),
      command_line_run_(std::move(options)) {}

Application::SignalWatches::SignalWatches() {
  const std::span<const int> signals = EndingSignals();
  ends.reserve(signals.size());
  for (int signal : signals) {
    if (signal != kEngineThreadSignal) Watch(signal);
  }
}

void Application::SignalWatches::Watch(int signal) {
  ends.push_back({application, signal});
  sources.push_back(AddSignalWatch(signal, &Application::OnSignal, &ends.back()));
}

void Application::SignalWatches::EndWith(Application* ended) {
  application = ended;
  ended->signal_watches_ = this;
  for (SignalEnd& end : ends) end.application = ended;
}

void Application::SignalWatches::Remove() {
  for (unsigned source : sources) {
    if (source != 0) g_source_remove(source);
  }
  sources.clear();
}

// Only the main loop dispatches a signal, and it runs once the application is made.
int Application::OnSignal(void* data) {
  const auto* ending = static_cast<const SignalEnd*>(data);
  if (ending->application != nullptr) ending->application->EndBySignal(ending->signal);
  return G_SOURCE_CONTINUE;
}

// A run that is to end by itself and is ended from outside before that has not been done: its end
// status says so, as a shell's does for a program a signal ended (128 + the signal).
void Application::EndBySignal(int signal) {
  if (std::find(std::begin(kQuietEndingSignals), std::end(kQuietEndingSignals), signal) ==
      std::end(kQuietEndingSignals)) {
    std::cerr << "tav: ended by signal " << SignalName(signal) << '\n';
  }
  if (command_line_run_.EndsByItself() && !command_line_run_.RunEnded() && status_ == 0) {
    status_ = 128 + signal;
  }
  ExpectDisplayLoss(status_);
  EndProgram();
}

void Application::EndProgram() {
  if (form_) form_->EndProgram();
  quit();
}

void Application::on_startup() {
  Gtk::Application::on_startup();
  UseWindowStyle();
  AddQuitAction(*this);
}

void Application::on_activate() {
  ReportLostDisplay();
  // The engine would end the program at its first page, without a word.
  if (const std::optional<std::string> problem = WebProcessSandboxProblem()) return FailToStart(*problem);
  Form1Links links;
  if (!settings_.end_page_url.empty()) links.end_page_url = settings_.end_page_url;
  form_ = std::make_unique<Form1>(clock_, events_, links);
  // The window's views have started the engine, and with it the handler of its own signal.
  if (signal_watches_ != nullptr) signal_watches_->Watch(kEngineThreadSignal);
  try {
    form_->LoadLists();
    // Before the intro page: a start that stops here has started no web process, which would
    // otherwise outlive the program a moment and complain on stderr about a display gone with it.
    command_line_run_.OpenReport();
  } catch (const FileError& error) {
    return FailToStart(error.what());
  }
  const auto end_program = [this](int end_status) {
    status_ = end_status;
    EndProgram();
  };
  RunChoice choice = command_line_run_.Choice(clock_.speed(), end_program);
  choice.settings.page_deadline_floor = settings_.page_deadline_floor * clock_.speed();
  form_->ShowIntroPage(std::move(choice));
  command_line_run_.Apply(*form_, end_program);
  add_window(*form_);
  form_->present();
}

void Application::FailToStart(const std::string& message) {
  std::cerr << "tav: " << message << '\n';
  status_ = 1;
  if (command_line_run_.EndsByItself()) {
    quit();
    return;
  }
  error_dialog_ = std::make_unique<Gtk::MessageDialog>("TAV cannot start", false, Gtk::MessageType::ERROR,
                                                       Gtk::ButtonsType::OK, true);
  error_dialog_->set_secondary_text(message);
  error_dialog_->set_title("TAV cannot start");
  // The window that could not start is never shown, but the dialog is its own: the toolkit would
  // otherwise say on stderr that a dialog belongs to no window.
  if (form_) error_dialog_->set_transient_for(*form_);
  error_dialog_->signal_response().connect([this](int) {
    error_dialog_->set_visible(false);
    quit();
  });
  add_window(*error_dialog_);
  error_dialog_->present();
}

}  // namespace tav
