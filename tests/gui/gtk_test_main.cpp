// The main of the suites that need a display: private folders, the program's quiet environment, then
// GTK, then the tests. Each test runs in a process of its own (CTest runs them one by one), so every
// test starts with empty folders and a fresh web process.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include "process/quiet_environment.h"
#include "tests/gui/gui_test_support.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();  // test discovery, possibly without a display

  tav::testing::PrepareTestFolders();
  tav::SetQuietEnvironment();
  g_setenv("GTK_A11Y", "none", TRUE);  // no accessibility bus here; quiets a warning only
  if (!gtk_init_check()) {
    fprintf(stderr, "no display: run the suite under xvfb-run\n");
    return 1;
  }
  Gtk::init_gtkmm_internals();
  int result = RUN_ALL_TESTS();
  tav::testing::RemoveTestFolders();
  return result;
}
