#include "window_fixture.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace tav::testing {

WorkingFolder::WorkingFolder() : previous_(std::filesystem::current_path()) {
  std::string name = (std::filesystem::temp_directory_path() / "tav-window-XXXXXX").string();
  // mkdtemp replaces the six X's inside name itself, so name holds the real folder afterwards. A
  // throw here leaves the current folder unchanged.
  if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = name;
  std::filesystem::current_path(path_);
}

WorkingFolder::~WorkingFolder() {
  std::filesystem::current_path(previous_);
  // With an error code, a failed removal cannot throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WorkingFolder::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary);
  out << bytes;
}

std::string ListFile(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

Observer::Observer(std::function<void()> observe, unsigned interval_ms)
    : connection_(Glib::signal_timeout().connect(
          [observe = std::move(observe)] {
            observe();
            // Returning true keeps the timeout repeating; false would end it after one call.
            return true;
          },
          interval_ms)) {}

Observer::~Observer() { connection_.disconnect(); }

void WindowTest::Open(const std::vector<std::string>& web, const std::vector<std::string>& sites,
                      const std::string& end_page_url, RunChoice choice) {
  folder.Write("web.txt", ListFile(web));
  folder.Write("site.txt", ListFile(sites));
  form_ = std::make_unique<Form1>(clock, events, Form1Links{end_page_url, end_page_url});
  form_->LoadLists();
  choice.settings.page_deadline_floor = kDeadlineFloor * kSpeed;
  form_->ShowIntroPage(std::move(choice));
  // In the test's application, as the program's window is in the program's.
  if (auto app = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default())) {
    app->add_window(*form_);
  }
  form_->present();
  // The intro page's completion arrives before anything else happens.
  RunFor(0.3);
}

void WindowTest::TearDown() {
  if (form_) {
    form_->set_visible(false);
    form_.reset();
  }
  RunFor(0.05);
}

}  // namespace tav::testing
