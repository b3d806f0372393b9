#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>
#include <signal.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "engine/web_browser.h"
#include "tests/gui/gui_test_support.h"
#include "tests/gui/loopback_server.h"

namespace tav {
namespace {

using testing::LoopbackServer;

constexpr double kLoadTimeout = 20;  // generous: the first load also starts the web process

// Two browsers side by side in one window, the second beside the first as the slots of a parallel
// run are: one network session and one context, a web process each.
class ViewsBeside : public ::testing::Test {
 protected:
  ViewsBeside() {
    first_.SetCompletionHandler(
        [this](const PageCompletion& completion) { first_done_.push_back(completion); });
    second_.SetCompletionHandler(
        [this](const PageCompletion& completion) { second_done_.push_back(completion); });
    first_.widget().set_size_request(kWidth, kHeight);
    second_.widget().set_size_request(kWidth, kHeight);
    box_.append(first_.widget());
    box_.append(second_.widget());
    window_.set_child(box_);
    window_.set_default_size(2 * kWidth, kHeight);
    window_.present();
  }

  // Requests `address` in `browser` and waits for its completion, which must be a success.
  void Load(WebBrowser& browser, std::vector<PageCompletion>& done, const std::string& address) {
    done.clear();
    browser.Navigate(address);
    ASSERT_TRUE(testing::WaitUntil([&] { return !done.empty(); }, kLoadTimeout)) << address;
    EXPECT_FALSE(done.front().failed) << done.front().reason;
  }

  static constexpr int kWidth = 480;
  static constexpr int kHeight = 360;

  LoopbackServer server_;
  std::vector<PageCompletion> first_done_;
  std::vector<PageCompletion> second_done_;
  // The window goes first, taking the views out of it before the bridges let them go.
  WebBrowser first_;
  WebBrowser second_{WebBrowser::Beside{first_}};
  Gtk::Box box_;
  Gtk::Window window_;
};

// A page whose Workers keep cores busy once its request has completed is ended with its web process;
// the ordinary page shown beside it, in a web process of its own, is judged by that process alone
// and stays.
TEST_F(ViewsBeside, OnlyTheBusyPageIsEnded) {
  server_.AddPage("/busy-workers",
                  "<!doctype html><title>busy</title><p>busy</p><script>"
                  "for (let i = 0; i < 3; ++i) new Worker(URL.createObjectURL("
                  "new Blob(['for (;;) {}'], {type: 'text/javascript'})));</script>");
  ASSERT_NO_FATAL_FAILURE(Load(first_, first_done_, server_.Url("/busy-workers")));
  const std::vector<pid_t> found = testing::WebProcessesOfThisProcess();
  const std::set<pid_t> busy(found.begin(), found.end());
  ASSERT_FALSE(busy.empty()) << "no web process found";
  ASSERT_NO_FATAL_FAILURE(Load(second_, second_done_, server_.Url("/page/quiet")));
  std::vector<pid_t> quiet;
  for (pid_t pid : testing::WebProcessesOfThisProcess()) {
    if (busy.count(pid) == 0) quiet.push_back(pid);
  }
  ASSERT_FALSE(quiet.empty()) << "the second view has no web process of its own";

  testing::RunFor(75);
  for (pid_t pid : busy) EXPECT_NE(kill(pid, 0), 0) << "the busy page's web process " << pid << " still runs";
  for (pid_t pid : quiet)
    EXPECT_EQ(kill(pid, 0), 0) << "the quiet page's web process " << pid << " was ended";
  EXPECT_EQ(first_done_.size(), 1u) << "the ending was reported";
  EXPECT_EQ(second_done_.size(), 1u);
}

}  // namespace
}  // namespace tav
