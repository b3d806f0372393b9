// The real window with several pages in flight (PageSlots): the pane in its place shows the page
// that completed last, the status line tells its target and outcome, the countdown counts down, and
// the window's end leaves no web process behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "pages/number_text.h"
#include "tests/gui/loopback_server.h"
#include "window_fixture.h"

namespace tav::testing {
namespace {

using Strings = std::vector<std::string>;

class PageSlotsTest : public WindowTest {
 protected:
  PageSlotsTest() {
    for (int i = 0; i < 3; ++i) {
      hosts.push_back(
          std::make_unique<LoopbackServer>(LoopbackServer::Tls::kNone, "127.0.0." + std::to_string(51 + i)));
    }
  }

  // Open with `slots` pages in flight, set before the intro page as the program sets it.
  void OpenWithSlots(int slots, const Strings& web, std::int64_t page_timeout = kDefaultPageTimeout) {
    folder.Write("web.txt", ListFile(web));
    folder.Write("site.txt", ListFile({"one"}));
    const std::string end = hosts[0]->Url("/end");
    form_ = std::make_unique<Form1>(clock, events, Form1Links{end, end});
    form_->LoadLists();
    RunChoice choice;
    choice.slots = slots;
    choice.clock_speed = kSpeed;
    choice.settings.page_timeout = page_timeout;
    choice.settings.page_deadline_floor = kDeadlineFloor * kSpeed;
    form_->ShowIntroPage(std::move(choice));
    if (auto app = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default())) {
      app->add_window(*form_);
    }
    form_->present();
    RunFor(0.3);
  }

  // The views in the pane's place, on one another.
  Gtk::Overlay* Pane() {
    for (Gtk::Widget* child = form().get_child()->get_first_child(); child != nullptr;
         child = child->get_next_sibling()) {
      if (auto* overlay = dynamic_cast<Gtk::Overlay*>(child)) return overlay;
    }
    return nullptr;
  }

  // The one view that is drawn, or nullptr: the others are there, transparent, and take no input.
  static Gtk::Widget* ShownView(Gtk::Overlay* pane) {
    Gtk::Widget* shown = nullptr;
    int drawn = 0;
    for (Gtk::Widget* view = pane->get_first_child(); view != nullptr; view = view->get_next_sibling()) {
      EXPECT_EQ(view->get_opacity() > 0, view->get_can_target()) << "a transparent view takes input";
      if (view->get_opacity() > 0) {
        shown = view;
        ++drawn;
      }
    }
    return drawn == 1 ? shown : nullptr;
  }

  // The address of the page the pane shows.
  std::string Shown() {
    Gtk::Overlay* pane = Pane();
    Gtk::Widget* view = pane != nullptr ? ShownView(pane) : nullptr;
    if (view == nullptr) return "";
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view->gobj()));
    return uri != nullptr ? uri : "";
  }

  std::vector<std::unique_ptr<LoopbackServer>> hosts;
};

