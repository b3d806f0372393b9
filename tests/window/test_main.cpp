#include <glib.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>
#include <string>

#include "platform/quiet_environment.h"

// The window suites run with a home of their own, so that a test can see whether anything was written.
int main(int argc, char** argv) {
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
  tav::SetQuietEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  auto app = Gtk::Application::create("com.example.Tav.Tests", Gio::Application::Flags::NON_UNIQUE);
  app->register_application();
  const int status = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  std::filesystem::remove_all(runtime, ignored);
  return status;
}
