// The report page as a person sees it in the real engine, opened from the disk: a report with hostile
// titles, three sites and dead services. What the bars, the dead services' box and the choice of outcome
// show is read from the laid-out page by a script world of the test's own; every load of the page is
// counted, and so is every request that reaches the test's server, which the titles point at.
//
// With TAV_SCREENSHOT_PATH set, the test also saves a picture of the page's first screen there (PNG).

#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <stdlib.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/glib_holders.h"
#include "tests/gui/gui_test_support.h"
#include "tests/gui/loopback_server.h"
#include "user_files/report_file.h"
#include "user_files/report_page_file.h"

namespace tav {
namespace {

using testing::LoopbackServer;
using Strings = std::vector<std::string>;

const Strings kSites = {"alpha.test", "beta.test", "gamma.test"};

// Each service's outcome for alpha, beta and gamma; "dead" ones failed or were skipped for all three.
struct ServiceRow {
  std::string service;
  std::vector<Outcome> outcomes;
};
const std::vector<ServiceRow> kServices = {
    {"http://dead.test/", {Outcome::Failed, Outcome::Failed, Outcome::Failed}},
    {"http://s1.test/?u=", {Outcome::Linked, Outcome::Linked, Outcome::Mentioned}},
    {"http://s2.test/", {Outcome::Linked, Outcome::Loaded, Outcome::Failed}},
    {"http://gone.test/", {Outcome::Skipped, Outcome::Failed, Outcome::Skipped}},
    {"http://s3.test/", {Outcome::Mentioned, Outcome::Linked, Outcome::Linked}},
    {"http://s4.test/", {Outcome::Linked, Outcome::Failed, Outcome::Loaded}},
    {"http://s5.test/", {Outcome::Loaded, Outcome::Linked, Outcome::Linked}},
    {"http://s6.test/", {Outcome::Linked, Outcome::Skipped, Outcome::Linked}},
};

// Titles a page could give itself; each marks the document if any script of it ran.
Strings HostileTitles(const LoopbackServer& server) {
  const std::string mark = "document.documentElement.setAttribute('data-pwned', ";
  return {
      "<script>" + mark + "'script')</script>",
      "<img src=x onerror=\"" + mark + "'onerror')\">",
      "</title><script>" + mark + "'title')</script>",
      "<img src=\"" + server.Url("/page/title-img") + "\">",
      "<link rel=stylesheet href=\"" + server.Url("/page/title-css") + "\"><style>@import url(" +
          server.Url("/page/title-import") + ");</style>",
      "<iframe src=\"" + server.Url("/page/title-frame") + "\"></iframe><svg onload=\"" + mark + "'svg')\">",
      "<meta http-equiv=refresh content=\"0;url=" + server.Url("/page/title-refresh") + "\">",
      "Обзор сайта & <b>bold</b>"};
}

class ReportPageViewTest : public ::testing::Test {
 protected:
  ReportPageViewTest() {
    char pattern[] = "/tmp/tav-page-view-XXXXXX";
    folder_ = mkdtemp(pattern);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session",
                                         webkit_network_session_new_ephemeral(), nullptr));
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       if (event == WEBKIT_LOAD_FINISHED)
                         static_cast<ReportPageViewTest*>(self)->loaded_ = true;
                     }),
                     this);
    g_signal_connect(
        view_, "resource-load-started",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request, gpointer self) {
          static_cast<ReportPageViewTest*>(self)->loads_.push_back(webkit_uri_request_get_uri(request));
        }),
        this);
    window_.set_default_size(1180, 1400);
    window_.set_child(*Glib::wrap(GTK_WIDGET(view_)));
    window_.present();
  }
  ~ReportPageViewTest() override { std::filesystem::remove_all(folder_); }

  // Writes the report as a run would, and the page from it as `tav --html --from-report` does.
  std::string MakePage() {
    const std::string report = folder_ + "/run.csv";
    const Strings titles = HostileTitles(server_);
    {
      ReportFile file(report);
      std::size_t title = 0;
      // A first try that a resumed run made good: only the latest row counts.
      ReportRow earlier = Row(kSites[0], kServices[1].service, 2, Outcome::Failed);
      earlier.reason = "no answer in 60 s";
      file.Append(earlier);
      for (std::size_t site = 0; site < kSites.size(); ++site) {
        for (std::size_t i = 0; i < kServices.size(); ++i) {
          ReportRow row = Row(kSites[site], kServices[i].service, i + 1, kServices[i].outcomes[site]);
          if (row.outcome == Outcome::Linked || row.outcome == Outcome::Mentioned) {
            row.title = titles[title++ % titles.size()];
          }
          file.Append(row);
          // A dead service fails again when the run is resumed.
          if (row.outcome == Outcome::Failed || row.outcome == Outcome::Skipped) file.Append(row);
        }
      }
    }
    const std::string html = folder_ + "/run.html";
    std::ostringstream errors;
    EXPECT_EQ(MakeReportPage({report}, html, errors, errors), 0) << errors.str();
    return html;
  }

  ReportRow Row(const std::string& site, const std::string& service, std::size_t line, Outcome outcome) {
    ReportRow row;
    row.time = "2026-12-22T10:00:00+01:00";
    row.site = site;
    row.service = service;
    row.line = line;
    row.target = service + site;
    row.outcome = outcome;
    switch (outcome) {
      case Outcome::Failed:
        row.reason = service == "http://dead.test/" ? "connection refused" : "HTTP 503";
        break;
      case Outcome::Skipped:
        row.reason = "not an http address: " + row.target;
        break;
      case Outcome::Linked:
        row.link = "http://" + site + "/";
        row.rel = "nofollow";
        [[fallthrough]];
      default:
        row.http_status = 200;
        // A page that sent the engine to a script address: it must not be a link on the report page.
        row.final_address = service == "http://s5.test/"
                                ? "javascript:document.documentElement.setAttribute('data-pwned','link')"
                                : server_.Url("/page/service");
    }
    return row;
  }

  void Open(const std::string& html) {
    loaded_ = false;
    const GCharPtr uri(g_filename_to_uri(html.c_str(), nullptr, nullptr));
    webkit_web_view_load_uri(view_, uri.get());
    ASSERT_TRUE(testing::WaitUntil([this] { return loaded_; }, 20));
    testing::RunFor(1.0);  // time for anything a title could start
  }

  // Runs `script` in a world of the test's own, which the page's scripts (were there any) could not
  // reach; returns its value as a string.
  std::string Evaluate(const std::string& script) {
    std::string result;
    bool done = false;
    struct Answer {
      std::string* result;
      bool* done;
    } answer{&result, &done};
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), -1, "tav-page-test", nullptr, nullptr,
        +[](GObject* view, GAsyncResult* async, gpointer data) {
          auto* to = static_cast<Answer*>(data);
          GError* raw_error = nullptr;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), async, &raw_error);
          GErrorPtr error(raw_error);
          if (value != nullptr) {
            const GCharPtr text(jsc_value_to_string(value));
            *to->result = text.get();
            g_object_unref(value);
          } else {
            *to->result = std::string("error: ") + (error ? error->message : "none");
          }
          *to->done = true;
        },
        &answer);
    EXPECT_TRUE(testing::WaitUntil([&] { return done; }, 10));
    return result;
  }

  // What the page shows, by name.
  std::map<std::string, std::string> Shown() {
    const std::string text = Evaluate(R"((function() {
      const out = [];
      const visibleRows = () => [...document.querySelectorAll('table.services tbody tr')]
          .filter(r => r.getClientRects().length > 0).length;
      out.push('title\t' + document.title);
      for (const tr of document.querySelectorAll('table.sites tbody tr')) {
        const site = tr.querySelector('td.site-name').textContent;
        for (const td of tr.querySelectorAll('td[data-outcome]')) {
          const part = tr.querySelector('rect[data-outcome="' + td.dataset.outcome + '"]');
          const width = part ? part.getBoundingClientRect().width : 0;
          out.push('count ' + site + ' ' + td.dataset.outcome + '\t' + td.textContent);
          out.push('width ' + site + ' ' + td.dataset.outcome + '\t' + width.toFixed(3));
        }
        out.push('barwidth ' + site + '\t' + tr.querySelector('svg.bar').getBoundingClientRect().width.toFixed(3));
      }
      out.push('dead\t' + JSON.stringify(document.querySelector('textarea.dead').value));
      out.push('elements\t' + document.querySelectorAll('script, img, iframe, link, object, embed, meta[http-equiv=refresh]').length);
      out.push('styles\t' + document.querySelectorAll('style').length);
      out.push('pwned\t' + document.documentElement.getAttribute('data-pwned'));
      out.push('links\t' + JSON.stringify([...document.querySelectorAll('a')].map(a => a.protocol).filter((p, i, all) => all.indexOf(p) == i)));
      out.push('titles\t' + JSON.stringify([...document.querySelectorAll('td.title')].map(t => t.textContent).filter(t => t).sort()));
      out.push('rows all\t' + visibleRows());
      for (const outcome of ['linked', 'mentioned', 'loaded', 'failed', 'skipped']) {
        document.getElementById('show-' + outcome).click();
        out.push('rows ' + outcome + '\t' + visibleRows());
      }
      document.getElementById('show-all').click();
      return out.join('\n');
    })())");
    std::map<std::string, std::string> shown;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const auto cut = line.find('\t');
      if (cut != std::string::npos) shown[line.substr(0, cut)] = line.substr(cut + 1);
    }
    if (shown.empty()) ADD_FAILURE() << text;
    return shown;
  }

  void SaveScreenshot(const std::string& path) {
    GdkTexture* texture = nullptr;
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* view, GAsyncResult* async, gpointer data) {
          *static_cast<GdkTexture**>(data) =
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), async, nullptr);
        },
        &texture);
    ASSERT_TRUE(testing::WaitUntil([&] { return texture != nullptr; }, 10));
    EXPECT_TRUE(gdk_texture_save_to_png(texture, path.c_str()));
    g_object_unref(texture);
  }

  LoopbackServer server_;
  std::string folder_;
  WebKitWebView* view_ = nullptr;
  Gtk::Window window_;
  bool loaded_ = false;
  Strings loads_;
};