// The pane has the pane's place and size and shows the views of several slots in turn, the status
// lines are a one-page run's captions for the run's targets, the countdown is whole seconds of a wait,
// and the run ends with the end page shown and its caption. (The slot shown goes on to its next
// target in its view at once, so the pane may already show that one's load under the caption of the
// page before.)
TEST_F(PageSlotsTest, ThePaneShowsThePageThatCompletedLastAndTheStatusLineTellsIt) {
  Strings web;
  for (int k = 0; k < 2; ++k) {
    for (const auto& host : hosts) web.push_back(host->Url("/page/k" + std::to_string(k) + "?"));
  }
  web[4] = hosts[1]->Url("/status/404?");
  // At this clock the page timeout of 60 s is 0.6 s, less than a busy machine may take to start a
  // slot's web process; no page of this test is meant to be given up.
  OpenWithSlots(3, web, 1000);
  Gtk::Overlay* pane = Pane();
  ASSERT_NE(pane, nullptr);
  graphene_rect_t bounds{};
  ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(pane->gobj()), GTK_WIDGET(form().gobj()), &bounds));
  EXPECT_EQ(bounds.origin.x, 8);
  EXPECT_EQ(bounds.origin.y, 112);
  EXPECT_EQ(bounds.size.width, 729);
  EXPECT_EQ(bounds.size.height, 281);

  Strings statuses;
  Strings countdowns;
  std::vector<Gtk::Widget*> shown_views;
  Observer watch([&] {
    const std::string status = Caption(form().Label3);
    if (statuses.empty() || statuses.back() != status) statuses.push_back(status);
    const std::string countdown = Caption(form().Label2);
    if (countdowns.empty() || countdowns.back() != countdown) countdowns.push_back(countdown);
    Gtk::Widget* view = ShownView(pane);
    if (std::find(shown_views.begin(), shown_views.end(), view) == shown_views.end())
      shown_views.push_back(view);
  });
  form().Text1.set_text("kb.test");
  form().Picture3.signal_click().emit();
  ASSERT_TRUE(WaitUntil([&] { return form().state().Finished && hosts[0]->Received("/end"); }, 30));
  RunFor(0.3);

  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.front(), "Load page");
  for (std::size_t i = 1; i < statuses.size(); ++i) {
    const bool generated = std::any_of(web.begin(), web.end(), [&](const std::string& line) {
      return statuses[i] == "Back link generated " + line + "kb.test";
    });
    EXPECT_TRUE(generated || statuses[i] == "Load failed: HTTP 404") << statuses[i];
  }
  EXPECT_GE(shown_views.size(), 2u) << "the pane never showed another slot";
  // The end page of this test is not there.
  EXPECT_TRUE(WaitUntil([&] { return Caption(form().Label3) == "Load failed: HTTP 404"; }, 10))
      << Caption(form().Label3);
  EXPECT_EQ(Shown(), hosts[0]->Url("/end"));
  EXPECT_EQ(Caption(form().Label5), "Total backlinks: " + NumberText(6));
  for (const std::string& countdown : countdowns) {
    if (countdown.empty()) continue;
    ASSERT_TRUE(std::all_of(countdown.begin(), countdown.end(), [](unsigned char c) {
      return std::isdigit(c);
    })) << countdown;
    // A wait's 20 s, or a slow page's deadline (the page timeout) when that is a slot's next step.
    EXPECT_LE(std::stoi(countdown), 1000);
  }
  EXPECT_GE(countdowns.size(), 3u) << "the countdown never moved";
}

// The countdown counts the shown page's own wait from its whole length, as a one-page run counts its
// own: with Extra Slow an hour, although the second slot begins 10 s after the first. (Hosts of its
// own: the hosts the other tests of this process asked are held for an hour's wait.)
TEST_F(PageSlotsTest, TheCountdownIsTheShownPagesOwnWait) {
  LoopbackServer a(LoopbackServer::Tls::kNone, "127.0.0.54");
  LoopbackServer b(LoopbackServer::Tls::kNone, "127.0.0.55");
  OpenWithSlots(2, {a.Url("/page/a?"), b.Url("/page/b?")});
  form().TickExtraSlow();
  form().Text1.set_text("kb.test");
  form().Picture3.signal_click().emit();
  ASSERT_EQ(form().state().BacklinkCount, 1) << "no first request";
  const std::string first = Caption(form().Label2);
  ASSERT_FALSE(first.empty());
  EXPECT_GT(std::stoi(first), 3000);
  EXPECT_LE(std::stoi(first), 3600);
}

// The run ends showing what a one-page run shows at its end: the end page in the pane, the run's last
// target in the site box although another slot's slow page completed after it, the end page's
// caption, and 0 in the countdown.
TEST_F(PageSlotsTest, TheWindowEndsAsTheOnePageRunEnds) {
  hosts[0]->AddPage("/end", "<!doctype html><title>end</title>");
  const Strings web = {hosts[0]->Url("/page/a?"), hosts[1]->Url("/slow/4000?"), hosts[2]->Url("/page/c?")};
  OpenWithSlots(2, web, 1000);
  form().Text1.set_text("kb.test");
  form().Picture3.signal_click().emit();

  ASSERT_TRUE(WaitUntil([&] { return form().state().Finished && hosts[0]->Received("/end"); }, 30));
  EXPECT_TRUE(WaitUntil([&] { return Caption(form().Label3) == "Back link generated "; }, 10))
      << Caption(form().Label3);
  EXPECT_EQ(Shown(), hosts[0]->Url("/end"));
  EXPECT_EQ(std::string(form().Text1.get_text()), web[2] + "kb.test");
  EXPECT_EQ(Caption(form().Label2), "0");
  EXPECT_EQ(Caption(form().Label5), "Total backlinks: " + NumberText(3));
}

