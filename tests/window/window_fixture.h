#pragma once

// The real window on the real browser, in a temporary working folder with its own lists, driven from
// the test thread's main loop. The run's clock goes fast, so a 20-second wait takes a fraction of a
// second.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/form1.h"
#include "platform/glib_event_processing.h"
#include "platform/monotonic_clock.h"
#include "tests/gui/gui_test_support.h"

namespace tav::testing {

// A folder that exists for one test; the test runs in it.
class WorkingFolder {
 public:
  WorkingFolder();
  ~WorkingFolder();
  const std::filesystem::path& path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// Joins lines with CR LF, as list files are written.
std::string ListFile(const std::vector<std::string>& lines);

// Calls `observe` every few milliseconds, also from inside the run's waits.
class Observer {
 public:
  explicit Observer(std::function<void()> observe, unsigned interval_ms = 5);
  ~Observer();

 private:
  sigc::connection connection_;
};

class WindowTest : public ::testing::Test {
 protected:
  static constexpr double kSpeed = 100;  // a 20-second wait takes 0.2 s
  // Real seconds a page has before it is given up, however short its deadline at this speed: as in the
  // fast-clock build, a fresh web process on a busy machine may take that long to ask for it.
  static constexpr double kDeadlineFloor = 5;

  // Writes the lists, builds the window and runs its startup as the program does, the run made from
  // `choice`.
  void Open(const std::vector<std::string>& web, const std::vector<std::string>& sites,
            const std::string& end_page_url, RunChoice choice = {});
  // The one-page run with `seconds` as its page timeout.
  static RunChoice PageTimeout(std::int64_t seconds) {
    RunChoice choice;
    choice.settings.page_timeout = seconds;
    return choice;
  }
  void TearDown() override;

  Form1& form() { return *form_; }
  std::string Caption(const FixedLabel& label) const { return label.Caption(); }

  WorkingFolder folder;
  MonotonicClock clock{kSpeed};
  GlibEventProcessing events{kSpeed};
  std::unique_ptr<Form1> form_;
};

}  // namespace tav::testing
