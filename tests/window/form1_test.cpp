#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../gui/loopback_server.h"
#include "pages/builtin_pages.h"
#include "window_fixture.h"

namespace tav::testing {
namespace {

using Strings = std::vector<std::string>;

Strings FilesBelow(const std::filesystem::path& folder) {
  Strings files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    files.push_back(entry.path().lexically_relative(folder).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class Form1Test : public WindowTest {
 protected:
  // Runs until the run has ended and the end page has been asked for.
  bool RunToTheEnd(double seconds = 30) {
    return WaitUntil([this] { return form().state().Finished && !form().Timer1.armed() && Settled(); },
                     seconds);
  }
  bool Settled() {
    // The end page follows the last wait; give it the time of one wait.
    if (!form().state().Finished) return false;
    if (!finished_at_) finished_at_ = g_get_monotonic_time();
    return g_get_monotonic_time() - finished_at_ > 500000;
  }

  // Where `control` sits in the window's client area, border included.
  graphene_rect_t Bounds(Gtk::Widget& control) {
    graphene_rect_t bounds{};
    EXPECT_TRUE(gtk_widget_compute_bounds(control.gobj(), GTK_WIDGET(form().gobj()), &bounds));
    return bounds;
  }

  LoopbackServer server;
  gint64 finished_at_ = 0;
};

TEST_F(Form1Test, StartupShowsTheTotalTheHintAndTheIntroPageWithTheTimerOff) {
  Open({server.Url("/page/a?"), server.Url("/page/b?"), server.Url("/page/c?")}, {"one"}, server.Url("/end"));
  EXPECT_EQ(Caption(form().Label1), "Websites: total  3");
  EXPECT_EQ(Caption(form().Label5), "Total backlinks:");
  EXPECT_EQ(Caption(form().Label3), "Load page") << "the intro page's completion changes nothing";
  EXPECT_EQ(Caption(form().Label2), "");
  EXPECT_EQ(std::string(form().Text1.get_text()), "Вводить без http://");
  auto* focus = form().get_focus();
  EXPECT_TRUE(focus && (focus == &form().Text1 || focus->is_ancestor(form().Text1)));
  EXPECT_EQ(form().Text1.get_position(), 0);
  EXPECT_FALSE(form().Timer1.armed());
  EXPECT_EQ(form().state().IntroPage, BuildIntroPage());
  EXPECT_TRUE(server.Requests().empty()) << "nothing is loaded before Start";
}

struct Place {
  const char* name;
  Gtk::Widget* control;
  int x, y, width, height;
};

TEST_F(Form1Test, EveryControlSitsAtItsPlaceWithItsSize) {
  Open({server.Url("/page/a?")}, {"one"}, server.Url("/end"));
  RunFor(0.2);
  auto& f = form();
  const Place places[] = {
      {"Check2", &f.Check2, 560, 440, 17, 17},
      {"Check1", &f.Check1, 560, 408, 17, 25},
      {"Picture5", &f.Picture5, 592, 472, 133, 49},
      {"Picture4", &f.Picture4, 120, 16, 530, 54},
      {"Picture3", &f.Picture3, 376, 400, 169, 129},
      {"WebBrowser1", &f.WebBrowser1.widget(), 8, 112, 729, 281},
      {"Text1", &f.Text1, 8, 80, 729, 28},
      {"Label7", &f.Label7, 584, 440, 113, 25},
      {"Label6", &f.Label6, 584, 408, 105, 25},
      {"Label5", &f.Label5, 8, 504, 209, 25},
      {"Label1", &f.Label1, 8, 472, 201, 25},
      {"Label4", &f.Label4, 8, 408, 65, 25},
      {"Label3", &f.Label3, 8, 440, 353, 25},
      {"Label2", &f.Label2, 88, 408, 73, 25},
  };
  EXPECT_EQ(f.get_width(), 744);
  EXPECT_EQ(f.get_height(), 542);
  for (const auto& p : places) {
    SCOPED_TRACE(p.name);
    const auto bounds = Bounds(*p.control);
    EXPECT_EQ(bounds.origin.x, p.x);
    EXPECT_EQ(bounds.origin.y, p.y);
    EXPECT_EQ(bounds.size.width, p.width);
    EXPECT_EQ(bounds.size.height, p.height);
  }
  EXPECT_FALSE(f.Picture1.get_visible());
  EXPECT_FALSE(f.Picture2.get_visible());
  EXPECT_EQ(std::string(f.Check1.get_tooltip_text()), "Extra Slow Generate");
  EXPECT_EQ(std::string(f.Check2.get_tooltip_text()), "Multi Site Mode");
  EXPECT_EQ(std::string(f.get_title()), "SEO Back link generator TAV ver 1.02");
}

// A long status line is cut off at its box instead of moving or growing anything.
TEST_F(Form1Test, LongCaptionsAreCutOffAtTheirBox) {
  const std::string long_prefix = server.Url("/page/" + std::string(400, 'x') + "?");
  Open({long_prefix}, {"one"}, server.Url("/end"));
  form().Text1.set_text("site");
  form().Picture3.signal_click().emit();
  ASSERT_TRUE(WaitUntil([this] { return form().state().Finished; }, 10));
  RunFor(0.1);
  EXPECT_EQ(form().get_width(), 744);
  EXPECT_EQ(Bounds(form().Label3).size.width, 353);
  EXPECT_EQ(Bounds(form().Text1).size.width, 729);
}

TEST_F(Form1Test, SingleSiteRunRequestsEveryTargetInOrderThenTheEndPage) {
  Open({server.Url("/page/a?"), server.Url("/page/b?"), server.Url("/page/c?")}, {"one"}, server.Url("/end"));
  form().Text1.set_text("site.test");
  form().Picture3.signal_click().emit();
  ASSERT_TRUE(RunToTheEnd());

  EXPECT_EQ(server.Requests(),
            (Strings{"/page/a?site.test", "/page/b?site.test", "/page/c?site.test", "/end"}));
  EXPECT_EQ(Caption(form().Label5), "Total backlinks:  3");
  EXPECT_EQ(std::string(form().Text1.get_text()), server.Url("/page/c?site.test"));
  EXPECT_EQ(Caption(form().Label3), "Load failed: HTTP 404") << "the end page of this test is not there";
}

TEST_F(Form1Test, MultiSiteRunPairsEveryPrefixWithEverySite) {
  Open({server.Url("/page/a?"), server.Url("/page/b?")}, {"one.test", "two.test"}, server.Url("/end"));
  form().Check2.set_active(true);
  EXPECT_FALSE(form().Text1.get_visible());
  EXPECT_FALSE(form().Check2.get_visible());
  EXPECT_FALSE(form().Label7.get_visible());
  form().Picture3.signal_click().emit();
  EXPECT_TRUE(form().Text1.get_visible());
  ASSERT_TRUE(RunToTheEnd());

  EXPECT_EQ(server.Requests(),
            (Strings{"/page/a?one.test", "/page/b?one.test", "/page/a?two.test", "/page/b?two.test"}))
      << "the finish page is our own and loads nothing";
  EXPECT_EQ(Caption(form().Label5), "Total backlinks:  4");
  EXPECT_EQ(form().state().FinishPage, BuildFinishPage(4, 2));
  EXPECT_EQ(Caption(form().Label3), "Back link generated ") << "the finish page completed";
}

// Presses a key on the real keyboard of the display, over the window.
void PressKey(const char* key) {
  const char* argv[] = {"xdotool", "mousemove", "400", "250", "key", key, nullptr};
  g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
               nullptr, nullptr, nullptr);
}

TEST_F(Form1Test, TabWalksTheControlsInTheWindowsOrder) {
  Open({server.Url("/page/a?")}, {"one"}, server.Url("/end"));
  auto& f = form();
  const std::pair<const char*, Gtk::Widget*> controls[] = {
      {"Text1", &f.Text1},       {"WebBrowser1", &f.WebBrowser1.widget()},
      {"Picture3", &f.Picture3}, {"Picture4", &f.Picture4},
      {"Picture5", &f.Picture5}, {"Check1", &f.Check1},
      {"Check2", &f.Check2}};
  auto focused = [&]() -> std::string {
    auto* focus = f.get_focus();
    for (const auto& [name, control] : controls) {
      if (focus && (focus == control || focus->is_ancestor(*control))) return name;
    }
    return "none";
  };
  auto walk = [&](int presses) {
    Strings seen;
    for (int i = 0; i < presses; ++i) {
      PressKey("Tab");
      RunFor(0.1);
      seen.push_back(focused());
    }
    return seen;
  };
  ASSERT_EQ(focused(), "Text1");
  EXPECT_EQ(walk(7),
            (Strings{"WebBrowser1", "Picture3", "Picture4", "Picture5", "Check1", "Check2", "Text1"}));
  f.Check2.set_active(true);
  EXPECT_EQ(walk(5), (Strings{"WebBrowser1", "Picture3", "Picture4", "Picture5", "Check1"}))
      << "after Multi Site the hidden box and option drop out";
  EXPECT_EQ(walk(1).back(), "WebBrowser1");
}

// Types on the real keyboard of the display, into whatever has the focus.
void TypeText(const std::string& text) {
  const char* argv[] = {"xdotool", "type", "--delay", "20", text.c_str(), nullptr};
  g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
               nullptr, nullptr, nullptr);
}

struct HintRow {
  const char* name;
  bool click_first;  // a real click into the box before typing
  std::string typed;
  std::string box;   // what the box shows before Start
  Strings requests;  // what the server sees after Start