// A page in a slot the pane does not show runs as in the shown slot: its timers at their rate, its
// animation frames, its intersection observers and its lazy images, and it is visible.
TEST_F(PageSlotsTest, AHiddenSlotsPageRunsItsTimers) {
  hosts[1]->AddPage("/probe",
                    "<!doctype html><title>probe</title><div id=d style='height:50px'>d</div><script>"
                    "setTimeout(function() {"
                    "  var n = 0, t = setInterval(function() { n++; }, 10);"
                    "  setTimeout(function() { clearInterval(t); fetch('/page/timers?n=' + n); }, 500);"
                    "  requestAnimationFrame(function() { fetch('/page/frame'); });"
                    "  new IntersectionObserver(function() { fetch('/page/seen'); })"
                    "      .observe(document.getElementById('d'));"
                    "  var i = document.createElement('img'); i.loading = 'lazy'; i.src = '/page/lazy';"
                    "  document.body.appendChild(i);"
                    "  fetch('/page/visibility?' + document.visibilityState);"
                    "}, 2500);</script>");
  // The first slot's pages complete last, so the pane shows them (and then the end page) while the
  // probe's slot is hidden; its second page keeps the run going until the probe has told its count,
  // since the run's end ends the page of every slot but the end page's.
  OpenWithSlots(2, {hosts[0]->Url("/slow/1500?"), hosts[1]->Url("/probe?"), hosts[0]->Url("/slow/3000?")},
                1000);
  form().Text1.set_text("kb.test");
  form().Picture3.signal_click().emit();
  ASSERT_TRUE(WaitUntil([&] { return hosts[1]->ReceivedPrefix("/page/timers"); }, 20));
  RunFor(0.5);
  EXPECT_NE(Shown().find(hosts[0]->Url("")), std::string::npos) << "the probe's slot was shown: " << Shown();
  int fired = 0;
  for (const std::string& request : hosts[1]->Requests()) {
    if (request.rfind("/page/timers?n=", 0) == 0) fired = std::stoi(request.substr(15));
  }
  // About 50 in half a second; a throttled hidden view fires a few a second.
  EXPECT_GE(fired, 20) << "the hidden slot's timers were throttled";
  EXPECT_TRUE(hosts[1]->Received("/page/frame")) << "no animation frame";
  EXPECT_TRUE(hosts[1]->Received("/page/seen")) << "no intersection";
  EXPECT_TRUE(hosts[1]->Received("/page/lazy")) << "no lazy image";
  EXPECT_TRUE(hosts[1]->Received("/page/visibility?visible"))
      << ::testing::PrintToString(hosts[1]->Requests());
}

// The window ended in the middle of a run ends every slot: no web process of it is left.
TEST_F(PageSlotsTest, EndingTheWindowMidRunLeavesNoWebProcess) {
  Strings web;
  for (int k = 0; k < 3; ++k) {
    for (const auto& host : hosts) web.push_back(host->Url("/slow/2000?" + std::to_string(k)));
  }
  OpenWithSlots(3, web);
  form().Text1.set_text("kb.test");
  form().Picture3.signal_click().emit();
  ASSERT_TRUE(WaitUntil([&] { return WebProcessesOfThisProcess().size() >= 3; }, 20));
  const std::vector<pid_t> processes = WebProcessesOfThisProcess();
  form().EndProgram();
  form_->set_visible(false);
  form_.reset();
  EXPECT_TRUE(WaitUntil(
      [&] {
        return std::none_of(processes.begin(), processes.end(), [](pid_t pid) { return kill(pid, 0) == 0; });
      },
      10))
      << "a web process outlived the window";
}

}  // namespace
}  // namespace tav::testing