// The JSON form of a list of texts, as the page's script world writes it for these plain texts.
std::string JsonList(const Strings& texts) {
  std::string json = "[";
  for (const std::string& text : texts) {
    if (json.size() > 1) json += ",";
    json += "\"";
    for (const char c : text) {
      if (c == '"' || c == '\\') json += '\\';
      json += c;
    }
    json += "\"";
  }
  return json + "]";
}

TEST_F(ReportPageViewTest, ShowsTheCountsAndTheDeadServicesAndRunsNothingOfATitle) {
  const std::string html = MakePage();
  Open(html);
  std::map<std::string, std::string> shown = Shown();

  EXPECT_EQ(shown["title"], "TAV report");
  for (std::size_t site = 0; site < kSites.size(); ++site) {
    std::map<Outcome, int> counts;
    for (const ServiceRow& row : kServices) ++counts[row.outcomes[site]];
    const double bar = std::stod(shown["barwidth " + kSites[site]]);
    EXPECT_NEAR(bar, 360, 0.5);
    for (const Outcome outcome :
         {Outcome::Linked, Outcome::Mentioned, Outcome::Loaded, Outcome::Failed, Outcome::Skipped}) {
      const std::string key = kSites[site] + " " + std::string(OutcomeWord(outcome));
      EXPECT_EQ(shown["count " + key], std::to_string(counts[outcome])) << key;
      EXPECT_NEAR(std::stod(shown["width " + key]), bar * counts[outcome] / kServices.size(), 0.5) << key;
    }
  }
  EXPECT_EQ(shown["dead"], "\"http://dead.test/\\nhttp://gone.test/\\n\"");

  EXPECT_EQ(shown["pwned"], "null") << "a script from a title ran";
  EXPECT_EQ(shown["elements"], "0") << "a title became an element";
  EXPECT_EQ(shown["styles"], "1");
  EXPECT_EQ(shown["links"], "[\"http:\"]") << "only web addresses are links";
  EXPECT_EQ(loads_, Strings{GCharPtr(g_filename_to_uri(html.c_str(), nullptr, nullptr)).get()})
      << "the page loaded something besides itself";
  EXPECT_EQ(server_.Requests(), Strings{}) << "the page reached the network";

  // Every title shows as the text it is.
  const Strings titles = HostileTitles(server_);
  Strings expected;
  std::size_t next = 0;
  for (const ServiceRow& row : kServices) {
    for (const Outcome outcome : row.outcomes) {
      if (outcome == Outcome::Linked || outcome == Outcome::Mentioned)
        expected.push_back(titles[next++ % titles.size()]);
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(shown["titles"], JsonList(expected));

  // The choice of outcome shows only the rows of that outcome.
  std::map<Outcome, int> total;
  for (const ServiceRow& row : kServices) {
    for (const Outcome outcome : row.outcomes) ++total[outcome];
  }
  EXPECT_EQ(shown["rows all"], std::to_string(kServices.size() * kSites.size()));
  for (const auto& [outcome, count] : total) {
    EXPECT_EQ(shown["rows " + std::string(OutcomeWord(outcome))], std::to_string(count))
        << OutcomeWord(outcome);
  }

  if (const char* path = std::getenv("TAV_SCREENSHOT_PATH")) SaveScreenshot(path);
}

}  // namespace
}  // namespace tav