  friend void PrintTo(const HintRow& row, std::ostream* os) { *os << row.name; }
};

class EntryHintTest : public Form1Test, public ::testing::WithParamInterface<HintRow> {};

// The hint shows until the user clicks or types, and never becomes part of the site.
TEST_P(EntryHintTest, IsNeverPartOfTheSite) {
  const auto& row = GetParam();
  Open({server.Url("/page/a?"), server.Url("/page/b?")}, {"one"}, server.Url("/end"));
  RunFor(0.3);
  if (row.click_first) {
    ASSERT_TRUE(ClickAt(8 + 300, 80 + 14));
  }
  if (!row.typed.empty()) TypeText(row.typed);
  RunFor(0.3);
  EXPECT_EQ(std::string(form().Text1.get_text()), row.box);
  ASSERT_TRUE(ClickAt(376 + 150, 400 + 120));  // Start, on the green part right of and below the image
  RunFor(0.3);
  if (row.requests.empty()) {
    RunFor(1.0);  // five waits' time
    EXPECT_TRUE(server.Requests().empty()) << ::testing::PrintToString(server.Requests());
    EXPECT_FALSE(form().Timer1.armed());
    EXPECT_FALSE(form().state().Started);
    EXPECT_EQ(std::string(form().Text1.get_text()), row.box) << "Start leaves the box alone";
  } else {
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(server.Requests(), row.requests);
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryHintTest,
                         ::testing::Values(HintRow{"Untouched", false, "", "Вводить без http://", {}},
                                           HintRow{"TypedBeforeAnyClick",
                                                   false,
                                                   "example.com",
                                                   "example.com",
                                                   {"/page/a?example.com", "/page/b?example.com", "/end"}},
                                           HintRow{"ClickedAndLeftEmpty", true, "", "", {}},
                                           HintRow{"ClickedThenTyped",
                                                   true,
                                                   "example.com",
                                                   "example.com",
                                                   {"/page/a?example.com", "/page/b?example.com", "/end"}}),
                         [](const ::testing::TestParamInfo<HintRow>& row) {
                           return std::string(row.param.name);
                         });

TEST_F(Form1Test, DeletingAtTheHintEmptiesTheBox) {
  Open({server.Url("/page/a?")}, {"one"}, server.Url("/end"));
  RunFor(0.3);
  PressKey("Delete");
  RunFor(0.2);
  EXPECT_EQ(std::string(form().Text1.get_text()), "");
  TypeText("x.test");
  RunFor(0.3);
  EXPECT_EQ(std::string(form().Text1.get_text()), "x.test");
}

struct StatusRow {
  const char* name;
  std::string path;  // empty: an address on which the connection is refused
  std::string status;

  friend void PrintTo(const StatusRow& row, std::ostream* os) { *os << row.name; }
};

class StatusLineTest : public Form1Test, public ::testing::WithParamInterface<StatusRow> {};

TEST_P(StatusLineTest, TellsWhetherThePageLoaded) {
  const auto& row = GetParam();
  const std::string target = row.path.empty() ? LoopbackServer::RefusedUrl() : server.Url(row.path + "?");
  Open({target, server.Url("/page/next?")}, {"one"}, server.Url("/end"));
  std::string first_status;
  Observer watch([&] {
    const auto status = Caption(form().Label3);
    if (first_status.empty() && form().state().BacklinkCount == 1 && status != "Load page")
      first_status = status;
  });
  form().Text1.set_text("x");
  form().Picture3.signal_click().emit();
  ASSERT_TRUE(RunToTheEnd());
  EXPECT_EQ(first_status, row.status);
  EXPECT_TRUE(server.Received("/page/next?x")) << "the run goes on after a failed page";
}

INSTANTIATE_TEST_SUITE_P(
    Pages, StatusLineTest,
    ::testing::Values(StatusRow{"Loaded", "/page/fine", "Back link generated "},
                      StatusRow{"NotFound", "/status/404", "Load failed: HTTP 404"},
                      StatusRow{"ServerError", "/status/500", "Load failed: HTTP 500"},
                      StatusRow{"ConnectionRefused", "", "Load failed: connection refused"}),
    [](const ::testing::TestParamInfo<StatusRow>& row) { return std::string(row.param.name); });

TEST_F(Form1Test, HostilePagesPassWithoutADialogAWindowOrAFile) {
  const auto home = std::filesystem::path(g_get_home_dir());
  const auto before = FilesBelow(home);
  Open({server.Url("/alert-loop?"), server.Url("/open-windows?"), server.Url("/auth?"),
        server.Url("/download?"), server.Url("/html-attachment?"), server.Url("/page/last?")},
       {"one"}, server.Url("/end"));
  std::size_t most_windows = 0;
  Observer watch(
      [&] { most_windows = std::max<std::size_t>(most_windows, Gtk::Window::list_toplevels().size()); });
  form().Text1.set_text("x");
  form().Picture3.signal_click().emit();
  ASSERT_TRUE(RunToTheEnd(60));

  EXPECT_TRUE(server.Received("/page/last?x"));
  EXPECT_EQ(form().state().BacklinkCount, 6);
  EXPECT_EQ(most_windows, Gtk::Window::list_toplevels().size())
      << "a dialog or a window opened during the run";
  EXPECT_EQ(FilesBelow(home), before) << "something was written to the home folder";
}

// Exit and closing the window both end the program in the middle of a wait.
class EndDuringAWaitTest : public Form1Test, public ::testing::WithParamInterface<bool> {};

TEST_P(EndDuringAWaitTest, EndsTheProgramAtOnce) {
  const bool close_the_window = GetParam();
  Open({server.Url("/page/a?"), server.Url("/page/b?")}, {"one"}, server.Url("/end"));
  form().Text1.set_text("x");
  bool ended = false;
  Observer end_in_wait([&] {
    if (!ended && server.Received("/page/a?x")) {
      ended = true;
      if (close_the_window) {
        form().close();
      } else {
        form().Picture5.signal_click().emit();
      }
    }
  });
  form().Picture3.signal_click().emit();
  ASSERT_TRUE(WaitUntil([&] { return ended; }, 10));
  RunFor(1.0);  // five waits' time

  EXPECT_EQ(server.Requests(), (Strings{"/page/a?x"})) << "no further request and no end page";
  EXPECT_FALSE(form().get_visible());
  EXPECT_FALSE(form().Timer1.armed());
}

INSTANTIATE_TEST_SUITE_P(Ways, EndDuringAWaitTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           return std::string(row.param ? "ClosingTheWindow" : "ExitImage");
                         });

}  // namespace
}  // namespace tav::testing
