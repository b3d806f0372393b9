/*
 * Drives the real Form1 window through startup, layout, runs, keyboard, accessibility and ending,
 * with a loopback server standing in for the websites. Form1Test adds the server and the
 * end-of-run wait to WindowTest, and the parameterized fixtures derive from it to repeat one
 * scenario over a table of rows. A test first calls Open with target prefixes, a site list and an
 * end address, then acts on the controls, lets the main loop run, and finally compares captions,
 * form state and the requests the server recorded. Observers sample states that exist only in the
 * middle of a run, because afterwards the captions have moved on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/window_title.h"
#include "pages/builtin_pages.h"
#include "tests/gui/loopback_server.h"
#include "tests/window/window_fixture.h"

namespace tav::testing {
namespace {

using Strings = std::vector<std::string>;

// Lists folders as well as files, as paths relative to `folder`. Only names are collected, so a
// change inside an existing file does not show. A folder that cannot be opened makes the iterator
// throw.
Strings FilesBelow(const std::filesystem::path& folder) {
  Strings files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    files.push_back(entry.path().lexically_relative(folder).string());
  }
  // Directory iteration has no defined order; sorting lets two listings be compared with ==.
  std::sort(files.begin(), files.end());
  return files;
}

class Form1Test : public WindowTest {
 protected:
  // Runs until the run has ended and the end page has been asked for.
  bool RunToTheEnd(double seconds = 30) {
    // The order of the conditions matters: Settled() starts its clock on its first call after the
    // end, so it is reached only once the run is finished and the timer is off.
    return WaitUntil([this] { return form().state().Finished && !form().Timer1.armed() && Settled(); },
                     seconds);
  }
  bool Settled() {
    // The end page follows the last wait; give it the time of one wait.
    if (!form().state().Finished) return false;
    // Zero means that the end has not been seen yet. The first poll after it stores the time, and
    // later polls measure from there.
    if (!finished_at_) finished_at_ = g_get_monotonic_time();
    // The monotonic clock counts microseconds, so this turns true half a second after the stored
    // time.
    return g_get_monotonic_time() - finished_at_ > 500000;
  }

  // Where `control` sits in the window's client area, border included.
  graphene_rect_t Bounds(Gtk::Widget& control) {
    graphene_rect_t bounds{};
    // An ASSERT cannot be used in a function that returns a value, so a failure is recorded here
    // and the caller goes on with the rectangle as it is.
    EXPECT_TRUE(gtk_widget_compute_bounds(control.gobj(), GTK_WIDGET(form().gobj()), &bounds));
    return bounds;
  }

  // GoogleTest builds a new fixture for each test, so each one has its own server and no requests
  // carried over from another test.
  LoopbackServer server;
  gint64 finished_at_ = 0;
};

// Three prefixes give the total of 3. The site list has one entry and does not enter into that
// number.
TEST_F(Form1Test, StartupShowsTheTotalTheHintAndTheIntroPageWithTheTimerOff) {
  Open({server.Url("/page/a?"), server.Url("/page/b?"), server.Url("/page/c?")}, {"one"}, server.Url("/end"));
  EXPECT_EQ(Caption(form().Label1), "Websites: total  3");
  EXPECT_EQ(Caption(form().Label5), "Total backlinks:");
  EXPECT_EQ(Caption(form().Label3), "Load page") << "the intro page's completion changes nothing";
  EXPECT_EQ(Caption(form().Label2), "");
  EXPECT_EQ(std::string(form().Text1.get_text()), "Вводить без http://");
  auto* focus = form().get_focus();
  // The focus may rest on a widget inside the box rather than on the box itself, so a descendant
  // of Text1 counts too.
  EXPECT_TRUE(focus && (focus == &form().Text1 || focus->is_ancestor(form().Text1)));
  // The caret stands before the hint, which is where the first key typed or deleted takes effect.
  EXPECT_EQ(form().Text1.get_position(), 0);
  EXPECT_FALSE(form().Timer1.armed());
  EXPECT_EQ(form().state().IntroPage, BuildIntroPage());
  EXPECT_TRUE(server.Requests().empty()) << "nothing is loaded before Start";
}

// An expected rectangle in window coordinates, measured from the top left corner as Bounds()
// returns it.
struct Place {
  const char* name;
  Gtk::Widget* control;
  int x, y, width, height;
};

TEST_F(Form1Test, EveryControlSitsAtItsPlaceWithItsSize) {
  Open({server.Url("/page/a?")}, {"one"}, server.Url("/end"));
  // GTK gives widgets their sizes while the main loop runs, so the positions are read only after
  // it has had some time.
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
    // The loop checks all controls with the same lines; the trace adds the control's name to a
    // failure message.
    SCOPED_TRACE(p.name);
    const auto bounds = Bounds(*p.control);
    EXPECT_EQ(bounds.origin.x, p.x);
    EXPECT_EQ(bounds.origin.y, p.y);
    EXPECT_EQ(bounds.size.width, p.width);
    EXPECT_EQ(bounds.size.height, p.height);
  }
  // These two pictures are members of the form but stay hidden, which is why the table has no row
  // for them.
  EXPECT_FALSE(f.Picture1.get_visible());
  EXPECT_FALSE(f.Picture2.get_visible());
  EXPECT_EQ(std::string(f.Check1.get_tooltip_text()), "Extra Slow Generate");
  EXPECT_EQ(std::string(f.Check2.get_tooltip_text()), "Multi Site Mode");
  EXPECT_EQ(std::string(f.get_title()), kWindowTitle);
}

// A long status line is cut off at its box instead of moving or growing anything.
TEST_F(Form1Test, LongCaptionsAreCutOffAtTheirBox) {
  // The path alone is over 400 characters, far more than fits in the 729 pixels of Text1, which
  // shows the address of the target during a run.
  const std::string long_prefix = server.Url("/page/" + std::string(400, 'x') + "?");
  Open({long_prefix}, {"one"}, server.Url("/end"));
  form().Text1.set_text("site");
  form().Picture3.signal_click().emit();
  ASSERT_TRUE(WaitUntil([this] { return form().state().Finished; }, 10));
  // A wrong size would appear only after a new layout pass, so the loop runs once more before
  // measuring.
  RunFor(0.1);
  EXPECT_EQ(form().get_width(), 744);
  EXPECT_EQ(Bounds(form().Label3).size.width, 353);
  EXPECT_EQ(Bounds(form().Text1).size.width, 729);
}

// Each target is a prefix with the text of the box appended: "/page/a?" and "site.test" give
// "/page/a?site.test". The site list {"one"} plays no part in this mode.
TEST_F(Form1Test, SingleSiteRunRequestsEveryTargetInOrderThenTheEndPage) {
  Open({server.Url("/page/a?"), server.Url("/page/b?"), server.Url("/page/c?")}, {"one"}, server.Url("/end"));
  form().Text1.set_text("site.test");
  form().Picture3.signal_click().emit();
  ASSERT_TRUE(RunToTheEnd());

  EXPECT_EQ(server.Requests(),
            (Strings{"/page/a?site.test", "/page/b?site.test", "/page/c?site.test", "/end"}));
  // Three targets were counted; the request for the end page adds nothing to the total.
  EXPECT_EQ(Caption(form().Label5), "Total backlinks:  3");
  // The box keeps the address of the last target and is not overwritten with that of the end page.
  EXPECT_EQ(std::string(form().Text1.get_text()), server.Url("/page/c?site.test"));
  EXPECT_EQ(Caption(form().Label3), "Load failed: HTTP 404") << "the end page of this test is not there";
}

// The site is the outer loop and the prefix the inner one: both prefixes run with one.test before
// two.test begins, so 2 prefixes and 2 sites make 4 requests.
TEST_F(Form1Test, MultiSiteRunPairsEveryPrefixWithEverySite) {
  Open({server.Url("/page/a?"), server.Url("/page/b?")}, {"one.test", "two.test"}, server.Url("/end"));
  form().Check2.set_active(true);
  // The main loop does not run between ticking the option and these checks, so the controls have
  // to be hidden by the time set_active returns.
  EXPECT_FALSE(form().Text1.get_visible());
  EXPECT_FALSE(form().Check2.get_visible());
  EXPECT_FALSE(form().Label7.get_visible());
  form().Picture3.signal_click().emit();
  // Start brings the box back at once, again without a turn of the main loop.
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
  // The pointer goes to a fixed point of the display first, then the key is sent. The list has to
  // end with a null pointer.
  const char* argv[] = {"xdotool", "mousemove", "400", "250", "key", key, nullptr};
  // Blocks until xdotool has exited, and the main loop stands still meanwhile. The window handles
  // the key only when the loop runs again, so callers follow this with RunFor or WaitUntil.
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
  // Gives the name of the control that has the focus or contains the focused widget, and "none"
  // when the focus is nowhere in the table.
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
      // Each Tab has to be handled before the focus is read, otherwise the list would lag behind
      // the keys.
      RunFor(0.1);
      seen.push_back(focused());
    }
    return seen;
  };
  // The walk is relative to its starting point, so the test stops here if the focus begins
  // elsewhere.
  ASSERT_EQ(focused(), "Text1");
  // Seven presses for seven controls: the last one has to return to Text1, which proves the order
  // and also that it wraps around.
  EXPECT_EQ(walk(7),
            (Strings{"WebBrowser1", "Picture3", "Picture4", "Picture5", "Check1", "Check2", "Text1"}));
  // The focus is on Text1 at this moment, and ticking the option hides that box. The next Tab
  // still has to land on WebBrowser1.
  f.Check2.set_active(true);
  EXPECT_EQ(walk(5), (Strings{"WebBrowser1", "Picture3", "Picture4", "Picture5", "Check1"}))
      << "after Multi Site the hidden box and option drop out";
  // With five controls left, the sixth press wraps straight to the browser.
  EXPECT_EQ(walk(1).back(), "WebBrowser1");
}

// Types on the real keyboard of the display, into whatever has the focus.
void TypeText(const std::string& text) {
  // The delay is in milliseconds between keystrokes. The pointer from c_str() stays valid because
  // the call below returns only after xdotool has ended.
  const char* argv[] = {"xdotool", "type", "--delay", "20", text.c_str(), nullptr};
  g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
               nullptr, nullptr, nullptr);
}

// One way of using the box before Start. An empty `requests` means that Start must not begin a run
// at all.
struct HintRow {
  const char* name;
  bool click_first;  // a real click into the box before typing
  std::string typed;
  std::string box;   // what the box shows before Start
  Strings requests;  // what the server sees after Start

  // GoogleTest finds this by argument-dependent lookup and prints the row's name; without it, it
  // would dump the bytes of the struct.
  friend void PrintTo(const HintRow& row, std::ostream* os) { *os << row.name; }
};

// WithParamInterface adds GetParam() to the existing fixture, so the rows use the same server and
// helpers as the plain tests.
class EntryHintTest : public Form1Test, public ::testing::WithParamInterface<HintRow> {};

// The hint shows until the user clicks or types, and never becomes part of the site.
TEST_P(EntryHintTest, IsNeverPartOfTheSite) {
  const auto& row = GetParam();
  Open({server.Url("/page/a?"), server.Url("/page/b?")}, {"one"}, server.Url("/end"));
  RunFor(0.3);
  if (row.click_first) {
    // Text1 starts at (8, 80) and is 28 high, so the click lands at (308, 94), halfway down the
    // box.
    ASSERT_TRUE(ClickAt(8 + 300, 80 + 14));
  }
  if (!row.typed.empty()) TypeText(row.typed);
  RunFor(0.3);
  EXPECT_EQ(std::string(form().Text1.get_text()), row.box);
  // Picture3 covers x 376 to 545 and y 400 to 529; the click at (526, 520) is near its bottom
  // right corner but still inside.
  ASSERT_TRUE(ClickAt(376 + 150, 400 + 120));  // Start, on the green part right of and below the image
  RunFor(0.3);
  if (row.requests.empty()) {
    // That nothing happens can only be shown by waiting: a run started by mistake would have sent
    // its first request by now.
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

// The rows cross clicking with typing. Typing without a click has to replace the whole hint, and a
// click alone has to clear it, after which Start finds an empty box.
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
                           // GoogleTest appends this to the test's name, so the names must be
                           // unique and made of letters, digits or underscores.
                           return std::string(row.param.name);
                         });

// One press of Delete has to remove the hint as a whole, not just the character after the caret.
// Text typed afterwards stands alone in the box.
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

// What assistive technology sees of one control: its role, its name (empty: none is checked) and the
// label it is labelled by (none: no relation is checked).
struct AccessibleRow {
  const char* name;
  Gtk::Widget* control;
  GtkAccessibleRole role;
  std::string label;
  Gtk::Widget* labelled_by;
};

// Empty when `control` has the label `label`, otherwise what GTK's test API says it has.
std::string LabelMismatch(Gtk::Widget& control, const std::string& label) {
  // GTK returns null when the property matches, otherwise a newly allocated description, which the
  // caller has to free.
  char* message = gtk_test_accessible_check_property(GTK_ACCESSIBLE(control.gobj()),
                                                     GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str());
  std::string text = message ? message : "";
  g_free(message);
  return text;
}

TEST_F(Form1Test, EveryControlHasItsRoleAndName) {
  Open({server.Url("/page/a?")}, {"one"}, server.Url("/end"));
  auto& f = form();
  // An empty label means two things here: for the check boxes the name is not checked, while
  // Label2 really has to have an empty one.
  const AccessibleRow rows[] = {
      {"Picture3", &f.Picture3, GTK_ACCESSIBLE_ROLE_BUTTON, "Start", nullptr},
      {"Picture5", &f.Picture5, GTK_ACCESSIBLE_ROLE_BUTTON, "Exit TAV", nullptr},
      {"Picture4", &f.Picture4, GTK_ACCESSIBLE_ROLE_LINK, server.Url("/end"), nullptr},
      {"Check1", &f.Check1, GTK_ACCESSIBLE_ROLE_CHECKBOX, "", &f.Label6},
      {"Check2", &f.Check2, GTK_ACCESSIBLE_ROLE_CHECKBOX, "", &f.Label7},
      {"Text1", &f.Text1, GTK_ACCESSIBLE_ROLE_TEXT_BOX, "Вводить без http://", nullptr},
      {"Label7", &f.Label7, GTK_ACCESSIBLE_ROLE_LABEL, "Multi Site", nullptr},
      {"Label6", &f.Label6, GTK_ACCESSIBLE_ROLE_LABEL, "Extra Slow", nullptr},
      {"Label5", &f.Label5, GTK_ACCESSIBLE_ROLE_LABEL, "Total backlinks:", nullptr},
      {"Label1", &f.Label1, GTK_ACCESSIBLE_ROLE_LABEL, "Websites: total  1", nullptr},
      {"Label4", &f.Label4, GTK_ACCESSIBLE_ROLE_LABEL, "Timeout:", nullptr},
      {"Label3", &f.Label3, GTK_ACCESSIBLE_ROLE_LABEL, "Load page", nullptr},
      {"Label2", &f.Label2, GTK_ACCESSIBLE_ROLE_LABEL, "", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto* accessible = GTK_ACCESSIBLE(row.control->gobj());
    EXPECT_TRUE(gtk_test_accessible_has_role(accessible, row.role))
        << "role " << gtk_accessible_get_accessible_role(accessible) << ", not " << row.role;
    // Rows with the label role are compared even when the expected text is empty; this is what
    // keeps Label2 from being skipped.
    const bool is_label = row.role == GTK_ACCESSIBLE_ROLE_LABEL;
    if (!row.label.empty() || is_label) {
      EXPECT_TRUE(gtk_test_accessible_has_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL));
      EXPECT_EQ(LabelMismatch(*row.control, row.label), "");
    }
    if (row.labelled_by) {
      // The relation takes a list of accessibles, so the one expected label is followed by a null
      // pointer that ends it.
      char* message = gtk_test_accessible_check_relation(accessible, GTK_ACCESSIBLE_RELATION_LABELLED_BY,
                                                         row.labelled_by->gobj(), nullptr);
      EXPECT_EQ(message, nullptr) << message;
      g_free(message);
    }
  }
}

// A screen reader reads the labels' current captions, also in the middle of a run.
TEST_F(Form1Test, LabelsTellTheirCurrentCaption) {
  Open({server.Url("/page/a?"), server.Url("/page/b?")}, {"one"}, server.Url("/end"));
  form().Text1.set_text("site.test");
  form().Picture3.signal_click().emit();
  std::string seen_in_wait;
  Observer watch([&] {
    // rfind with position 0 tests for a prefix. The first match fills `seen_in_wait` with at least
    // the two separators, so the captions are taken only once.
    if (seen_in_wait.empty() && Caption(form().Label3).rfind("Back link generated", 0) == 0)
      seen_in_wait = LabelMismatch(form().Label3, Caption(form().Label3)) + "|" +
                     LabelMismatch(form().Label2, Caption(form().Label2)) + "|" +
                     LabelMismatch(form().Label5, Caption(form().Label5));
  });
  ASSERT_TRUE(RunToTheEnd());
  // Three empty mismatches joined by two bars give "||". If the caption had never appeared, the
  // string would be empty and the check would fail as well.
  EXPECT_EQ(seen_in_wait, "||") << "after the first step";
  // By now the captions have changed again since the sample taken in the wait, so the labels are
  // compared a second time.
  for (FixedLabel* label : {&form().Label3, &form().Label2, &form().Label5}) {
    EXPECT_EQ(LabelMismatch(*label, Caption(*label)), "") << Caption(*label);
  }
  EXPECT_EQ(Caption(form().Label5), "Total backlinks:  2");
}

struct KeyRow {
  const char* name;
  // A pointer to member, because the rows are built before any form exists; the test applies it to
  // the form it has opened.
  PictureBox Form1::*picture;
  const char* key;

  friend void PrintTo(const KeyRow& row, std::ostream* os) { *os << row.name; }
};

class PressKeyTest : public Form1Test, public ::testing::WithParamInterface<KeyRow> {};

// A focused picture is pressed by Space or Enter: the same click a mouse gives.
TEST_P(PressKeyTest, ClicksTheFocusedPicture) {
  Open({server.Url("/page/a?")}, {"one"}, server.Url("/end"));
  // Member access binds tighter than .*, so this reads as form().*(GetParam().picture).
  auto& picture = form().*GetParam().picture;
  int clicks = 0;
  // Counted only: the picture's own handler still runs, so Exit would end the window; Start, Exit and
  // the banner are told apart by what they do in the program's end-to-end test.
  auto counter = picture.signal_click().connect([&] { ++clicks; });
  form().Text1.set_text("x");
  // The key goes to whatever has the focus, so the test makes no sense if the picture cannot take
  // it.
  ASSERT_TRUE(picture.grab_focus());
  PressKey(GetParam().key);
  RunFor(0.2);
  // The handler refers to the local `clicks`, and the connection does not end with the scope of
  // `counter`, so it is cut before the function returns.
  counter.disconnect();
  EXPECT_EQ(clicks, 1);
}

// Each picture is tried with Enter and with Space; the banner's Enter is the one on the keypad,
// which sends a key symbol of its own.
INSTANTIATE_TEST_SUITE_P(Keys, PressKeyTest,
                         ::testing::Values(KeyRow{"StartByEnter", &Form1::Picture3, "Return"},
                                           KeyRow{"StartBySpace", &Form1::Picture3, "space"},
                                           KeyRow{"BannerByEnter", &Form1::Picture4, "KP_Enter"},
                                           KeyRow{"BannerBySpace", &Form1::Picture4, "space"},
                                           KeyRow{"ExitByEnter", &Form1::Picture5, "Return"},
                                           KeyRow{"ExitBySpace", &Form1::Picture5, "space"}),
                         [](const ::testing::TestParamInfo<KeyRow>& row) {
                           return std::string(row.param.name);
                         });

TEST_F(Form1Test, KeysOnTheEntryBoxAndTheOptionsPressNoPicture) {
  Open({server.Url("/page/a?")}, {"one"}, server.Url("/end"));
  int clicks = 0;
  for (auto* picture : {&form().Picture3, &form().Picture4, &form().Picture5})
    picture->signal_click().connect([&] { ++clicks; });
  // The focus is on Text1 after opening, so Return reaches the box while it still holds the hint.
  PressKey("Return");
  RunFor(0.2);
  ASSERT_TRUE(form().Check1.grab_focus());
  PressKey("space");
  RunFor(0.2);
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(form().Check1.get_active()) << "Space still ticks a focused option";
  EXPECT_TRUE(server.Requests().empty());
}

// One kind of answer for the first target and the caption that Label3 has to show for it.
struct StatusRow {
  const char* name;
  std::string path;  // empty: an address on which the connection is refused
  std::string status;

  friend void PrintTo(const StatusRow& row, std::ostream* os) { *os << row.name; }
};

class StatusLineTest : public Form1Test, public ::testing::WithParamInterface<StatusRow> {};

TEST_P(StatusLineTest, TellsWhetherThePageLoaded) {
  const auto& row = GetParam();
  // A prefix has the box's "x" appended, so "/status/404" is requested as "/status/404?x".
  const std::string target = row.path.empty() ? LoopbackServer::RefusedUrl() : server.Url(row.path + "?");
  Open({target, server.Url("/page/next?")}, {"one"}, server.Url("/end"));
  std::string first_status;
  Observer watch([&] {
    const auto status = Caption(form().Label3);
    // "Load page" is the caption before a result is known, and a count of 1 means that the second
    // target has not been started. The first caption passing both tests is therefore the first
    // target's result.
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
  // Taken before the window opens, so files created while opening it count as a difference too.
  const auto before = FilesBelow(home);
  Open({server.Url("/alert-loop?"), server.Url("/open-windows?"), server.Url("/auth?"),
        server.Url("/download?"), server.Url("/html-attachment?"), server.Url("/page/last?")},
       {"one"}, server.Url("/end"));
  std::size_t most_windows = 0;
  // Keeps the highest number of toplevel windows seen, because a dialog that opened and closed
  // again would be gone by the end of the run.
  Observer watch(
      [&] { most_windows = std::max<std::size_t>(most_windows, Gtk::Window::list_toplevels().size()); });
  form().Text1.set_text("x");
  form().Picture3.signal_click().emit();
  // Six difficult pages may take longer than the default of 30 seconds.
  ASSERT_TRUE(RunToTheEnd(60));

  EXPECT_TRUE(server.Received("/page/last?x"));
  // All six prefixes count, whatever became of their pages.
  EXPECT_EQ(form().state().BacklinkCount, 6);
  EXPECT_EQ(most_windows, Gtk::Window::list_toplevels().size())
      << "a dialog or a window opened during the run";
  EXPECT_EQ(FilesBelow(home), before) << "something was written to the home folder";
}

// Exit, Ctrl+Q and closing the window each end the program in the middle of a wait.
enum class Ending { kExitImage, kClosingTheWindow, kControlQ };
// Prints the position in the enum: 0 for the image, 1 for closing, 2 for Ctrl+Q.
void PrintTo(Ending ending, std::ostream* os) { *os << static_cast<int>(ending); }

class EndDuringAWaitTest : public Form1Test, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndDuringAWaitTest, EndsTheProgramAtOnce) {
  const Ending ending = GetParam();
  Open({server.Url("/page/a?"), server.Url("/page/b?")}, {"one"}, server.Url("/end"));
  form().Text1.set_text("x");
  bool ended = false;
  Observer end_in_wait([&] {
    // The first request has arrived and the second has not been sent, so the program is ended
    // between two targets.
    if (!ended && server.Received("/page/a?x")) {
      // Set before acting, so that the observer does not end the program a second time if it is
      // called again.
      ended = true;
      switch (ending) {
        case Ending::kExitImage:
          form().Picture5.signal_click().emit();
          break;
        case Ending::kClosingTheWindow:
          form().close();
          break;
        case Ending::kControlQ:
          // Only sends the key; the window handles it once the main loop continues, which is after
          // `ended` has become true.
          PressKey("ctrl+q");
          break;
      }
    }
  });
  form().Picture3.signal_click().emit();
  ASSERT_TRUE(WaitUntil([&] { return ended; }, 10));
  // Long enough for the request to /page/b to appear if the timer were still running.
  RunFor(1.0);  // five waits' time

  EXPECT_EQ(server.Requests(), (Strings{"/page/a?x"})) << "no further request and no end page";
  EXPECT_FALSE(form().get_visible());
  EXPECT_FALSE(form().Timer1.armed());
}

INSTANTIATE_TEST_SUITE_P(Ways, EndDuringAWaitTest,
                         ::testing::Values(Ending::kExitImage, Ending::kClosingTheWindow, Ending::kControlQ),
                         [](const ::testing::TestParamInfo<Ending>& row) {
                           switch (row.param) {
                             case Ending::kExitImage:
                               return std::string("ExitImage");
                             case Ending::kClosingTheWindow:
                               return std::string("ClosingTheWindow");
                             case Ending::kControlQ:
                               return std::string("ControlQ");
                           }
                           return std::string();
                         });

}  // namespace
}  // namespace tav::testing
