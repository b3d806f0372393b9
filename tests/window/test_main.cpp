#include <glib.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/application_id.h"
#include "app/window_style.h"
#include "process/quiet_environment.h"
#include "tests/hostile/toolkit_warnings.h"

namespace {

// Every WARNING and CRITICAL that this process logs, from any thread, since the current test began.
std::mutex recorded_mutex;
std::vector<std::string> recorded;

GLogWriterOutput RecordWarnings(GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer) {
  if ((level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) != 0) {
    std::string domain, message;
    for (gsize i = 0; i < n_fields; ++i) {
      const std::string_view key = fields[i].key;
      if (key != "GLIB_DOMAIN" && key != "MESSAGE") continue;
      const auto* value = static_cast<const char*>(fields[i].value);
      std::string text = fields[i].length < 0 ? std::string(value) : std::string(value, fields[i].length);
      (key == "MESSAGE" ? message : domain) = std::move(text);
    }
    std::lock_guard lock(recorded_mutex);
    recorded.push_back((domain.empty() ? "" : domain + ": ") + message);
  }
  return g_log_writer_default(level, fields, n_fields, nullptr);
}

// Fails a test during which GTK, GLib or WebKit warned that a signal, a handler or a reference count
// is wrong.
class WarningCheck : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    std::lock_guard lock(recorded_mutex);
    recorded.clear();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::vector<std::string> messages;
    {
      std::lock_guard lock(recorded_mutex);
      messages.swap(recorded);
    }
    for (const auto& message : messages) {
      if (tav::testing::IsWrongUseWarning(message)) ADD_FAILURE() << "toolkit warning: " << message;
    }
  }
};

}  // namespace

// The window suites run with a home of their own, so that a test can see whether anything was written.
int main(int argc, char** argv) {
  g_log_set_writer_func(RecordWarnings, nullptr, nullptr);
  std::string home = (std::filesystem::temp_directory_path() / "tav-home-XXXXXX").string();
  if (!mkdtemp(home.data())) return 2;
  g_setenv("HOME", home.c_str(), TRUE);
  for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
    g_setenv(name, (home + "/" + name).c_str(), TRUE);
  }
  // The web process sandbox keeps its runtime files under XDG_RUNTIME_DIR, a tmpfs on a desktop; GLib
  // would fall back to the cache folder in the home when it is unset.
  std::string runtime = (std::filesystem::temp_directory_path() / "tav-runtime-XXXXXX").string();
  if (!mkdtemp(runtime.data())) return 2;
  g_setenv("XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
  // The window's accessible roles and properties are kept by GTK's test backend, as they are wherever
  // its AT-SPI backend finds no bus; the program itself turns accessibility off there.
  g_setenv("GTK_A11Y", "test", FALSE);
  tav::SetQuietEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new WarningCheck);
  auto app = Gtk::Application::create(std::string(tav::kApplicationId) + ".Tests",
                                      Gio::Application::Flags::NON_UNIQUE);
  app->register_application();
  // What the program's application gives its window: the look on the display, and Ctrl+Q.
  tav::UseWindowStyle();
  tav::AddQuitAction(*app);
  const int status = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  std::filesystem::remove_all(runtime, ignored);
  return status;
}
