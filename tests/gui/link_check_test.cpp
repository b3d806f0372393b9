// The link check on the real engine, and the report row each page makes, read back with Python's csv
// module: one table of pages, each checked for a link to example.org.

#include <gtest/gtest.h>
#include <gtkmm/fixed.h>
#include <gtkmm/window.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/web_browser.h"
#include "run/run_report.h"
#include "tests/gui/gui_test_support.h"
#include "tests/gui/loopback_server.h"
#include "user_files/report_file.h"

namespace tav {
namespace {

using testing::LoopbackServer;
using Cells = std::vector<std::string>;

const char* const kSite = "example.org";
// CheckAndReadBack writes it over the row's own time, so that whole rows can be compared with
// fixed text.
const char* const kTime = "2026-12-22T10:00:00+01:00";

// Title and body go in as they are, without escaping, so a row can put markup and scripts in them
// and has to mind its own quotes. The charset matters to the rows whose text holds raw UTF-8
// bytes, such as PunycodeSiteNamedInUnicode.
std::string Page(const std::string& title, const std::string& body) {
  return "<!doctype html><html><head><meta charset=utf-8><title>" + title + "</title></head><body>" + body +
         "</body></html>";
}

// One page to check and the seven cells it must give: outcome, note, HTTP status, final address,
// title, link and rel. The rows of the table are initialised by position, so a new field belongs
// at the end and needs a default value; put in the middle, it would shift the values of the rows.
struct CheckRow {
  const char* name;
  std::string path;  // on the server; a page of its own (`html`) or a route of the server
  // It is also empty where a row asks again for a page that another row brings:
  // SiteWrittenWithItsScheme checks /lc/plain, which PlainLink registers. That works in whatever
  // order the rows stand, because the fixture registers the pages of all rows before the first
  // check.
  std::string html;  // empty: a route of the server
  // The row's cells from `outcome` on; "@" stands for the server's base address, and "{port}" in
  // them, in `path` and in `html` for its port.
  Cells expected;
  // It may hold "{port}" too, as in "localhost:{port}", and is passed on just as written, blanks
  // and scheme included.
  std::string site = kSite;  // the site the page is checked for
  // Where a script acts late, this has to be longer than the script's delay, with room for the
  // check to look again: the link added 5000 ms after the load event has 6 here, and the one added
  // after 700 ms has 0.9.
  double shown = 0.3;        // seconds the page is shown after its completion, before it is left

  friend void PrintTo(const CheckRow& row, std::ostream* os) { *os << row.name; }
};

// Replaces built-in functions that a script reading the page would call, with versions that hide
// links and claim the outcome "loaded". The page of PageOverridesWhatTheCheckUses runs this before
// its link is parsed, and its row still expects "linked", so the check may not depend on the
// page's own copies of these functions.
const std::string kOverrides =
    "<script>Document.prototype.querySelectorAll = function() { return []; };"
    "Element.prototype.getAttribute = function() { return null; };"
    "Array.prototype.some = function() { return false; };"
    "window.URL = function() { throw new Error('no'); };"
    "window.JSON = {stringify: function() { return '{\"outcome\":\"loaded\"}'; }};</script>";

// The rows run in this order, in one browser and against one server. The table has to stay below
// kOverrides, because objects of one file are initialised in the order of their definitions and a
// row copies that string. The addresses in the cells are the final ones: a row whose page moves on
// names the page it moved to.
const std::vector<CheckRow> kRows = {
    {"PlainLink",
     "/lc/plain",
     Page("Plain", "<a href='http://example.org/'>my site</a>"),
     {"linked", "", "200", "@/lc/plain", "Plain", "http://example.org/", ""}},
    {"NofollowLink",
     "/lc/nofollow",
     Page("Nofollow", "<a rel='nofollow ugc' href='https://example.org/p?q=1'>x</a>"),
     {"linked", "", "200", "@/lc/nofollow", "Nofollow", "https://example.org/p?q=1", "nofollow ugc"}},
    {"FollowedLinkPreferred",
     "/lc/both",
     Page("Both", "<a rel=nofollow href='http://example.org/a'>a</a><a href='http://example.org/b'>b</a>"),
     {"linked", "", "200", "@/lc/both", "Both", "http://example.org/b", ""}},
    {"SubdomainLink",
     "/lc/sub",
     Page("Sub", "<a href='http://blog.Example.org/post'>post</a>"),
     {"linked", "", "200", "@/lc/sub", "Sub", "http://blog.example.org/post", ""}},
    {"LinkInAFrame",
     "/lc/framed",
     Page("Framed", "<iframe src='/lc/inner'></iframe>"),
     {"linked", "", "200", "@/lc/framed", "Framed", "http://example.org/inner", ""}},
    {"LinkAddedAfterTheLoadEvent",
     "/lc/late",
     Page("Late",
          "<script>addEventListener('load', function() { var a = document.createElement('a');"
          " a.href = 'http://example.org/late'; a.textContent = 'late'; document.body.appendChild(a); });"
          "</script>"),
     {"linked", "", "200", "@/lc/late", "Late", "http://example.org/late", ""}},
    // SVG links as drawing programs write them, with xlink:href; an SVG2 href wins over it.
    {"LinkInSvgWithXlinkHref",
     "/lc/svg-xlink",
     Page("Svg xlink",
          "<svg width=200 height=40 xmlns:xlink='http://www.w3.org/1999/xlink'>"
          "<a xlink:href='http://example.org/svg'><text x=0 y=20>my site</text></a></svg>"),
     {"linked", "", "200", "@/lc/svg-xlink", "Svg xlink", "http://example.org/svg", ""}},
    {"SvgHrefOverItsXlinkHref",
     "/lc/svg-both",
     Page("Svg both",
          "<svg width=200 height=40 xmlns:xlink='http://www.w3.org/1999/xlink'>"
          "<a href='http://other.test/' xlink:href='http://example.org/svg'><text x=0 "
          "y=20>x</text></a></svg>"),
     {"loaded", "", "200", "@/lc/svg-both", "Svg both", "", ""}},
    {"XlinkHrefOfAnHtmlLinkIsNoLink",
     "/lc/html-xlink",
     Page("Html xlink",
          "<a id=a>x</a><script>document.getElementById('a').setAttributeNS("
          "'http://www.w3.org/1999/xlink', 'xlink:href', 'http://example.org/x');</script>"),
     {"loaded", "", "200", "@/lc/html-xlink", "Html xlink", "", ""}},
    {"OtherSiteNamingItInItsQuery",
     "/lc/other",
     Page("Other", "<a href='http://other.test/?u=example.org'>elsewhere</a>"),
     {"loaded", "", "200", "@/lc/other", "Other", "", ""}},
    {"LinkInAnImageMap",
     "/lc/map",
     Page("Map",
          "<img usemap='#m' src='/page/x'><map name=m><area shape=rect coords='0,0,9,9' "
          "href='http://example.org/map'></map>"),
     {"linked", "", "200", "@/lc/map", "Map", "http://example.org/map", ""}},
    {"NamedInALongerName",
     "/lc/longer",
     Page("Longer", "<p>notexample.org, example.org.evil.test and example.organic</p>"),
     {"loaded", "", "200", "@/lc/longer", "Longer", "", ""}},
    {"NamedInAShadowRoot",
     "/lc/shadow-text",
     Page("Shadow text",
          "<div id=host></div><script>document.getElementById('host').attachShadow({mode: 'open'})"
          ".innerHTML = '<p>visit example.org today</p>';</script>"),
     {"mentioned", "", "200", "@/lc/shadow-text", "Shadow text", "", ""}},
    {"NamedInTheTextOnly",
     "/lc/text",
     Page("Text", "<p>Reviews of Example.org and more</p>"),
     {"mentioned", "", "200", "@/lc/text", "Text", "", ""}},
    {"NothingOfIt",
     "/lc/none",
     Page("None", "<p>nothing here</p>"),
     {"loaded", "", "200", "@/lc/none", "None", "", ""}},
    {"PageOverridesWhatTheCheckUses",
     "/lc/liar",
     Page("Liar", kOverrides + "<a href='http://example.org/real'>real</a>"),
     {"linked", "", "200", "@/lc/liar", "Liar", "http://example.org/real", ""}},
    {"NamedOnlyInAScript",
     "/lc/script",
     Page("Script", "<script>var site = 'example.org';</script>"),
     {"loaded", "", "200", "@/lc/script", "Script", "", ""}},
    {"LinkInAShadowRoot",
     "/lc/shadow",
     Page("Shadow",
          "<div id=host></div><script>document.getElementById('host').attachShadow({mode: 'open'})"
          ".innerHTML = \"<a href='http://example.org/shadow'>in the shadow</a>\";</script>"),
     {"linked", "", "200", "@/lc/shadow", "Shadow", "http://example.org/shadow", ""}},
    {"ShadowRootAttachedAfterTheLoadEvent",
     "/lc/shadow-late",
     Page("Shadow late",
          "<div id=host>wait</div><script>addEventListener('load', function() { setTimeout(function() {"
          " document.getElementById('host').attachShadow({mode: 'open'}).innerHTML ="
          " \"<a href='http://example.org/shadow-late'>x</a>\"; }, 300); });</script>"),
     {"linked", "", "200", "@/lc/shadow-late", "Shadow late", "http://example.org/shadow-late", ""},
     kSite,
     3},
    {"StopsItselfOnceShown",
     "/lc/stops",
     Page("Stops", "<a href='http://example.org/'>x</a><img src='/never'><script>window.stop();</script>"),
     {"linked", "", "200", "@/lc/stops", "Stops", "http://example.org/", ""}},
    {"NotFound", "/status/404", "", {"failed", "HTTP 404", "404", "@/status/404", "", "", ""}},
    {"ImageNamedBaseURI",
     "/lc/named-base",
     Page("Named base", "<img name=baseURI src='/page/x'><a href='http://example.org/'>x</a>"),
     {"linked", "", "200", "@/lc/named-base", "Named base", "http://example.org/", ""}},
    {"EmbedNamedBaseURI",
     "/lc/named-embed",
     Page("Named embed", "<embed name=baseURI type=text/plain><a href='http://example.org/e'>x</a>"),
     {"linked", "", "200", "@/lc/named-embed", "Named embed", "http://example.org/e", ""}},
    {"FormNamedQuerySelectorAll",
     "/lc/named-form",
     Page("Named form", "<form name=querySelectorAll></form><a href='http://example.org/f'>x</a>"),
     {"linked", "", "200", "@/lc/named-form", "Named form", "http://example.org/f", ""}},
    {"FrameNamedQuerySelectorAll",
     "/lc/named-frame",
     Page("Named frame",
          "<iframe name=querySelectorAll src='/page/x'></iframe><a href='http://example.org/i'>x</a>"),
     {"linked", "", "200", "@/lc/named-frame", "Named frame", "http://example.org/i", ""}},
    {"ImageNamedBody",
     "/lc/named-body",
     Page("Named body", "<img name=body src='/page/x'><p>visit example.org</p>"),
     {"mentioned", "", "200", "@/lc/named-body", "Named body", "", ""}},
    {"LinkInAFrameFromAnotherHost",
     "/lc/widget",
     Page("Widget",
          "<a rel=nofollow href='http://example.org/top'>top</a>"
          "<iframe src='http://127.0.0.2:{port}/lc/inner'></iframe>"),
     {"linked", "link in a frame: http://127.0.0.2:{port}/lc/inner", "200", "@/lc/widget", "Widget",
      "http://example.org/inner", ""},
     kSite,
     1},
    {"MentionInAFrameFromAnotherHost",
     "/lc/widget-text",
     Page("Widget text", "<p>nothing</p><iframe src='http://127.0.0.2:{port}/lc/inner-text'></iframe>"),
     {"mentioned", "named in a frame: http://127.0.0.2:{port}/lc/inner-text", "200", "@/lc/widget-text",
      "Widget text", "", ""},
     kSite,
     1},
    {"LinkAddedLaterInAFrameFromAnotherHost",
     "/lc/widget-late",
     Page("Widget late", "<iframe src='http://127.0.0.2:{port}/lc/inner-late'></iframe>"),
     {"linked", "link in a frame: http://127.0.0.2:{port}/lc/inner-late", "200", "@/lc/widget-late",
      "Widget late", "http://example.org/inner-late", ""},
     kSite,
     2.5},
    // A frame's own X-Robots-Tag header counts for the frame's links as the page's does for the
    // page's; it is matched to the frame's address after redirects, with its fragment, and says
    // nothing of the page's own links or of another frame's.
    {"FrameFromAnotherHostWithAnXRobotsTagNofollow",
     "/lc/widget-robots",
     Page("Widget robots", "<iframe src='http://127.0.0.2:{port}/robots-header?value=nofollow'></iframe>"),
     {"linked",
      "link in a frame: http://127.0.0.2:{port}/robots-header?value=nofollow; page is nofollow "
      "(X-Robots-Tag)",
      "200", "@/lc/widget-robots", "Widget robots", "http://example.org/", "nofollow"},
     kSite,
     1},
    {"RedirectedFrameWithAnXRobotsTagForACrawler",
     "/lc/widget-robots-redirected",
     Page("Widget robots redirected",
          "<iframe src='http://127.0.0.2:{port}/redirect-to?"
          "to=/robots-header%3Fvalue%3Dgooglebot:%2520noindex,%2520nofollow#part'></iframe>"),
     {"linked",
      "link in a frame: http://127.0.0.2:{port}/robots-header?value=googlebot:%20noindex,%20nofollow#part; "
      "page is noindex (X-Robots-Tag); page is nofollow (X-Robots-Tag)",
      "200", "@/lc/widget-robots-redirected", "Widget robots redirected", "http://example.org/", "nofollow"},
     kSite,
     1},
    // The header is the frame's document's, whatever the frame's script does to its address later.
    {"FrameThatPushesAnotherAddressWhileItIsParsed",
     "/lc/widget-robots-push",
     Page("Widget robots push",
          "<iframe src='http://127.0.0.2:{port}/robots-header?value=nofollow&push=/pushed'></iframe>"),
     {"linked", "link in a frame: http://127.0.0.2:{port}/pushed; page is nofollow (X-Robots-Tag)", "200",
      "@/lc/widget-robots-push", "Widget robots push", "http://example.org/", "nofollow"},
     kSite,
     1},
    {"FrameThatReplacesItsAddressOnceItIsParsed",
     "/lc/widget-robots-replace",
     Page("Widget robots replace",
          "<iframe src='http://127.0.0.2:{port}/robots-header?value=nofollow&replace=/replaced'></iframe>"),
     {"linked", "link in a frame: http://127.0.0.2:{port}/replaced; page is nofollow (X-Robots-Tag)", "200",
      "@/lc/widget-robots-replace", "Widget robots replace", "http://example.org/", "nofollow"},
     kSite,
     1},
    {"FollowedLinkOfThePageBesideAnXRobotsTagFrame",
     "/lc/widget-robots-top",
     Page("Widget robots top",
          "<a href='http://example.org/top'>top</a>"
          "<iframe src='http://127.0.0.2:{port}/robots-header?value=none'></iframe>"),
     {"linked", "", "200", "@/lc/widget-robots-top", "Widget robots top", "http://example.org/top", ""},
     kSite,
     1},
    {"FollowedFrameBesideAnXRobotsTagFrame",
     "/lc/widget-robots-two",
     Page("Widget robots two",
          "<iframe src='http://127.0.0.2:{port}/robots-header?value=nofollow'></iframe>"
          "<iframe src='http://127.0.0.2:{port}/lc/inner'></iframe>"),
     {"linked", "link in a frame: http://127.0.0.2:{port}/lc/inner", "200", "@/lc/widget-robots-two",
      "Widget robots two", "http://example.org/inner", ""},
     kSite,
     1},
    {"FrameOfTheSiteItself",
     "/lc/site-frame",
     Page("Site frame", "<iframe src='http://127.0.0.2:{port}/lc/inner-site'></iframe>"),
     {"loaded", "", "200", "@/lc/site-frame", "Site frame", "", ""},
     "127.0.0.2",
     1},
    {"FrameWithAnImageNamedBaseURI",
     "/lc/named-in-frame",
     Page("Named in frame",
          "<a rel=nofollow href='http://example.org/top'>top</a><iframe src='/lc/inner-named'></iframe>"),
     {"linked", "", "200", "@/lc/named-in-frame", "Named in frame", "http://example.org/inner-named", ""}},
    {"RobotsMetaNofollow",
     "/lc/robots-nofollow",
     "<!doctype html><html><head><meta name=robots content=nofollow><title>Robots</title></head>"
     "<body><a rel=ugc href='http://example.org/'>x</a></body></html>",
     {"linked", "page is nofollow (robots meta tag)", "200", "@/lc/robots-nofollow", "Robots",
      "http://example.org/", "ugc nofollow"}},
    {"RobotsMetaNoindexNofollow",
     "/lc/robots-both",
     "<!doctype html><html><head><meta name=ROBOTS content='NoIndex, NoFollow'><title>Both</title></head>"
     "<body><a href='http://example.org/'>x</a></body></html>",
     {"linked", "page is noindex (robots meta tag); page is nofollow (robots meta tag)", "200",
      "@/lc/robots-both", "Both", "http://example.org/", "nofollow"}},
    {"RobotsMetaNone",
     "/lc/robots-none",
     "<!doctype html><html><head><meta name=robots content=none><title>None</title></head>"
     "<body><a rel=nofollow href='http://example.org/'>x</a></body></html>",
     {"linked", "page is noindex (robots meta tag); page is nofollow (robots meta tag)", "200",
      "@/lc/robots-none", "None", "http://example.org/", "nofollow"}},
    {"GooglebotMetaNofollow",
     "/lc/googlebot",
     "<!doctype html><html><head><meta name=googlebot content='noarchive, nofollow'><title>Bot</title></head>"
     "<body><a href='http://example.org/'>x</a></body></html>",
     {"linked", "page is nofollow (robots meta tag)", "200", "@/lc/googlebot", "Bot", "http://example.org/",
      "nofollow"}},
    {"RobotsMetaNoindexOnAMention",
     "/lc/robots-noindex",
     "<!doctype html><html><head><meta name=robots content=noindex><title>Noindex</title></head>"
     "<body><p>example.org</p></body></html>",
     {"mentioned", "page is noindex (robots meta tag)", "200", "@/lc/robots-noindex", "Noindex", "", ""}},
    {"ForwardedToTheSite",
     "/redirect-to?to=http://localhost:{port}/lc/site-home",
     "",
     {"loaded", "forwarded to the site", "200", "http://localhost:{port}/lc/site-home", "Site home", "", ""},
     "localhost"},
    {"SendsTheBrowserToTheSiteAtLoad",
     "/lc/to-site",
     Page("To site",
          "<p>Analyzing...</p><script>addEventListener('load', function() {"
          " location.href = 'http://localhost:{port}/lc/site-home'; });</script>"),
     {"loaded", "forwarded to the site", "200", "http://localhost:{port}/lc/site-home", "Site home", "", ""},
     "localhost",
     1},
    // The site as a user may write it: with its scheme, with blanks around it, with a port.
    {"SiteWrittenWithItsScheme",
     "/lc/plain",
     "",
     {"linked", "", "200", "@/lc/plain", "Plain", "http://example.org/", ""},
     "http://example.org"},
    {"SiteWrittenWithABlankBefore",
     "/lc/plain",
     "",
     {"linked", "", "200", "@/lc/plain", "Plain", "http://example.org/", ""},
     " example.org"},
    {"SendsTheBrowserToTheSiteOfAPort",
     "/lc/to-site",
     "",
     {"loaded", "forwarded to the site", "200", "http://localhost:{port}/lc/site-home", "Site home", "", ""},
     "localhost:{port}",
     1},
    {"SendsTheBrowserToTheSiteAfterASecond",
     "/lc/to-site-later",
     Page("To site later",
          "<p>Analyzing...</p><script>addEventListener('load', function() {"
          " setTimeout(function() { location.replace('http://localhost:{port}/lc/site-home'); }, 1000);"
          " });</script>"),
     {"loaded", "forwarded to the site", "200", "http://localhost:{port}/lc/site-home", "Site home", "", ""},
     "localhost",
     3},
    // A page that sends the browser on to the site within its wait is a forward, also when it held a
    // link to the site before.
    {"LinkedThenAMetaRefreshToTheSite",
     "/lc/link-meta-refresh",
     "<!doctype html><html><head><meta http-equiv=refresh "
     "content='0;url=http://localhost:{port}/lc/site-home'>"
     "<title>Link meta</title></head><body><a "
     "href='http://localhost:{port}/lc/site-home'>site</a></body></html>",
     {"loaded", "forwarded to the site", "200", "http://localhost:{port}/lc/site-home", "Site home", "", ""},
     "localhost",
     1.5},
    {"LinkedThenARefreshHeaderToTheSite",
     "/refresh-to?to=http://localhost:{port}/lc/site-home",
     "",
     {"loaded", "forwarded to the site", "200", "http://localhost:{port}/lc/site-home", "Site home", "", ""},
     "localhost",
     1.5},
    {"LinkedThenSentToTheSiteAtOnce",
     "/lc/link-at-once",
     Page("Link at once",
          "<a href='http://localhost:{port}/lc/site-home'>site</a>"
          "<script>location.href = 'http://localhost:{port}/lc/site-home';</script>"),
     {"loaded", "forwarded to the site", "200", "http://localhost:{port}/lc/site-home", "Site home", "", ""},
     "localhost",
     1.5},
    {"LinkedThenSentToTheSiteAfterASecond",
     "/lc/link-later",
     Page("Link later",
          "<a href='http://localhost:{port}/lc/site-home'>site</a><script>setTimeout(function() {"
          " location.href = 'http://localhost:{port}/lc/site-home'; }, 1000);</script>"),
     {"loaded", "forwarded to the site", "200", "http://localhost:{port}/lc/site-home", "Site home", "", ""},
     "localhost",
     3},
    // Sent to the site, which sends the browser on elsewhere: no page of the site is ever shown, and
    // yet the service page forwarded the browser to it.
    {"LinkedThenSentToTheSiteWhichSendsItOn",
     "/lc/link-bounce",
     Page("Link bounce",
          "<a href='http://localhost:{port}/lc/site-home'>site</a><script>setTimeout(function() {"
          " location.href = 'http://localhost:{port}/redirect-to?to=http://127.0.0.2:{port}/page/elsewhere';"
          " }, 300);</script>"),
     {"loaded", "forwarded to the site", "200",
      "http://localhost:{port}/redirect-to?to=http://127.0.0.2:{port}/page/elsewhere", "", "", ""},
     "localhost",
     2},
    // Whatever the site's own page shows is the site's: its frames, of another host or of its own
    // srcdoc, hold no back link, also when a service shows the site in a frame of its page.
    {"ForwardedToASitePageWithAFrameOfAnotherHost",
     "/redirect-to?to=http://localhost:{port}/lc/site-framing",
     "",
     {"loaded", "forwarded to the site", "200", "http://localhost:{port}/lc/site-framing", "Site framing", "",
      ""},
     "localhost",
     1.5},
    {"ForwardedToASitePageWithAnSrcdocFrame",
     "/redirect-to?to=http://localhost:{port}/lc/site-srcdoc",
     "",
     {"loaded", "forwarded to the site", "200", "http://localhost:{port}/lc/site-srcdoc", "Site srcdoc", "",
      ""},
     "localhost",
     1.5},
    {"SendsTheBrowserToASitePageWithAFrame",
     "/lc/to-site-framing",
     Page("To site framing",
          "<p>Analyzing...</p><script>addEventListener('load', function() {"
          " location.href = 'http://localhost:{port}/lc/site-framing'; });</script>"),
     {"loaded", "forwarded to the site", "200", "http://localhost:{port}/lc/site-framing", "Site framing", "",
      ""},
     "localhost",
     2},
    {"PreviewOfTheSiteInAFrame",
     "/lc/preview",
     Page("Preview", "<p>your site:</p><iframe src='http://localhost:{port}/lc/site-srcdoc'></iframe>"),
     {"loaded", "", "200", "@/lc/preview", "Preview", "", ""},
     "localhost",
     1.5},
    {"RelWithALoneSurrogate",
     "/lc/rel-surrogate",
     Page("Surrogate",
          "<a id=a href='http://example.org/'>x</a>"
          "<script>document.getElementById('a').setAttribute('rel', '\\uD800 nofollow');</script>"),
     {"linked", "", "200", "@/lc/rel-surrogate", "Surrogate", "http://example.org/",
      "\xEF\xBF\xBD nofollow"}},
    {"NamedWithWww",
     "/lc/www",
     Page("Www", "<p>see www.example.org for more</p>"),
     {"mentioned", "", "200", "@/lc/www", "Www", "", ""}},
    {"PunycodeSiteNamedInUnicode",
     "/lc/idn-text",
     Page("Idn", "<p>see ex\xC3\xA4mple.org</p>"),
     {"mentioned", "", "200", "@/lc/idn-text", "Idn", "", ""},
     "xn--exmple-cua.org"},
    {"NamedInALongerUnicodeName",
     "/lc/longer-unicode",
     Page("Longer unicode",
          "<p>\xC3\xA9"
          "example.org</p>"),
     {"loaded", "", "200", "@/lc/longer-unicode", "Longer unicode", "", ""}},
    {"TitleWithANul",
     "/lc/title-nul",
     Page("x", "<a href='http://example.org/'>x</a><script>document.title = 'before\\u0000after';</script>"),
     {"linked", "", "200", "@/lc/title-nul",
      "before\xEF\xBF\xBD"
      "after",
      "http://example.org/", ""}},
    {"LinkAdded50MillisecondsAfterTheLoadEvent",
     "/lc/late-50",
     Page("Late 50",
          "<script>addEventListener('load', function() { setTimeout(function() {"
          " var a = document.createElement('a'); a.href = 'http://example.org/50';"
          " document.body.appendChild(a); }, 50); });</script>"),
     {"linked", "", "200", "@/lc/late-50", "Late 50", "http://example.org/50", ""},
     kSite,
     1},
    {"LinkAddedHalfASecondAfterTheLoadEvent",
     "/lc/late-500",
     Page("Late 500",
          "<script>addEventListener('load', function() { setTimeout(function() {"
          " document.body.insertAdjacentHTML('beforeend', \"<a href='http://example.org/500'>x</a>\");"
          " }, 500); });</script>"),
     {"linked", "", "200", "@/lc/late-500", "Late 500", "http://example.org/500", ""},
     kSite,
     1.5},
    {"LinkAddedTwoSecondsAfterTheLoadEventBesideANofollowOne",
     "/lc/late-2000",
     Page("Late 2000",
          "<a rel=nofollow href='http://example.org/first'>x</a><div id=d></div>"
          "<script>addEventListener('load', function() { setTimeout(function() {"
          " document.getElementById('d').innerHTML = \"<a href='http://example.org/2000'>x</a>\";"
          " }, 2000); });</script>"),
     {"linked", "", "200", "@/lc/late-2000", "Late 2000", "http://example.org/2000", ""},
     kSite,
     3},
    {"LinkAddedFiveSecondsAfterTheLoadEvent",
     "/lc/late-5000",
     Page("Late 5000",
          "<script>addEventListener('load', function() { setTimeout(function() {"
          " var a = document.createElement('a'); a.href = 'http://example.org/5000';"
          " document.body.appendChild(a); }, 5000); });</script>"),
     {"linked", "", "200", "@/lc/late-5000", "Late 5000", "http://example.org/5000", ""},
     kSite,
     6},
    // Shown 0.9 s after its load: a link that comes 0.7 s after it, after a quiet time, is seen at once.
    {"LinkAddedJustBeforeThePageIsLeft",
     "/lc/late-700",
     Page("Late 700",
          "<script>addEventListener('load', function() { setTimeout(function() {"
          " var a = document.createElement('a'); a.href = 'http://example.org/700';"
          " document.body.appendChild(a); }, 700); });</script>"),
     {"linked", "", "200", "@/lc/late-700", "Late 700", "http://example.org/700", ""},
     kSite,
     0.9},
    {"HrefSetAfterTheLoadEvent",
     "/lc/late-href",
     Page("Late href",
          "<a id=a>x</a><script>addEventListener('load', function() { setTimeout(function() {"
          " document.getElementById('a').href = 'http://example.org/href'; }, 1000); });</script>"),
     {"linked", "", "200", "@/lc/late-href", "Late href", "http://example.org/href", ""},
     kSite,
     2},
    {"ResultOfAFetchStartedWhileParsing",
     "/lc/late-fetch",
     Page("Late fetch",
          "<div id=r>Analyzing...</div><script>fetch('/slow/1000').then(function(r) {"
          " return r.text(); }).then(function() { document.getElementById('r').innerHTML ="
          " \"<a href='http://example.org/fetched'>result</a>\"; });</script>"),
     {"linked", "", "200", "@/lc/late-fetch", "Late fetch", "http://example.org/fetched", ""},
     kSite,
     2.5},
    // ugc and sponsored links pass no credit, as nofollow ones: a followed link after them is the row's.
    {"FollowedLinkPreferredToUgcAndSponsoredOnes",
     "/lc/ugc-first",
     Page("Ugc first",
          "<a rel=ugc href='http://example.org/ugc'>u</a><a rel='Sponsored' "
          "href='http://example.org/paid'>p</a>"
          "<a href='http://example.org/followed'>f</a>"),
     {"linked", "", "200", "@/lc/ugc-first", "Ugc first", "http://example.org/followed", ""}},
    {"SponsoredLinkAlone",
     "/lc/sponsored",
     Page("Sponsored", "<a rel='sponsored noopener' href='http://example.org/paid'>p</a>"),
     {"linked", "", "200", "@/lc/sponsored", "Sponsored", "http://example.org/paid", "sponsored noopener"}},
    // What script changes after the load, up to the moment the page is left, counts.
    {"RobotsMetaTagSetByScriptAfterTheLoadEvent",
     "/lc/late-robots",
     Page("Late robots",
          "<a href='http://example.org/'>x</a><script>addEventListener('load', function() {"
          " setTimeout(function() { var m = document.createElement('meta'); m.name = 'robots';"
          " m.content = 'nofollow'; document.head.appendChild(m); }, 300); });</script>"),
     {"linked", "page is nofollow (robots meta tag)", "200", "@/lc/late-robots", "Late robots",
      "http://example.org/", "nofollow"},
     kSite,
     2.5},
    {"RelSetByScriptAfterTheLoadEvent",
     "/lc/late-rel",
     Page("Late rel",
          "<a id=a href='http://example.org/'>x</a><script>addEventListener('load', function() {"
          " setTimeout(function() { document.getElementById('a').rel = 'nofollow'; }, 300); });</script>"),
     {"linked", "", "200", "@/lc/late-rel", "Late rel", "http://example.org/", "nofollow"},
     kSite,
     2.5},
    {"LinkRemovedJustAfterTheLoadEvent",
     "/lc/removed",
     Page("Removed",
          "<a id=a href='http://example.org/'>x</a><script>addEventListener('load', function() {"
          " setTimeout(function() { document.getElementById('a').remove(); }, 10); });</script>"),
     {"loaded", "link seen after 0 s, gone when the page was left", "200", "@/lc/removed", "Removed", "", ""},
     kSite,
     3},
    {"LinkRewrittenIntoTheServicesRedirector",
     "/lc/rewritten",
     Page("Rewritten",
          "<a id=a href='http://example.org/'>x</a><script>addEventListener('load', function() {"
          " setTimeout(function() { var a = document.getElementById('a');"
          " a.href = '/go?to=' + encodeURIComponent(a.href); }, 10); });</script>"),
     {"loaded", "link seen after 0 s, gone when the page was left", "200", "@/lc/rewritten", "Rewritten", "",
      ""},
     kSite,
     3},
    // A page that draws its content again every 300 ms, empty for a task in between, keeps its link.
    {"PageThatRedrawsItselfKeepsItsLink",
     "/lc/redraws",
     Page("Redraws",
          "<div id=d><a href='http://example.org/'>x</a></div><script>setInterval(function() {"
          " var d = document.getElementById('d'); d.innerHTML = ''; setTimeout(function() {"
          " d.innerHTML = \"<a href='http://example.org/'>x</a>\"; }, 20); }, 300);</script>"),
     {"linked", "", "200", "@/lc/redraws", "Redraws", "http://example.org/", ""},
     kSite,
     3},
    // A link that the page takes out and puts back faster than the looks come keeps coming back: it
    // is the page's, as often as the page is looked at.
    {"LinkToggledEvery250Milliseconds",
     "/lc/toggled",
     Page("Toggled",
          "<div id=d></div><script>var on = false; setInterval(function() { on = !on;"
          " document.getElementById('d').innerHTML = on ? \"<a href='http://example.org/t'>x</a>\" : '';"
          " }, 250);</script>"),
     {"linked", "", "200", "@/lc/toggled", "Toggled", "http://example.org/t", ""},
     kSite,
     3},
    {"LinkShownFor50MillisecondsEvery300",
     "/lc/flicker",
     Page("Flicker",
          "<div id=d></div><script>setInterval(function() { var d = document.getElementById('d');"
          " d.innerHTML = \"<a href='http://example.org/f'>x</a>\";"
          " setTimeout(function() { d.innerHTML = ''; }, 50); }, 300);</script>"),
     {"linked", "", "200", "@/lc/flicker", "Flicker", "http://example.org/f", ""},
     kSite,
     3},
    // The final address is where the page stands when it is left, also after history.pushState and
    // a history.back() within the page.
    {"PushedAnAddressThenWentBack",
     "/lc/push-back",
     Page("Push back",
          "<a href='http://example.org/'>x</a><script>history.pushState({}, '', '/lc/pushed');"
          " addEventListener('load', function() { setTimeout(function() { history.back(); }, 300); });"
          "</script>"),
     {"linked", "", "200", "@/lc/push-back", "Push back", "http://example.org/", ""},
     kSite,
     1.5},
    {"PushedAnAddressAfterTheLoad",
     "/lc/push-late",
     Page("Push late",
          "<a href='http://example.org/'>x</a><script>addEventListener('load', function() {"
          " setTimeout(function() { history.pushState({}, '', '/lc/pushed-late'); }, 300); });</script>"),
     {"linked", "", "200", "@/lc/pushed-late", "Push late", "http://example.org/", ""},
     kSite,
     1.5},
    // Every target starts as a fresh window does, with one entry in its history.
    {"HistoryOfATargetHoldsItsPageOnly",
     "/lc/history",
     Page("History",
          "<a href='http://example.org/'>x</a><script>document.title = 'History ' + history.length;"
          "</script>"),
     {"linked", "", "200", "@/lc/history", "History 1", "http://example.org/", ""}},
    {"TitleSetTwoSecondsAfterTheLink",
     "/lc/late-title",
     Page("Loading...",
          "<a href='http://example.org/'>x</a><script>addEventListener('load', function() {"
          " setTimeout(function() { document.title = 'Result for example.org'; }, 2000); });</script>"),
     {"linked", "", "200", "@/lc/late-title", "Result for example.org", "http://example.org/", ""},
     kSite,
     3.5},
    {"MentionThatComesAfterTheLoadEvent",
     "/lc/late-text",
     Page("Late text",
          "<p id=p>wait</p><script>addEventListener('load', function() { setTimeout(function() {"
          " document.getElementById('p').textContent = 'example.org is fine'; }, 500); });</script>"),
     {"mentioned", "", "200", "@/lc/late-text", "Late text", "", ""},
     kSite,
     1.5},
    {"SendsTheBrowserOnAtLoad",
     "/lc/analyzing",
     Page("Analyzing",
          "<p>Analyzing...</p><script>addEventListener('load', function() {"
          " location.href = '/lc/result'; });</script>"),
     {"linked", "", "200", "@/lc/result", "Result", "http://example.org/result", ""}},
    {"SendsTheBrowserOnAfterASecond",
     "/lc/analyzing-later",
     Page("Analyzing later",
          "<p>Analyzing...</p><script>addEventListener('load', function() {"
          " setTimeout(function() { location.replace('/lc/result-later'); }, 1000); });</script>"),
     {"linked", "", "200", "@/lc/result-later", "Result later", "http://example.org/result-later", ""},
     kSite,
     3},
    // The page it went on to names the row when its finding is as good, wherever it was found.
    {"SendsTheBrowserOnToAResultInAFrameFromAnotherHost",
     "/lc/analyzing-framed",
     Page("Analyzing framed",
          "<p>Analyzing...</p><script>addEventListener('load', function() {"
          " setTimeout(function() { location.replace('/lc/result-framed'); }, 1000); });</script>"),
     {"linked", "link in a frame: http://127.0.0.2:{port}/lc/inner", "200", "@/lc/result-framed",
      "Result framed", "http://example.org/inner", ""},
     kSite,
     3},
    {"SendsTheBrowserOnToAResultThatLinksLater",
     "/lc/analyzing-nofollow",
     Page("Analyzing nofollow",
          "<a rel=nofollow href='http://example.org/first'>x</a><script>addEventListener('load', function() {"
          " setTimeout(function() { location.replace('/lc/result-late'); }, 1000); });</script>"),
     {"linked", "", "200", "@/lc/result-late", "Result late", "http://example.org/result-late", ""},
     kSite,
     4},
    {"RobotsHeaderNofollow",
     "/robots-header?value=nofollow",
     "",
     {"linked", "page is nofollow (X-Robots-Tag)", "200", "@/robots-header?value=nofollow", "Robots header",
      "http://example.org/", "nofollow"}},
    // A frame of the page's own origin is read with the page, under its own header.
    {"RobotsHeaderOfAFrameOfTheSameOrigin",
     "/lc/same-origin-robots",
     Page("Same origin robots", "<iframe src='/robots-header?value=nofollow'></iframe>"),
     {"linked", "page is nofollow (X-Robots-Tag)", "200", "@/lc/same-origin-robots", "Same origin robots",
      "http://example.org/", "nofollow"}},
    {"RobotsHeaderForACrawlerNoindexNofollow",
     "/robots-header?value=googlebot:%20noindex,%20nofollow",
     "",
     {"linked", "page is noindex (X-Robots-Tag); page is nofollow (X-Robots-Tag)", "200",
      "@/robots-header?value=googlebot:%20noindex,%20nofollow", "Robots header", "http://example.org/",
      "nofollow"}},
    {"RobotsHeaderOfNoMatter",
     "/robots-header?value=noarchive",
     "",
     {"linked", "", "200", "@/robots-header?value=noarchive", "Robots header", "http://example.org/", ""}},
    {"FormulaInTheTitle",
     "/lc/formula",
     Page("=HYPERLINK(\"http://evil.test\",\"x\")", "<a href='http://example.org/'>x</a>"),
     {"linked", "", "200", "@/lc/formula", "'=HYPERLINK(\"http://evil.test\",\"x\")", "http://example.org/",
      ""}},
};

std::string WithBase(const std::string& cell, const LoopbackServer& server) {
  // Only an "@" at the very start stands for the base address; one further on is kept, as
  // searching backwards from position 0 can match nowhere else.
  std::string text = cell.rfind("@", 0) == 0 ? server.Url("") + cell.substr(1) : cell;
  const std::string base = server.Url("");
  // The last colon is the one before the port, since the scheme's colon comes earlier. This relies
  // on the base address ending with the port, without a slash after it.
  const std::string port = base.substr(base.rfind(':') + 1);
  // Each round replaces the first mark left, 6 being the length of "{port}". It ends because the
  // digits put in never form a new mark.
  for (std::size_t at; (at = text.find("{port}")) != std::string::npos;) text.replace(at, 6, port);
  return text;
}

// Holds a loopback server with all the pages, a real window with one browser in it, and two lists
// that the browser's handlers fill. A test starts a navigation, runs the main loop until the lists
// show what it waits for, and then judges the recorded completions or the report row made from
// them. The lists are only appended to by the handlers, so a test clears them before each
// navigation it wants to judge.
class LinkCheckTest : public ::testing::Test {
 protected:
  LinkCheckTest() {
    // The handlers are set before the first navigation and only store a copy. The judging is left
    // to the test body, where a failed expectation can name the address or the row.
    browser_.SetCompletionHandler(
        [this](const PageCompletion& completion) { completions_.push_back(completion); });
    // Kept apart from the completions because a page can be reported twice: once when it
    // completes, and again with its last state when the browser leaves it.
    browser_.SetPageLeftHandler([this](const PageCompletion& page) { left_.push_back(page); });
    // A Gtk::Fixed does not stretch its child to fill the window, so the browser has to ask for a
    // size of its own to have an area to show pages in.
    browser_.widget().set_size_request(640, 480);
    fixed_.put(browser_.widget(), 0, 0);
    window_.set_child(fixed_);
    window_.present();
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
    // six X's in place.
    char pattern[] = "/tmp/tav-link-check-XXXXXX";
    folder_ = mkdtemp(pattern);
    server_.AddPage("/lc/inner", Page("Inner", "<a href='http://example.org/inner'>inner</a>"));
    // An image's name becomes a property of the document and hides the built-in one of that name,
    // so document.baseURI is the image element here and no address. The row that frames this page
    // expects the link to be found all the same.
    server_.AddPage("/lc/inner-named",
                    Page("Inner named",
                         "<img name=baseURI src='/page/x'><a href='http://example.org/inner-named'>x</a>"));
    // Frames on another host, 127.0.0.2.
    server_.AddPage("/lc/inner-text", Page("Inner text", "<p>see example.org</p>"));
    // The link comes 1 s after the frame's own load event. Its row shows the page for 2.5 s, so
    // the frame has to be looked at again after the first look found nothing in it.
    server_.AddPage("/lc/inner-late", Page("Inner late",
                                           "<script>addEventListener('load', function() { setTimeout("
                                           "function() { document.body.insertAdjacentHTML('beforeend',"
                                           " \"<a href='http://example.org/inner-late'>x</a>\"); }, 1000);"
                                           " });</script>"));
    server_.AddPage("/lc/inner-site", Page("Inner site", "<a href='http://127.0.0.2/about'>about</a>"));
    // Where /lc/analyzing sends the browser at its load event.
    // APageThatGoesToAnotherHostIsNotFollowed goes to it as well, but through localhost, and there
    // the same link must not count.
    server_.AddPage("/lc/result", Page("Result", "<a href='http://example.org/result'>x</a>"));
    // Reached by location.replace one second after the load of /lc/analyzing-later, so the first
    // page has completed and been looked at before this one takes its place.
    server_.AddPage("/lc/result-later",
                    Page("Result later", "<a href='http://example.org/result-later'>x</a>"));
    // Pages added here by hand need WithBase themselves when they hold "{port}"; the loop at the
    // end does it only for the pages of the table.
    server_.AddPage(
        "/lc/result-framed",
        WithBase(Page("Result framed", "<iframe src='http://127.0.0.2:{port}/lc/inner'></iframe>"), server_));
    // Its link comes 500 ms after its load, and the page that leads here waits 1 s before it moves
    // on. The link is therefore there about 1.5 s after the first load, plus the loading time,
    // within the 4 s its row allows. The first page has a nofollow link, which this followed one
    // must replace in the row.
    server_.AddPage("/lc/result-late",
                    Page("Result late",
                         "<script>addEventListener('load', function() { setTimeout(function() {"
                         " document.body.insertAdjacentHTML('beforeend',"
                         " \"<a href='http://example.org/result-late'>x</a>\"); }, 500); });</script>"));
    // The site's own home page, with its own navigation link.
    server_.AddPage("/lc/site-home", Page("Site home", "<a href='http://localhost/about'>about</a>"));
    // Pages of the site holding frames with links to it: one of another host, an srcdoc one and an
    // about:blank one filled by script.
    server_.AddPage("/lc/inner-localhost", Page("Inner localhost", "<a href='http://localhost/x'>x</a>"));
    // The rows open this page through localhost, the site they check for, while its frame comes
    // from 127.0.0.2. The frame links to localhost, so without the rule that a site's own page
    // proves nothing, the row would turn into "linked".
    server_.AddPage("/lc/site-framing",
                    WithBase(Page("Site framing",
                                  "<iframe src='http://127.0.0.2:{port}/lc/inner-localhost'>"
                                  "</iframe>"),
                             server_));
    // Neither frame has an address on a host: one is filled from its srcdoc attribute, the other
    // is the blank document that a frame without src starts with. Both take the origin of the page
    // around them, which is why the script may write into the second one. No "{port}" is in it, so
    // WithBase is not needed.
    server_.AddPage(
        "/lc/site-srcdoc",
        Page("Site srcdoc",
             "<iframe srcdoc=\"<a href='http://localhost/x'>x</a>\"></iframe><iframe id=b></iframe>"
             "<script>document.getElementById('b').contentDocument.body.innerHTML ="
             " \"<a href='http://localhost/y'>y</a>\";</script>"));
    // Registered up front, so that a check never depends on an earlier row having run, and every
    // test of this fixture can use the pages.
    for (const CheckRow& row : kRows) {
      // A row without a page of its own asks for a route of the server or for a page that another
      // row adds, so there is nothing to register for it.
      if (!row.html.empty()) server_.AddPage(row.path, WithBase(row.html, server_));
    }
  }
  // Takes the report along with the folder. It runs before the members are destroyed, so folder_
  // still holds the path.
  ~LinkCheckTest() override { std::filesystem::remove_all(folder_); }

  // Checks `address` and writes its row; returns the row as Python's csv module reads it back.
  // The page is shown for `shown` seconds after its completion, and then left, as a run leaves it.
  Cells CheckAndReadBack(const std::string& address, const std::string& site = kSite, double shown = 0.3) {
    // One fixture serves the whole table, and the check before this one left its completions
    // behind. With those still in the list, the wait below would end at once and the old page
    // would be judged as the new one.
    completions_.clear();
    left_.clear();
    browser_.NavigateAndCheck(address, site);
    // The handler runs from the main loop, which WaitUntil turns, so the completion can arrive
    // during this call. After 20 s the wait gives up and the expectation names the address.
    EXPECT_TRUE(testing::WaitUntil([&] { return !completions_.empty(); }, 20)) << address;
    // front() of an empty list is undefined. The empty row returned instead differs from any
    // expected one, so the caller's comparison fails too, and a test that reads single cells
    // asserts the size first.
    if (completions_.empty()) return {};
    // The loop has to keep running for the browser to go on receiving what happens in the page.
    // This is the time in which late links, titles and redirects of the page are noticed.
    testing::RunFor(shown);
    // Whatever the page does while it is shown, even moving on to another address, must not give a
    // second completion.
    EXPECT_EQ(completions_.size(), 1u) << "more than one completion for " << address;
    // A copy, because the inline page below appends to completions_, and growing the vector would
    // leave a reference dangling.
    PageCompletion page = completions_.front();
    // A completion marked as watched is not the last word: the browser keeps looking at the page,
    // and the final finding comes with the page-left report. LinkRemovedJustAfterTheLoadEvent
    // depends on it, as its link was seen at first and is gone 3 s later. An unwatched completion
    // goes into the row as it is.
    if (page.watched) {
      // Starting another load is what makes the browser leave the page, as the next target of a
      // run would. The page is given as text, so no server has a part in it.
      browser_.NavigateInline("about:<!doctype html><title>Next</title>");
      // Looked at without running the main loop in between, so the report has to be made before
      // NavigateInline returns. If it came later, left_ would still be empty here.
      EXPECT_EQ(left_.size(), 1u) << "the page left is reported once, as the next request begins";
      // From here on the row is made from the state at leaving: a title, address, rel or link that
      // changed after the completion is taken from here.
      if (!left_.empty()) page = left_.front();
      // The report at leaving is final, so it may not announce another one.
      EXPECT_FALSE(page.watched);
      // The two are the checked page and the inline one. Waiting for the second keeps it out of
      // the next check, where it would arrive after the lists were cleared and be taken for the
      // next address's completion.
      EXPECT_TRUE(testing::WaitUntil([&] { return completions_.size() == 2; }, 20));
    }
    // Gives the cells from the outcome on. The five cells before them belong to the run and not to
    // the page, so they are filled in below with values the tests can predict.
    ReportRow row = CompletionRow(page);
    row.time = kTime;
    row.site = site;
    row.service = address;
    row.line = 1;
    row.target = address;
    const std::string path = folder_ + "/report.csv";
    // All checks of a test use the same path, and a row is appended to what is there. Starting
    // without a file gives a header and one row, which is exactly what the script in ReadBack
    // insists on.
    std::filesystem::remove(path);
    // The ReportFile is a temporary, so it is gone at the end of this statement, before Python
    // opens the file.
    ReportFile(path).Append(row);
    std::string output;
    EXPECT_TRUE(ReadBack(path, &output));
    std::istringstream lines(output);
    Cells cells;
    std::string line;
    // The script prints the first header cell on one line and then each of the 12 cells on a line
    // of its own. Empty cells come as empty lines, and getline still delivers them, so the
    // trailing ones are kept and the positions hold.
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) cells.push_back(line);
    // A cell with a line break in it would arrive as two entries, and the comparison with 12
    // expected cells would then fail.
    return cells;
  }

  // Has a second CSV implementation read the report, so that its quoting is judged by something
  // other than the code that wrote it. Returns true only if the script ran to its end: it fails on
  // malformed CSV, on anything but two records, and on a record without 12 cells.
  static bool ReadBack(const std::string& path, std::string* output) {
    // The script stands between double quotes in a shell command, so it may use only single quotes
    // itself and no dollar sign or backtick. The path is put in without quotes; the folder made by
    // mkdtemp and "/report.csv" hold no character that the shell would split or expand. With
    // newline='' the csv module sees the line ends as they are in the file.
    const std::string command =
        "python3 -c \"import csv,sys\n"
        "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8'), strict=True))\n"
        "assert len(rows) == 2 and all(len(r) == 12 for r in rows)\n"
        "print(rows[0][0]); [print(c) for c in rows[1]]\" " +
        path;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[4096];
    // Reads until the script closes its output. The count is passed to append because fread puts
    // no terminator after what it read.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output->append(buffer, n);
    // Waits for the shell to end and gives its status, which is 0 only when no assertion in the
    // script failed.
    return pclose(pipe) == 0;
  }

  LoopbackServer server_{LoopbackServer::Tls::kNone, LoopbackServer::Hosts::kTwo};
  // Declared before the browser, as is left_, because the browser's handlers write into both and
  // they have to outlive it.
  std::vector<PageCompletion> completions_;
  std::vector<PageCompletion> left_;
  // Outlives the window and the container that show its widget, since both are declared after it.
  WebBrowser browser_;
  Gtk::Fixed fixed_;
  Gtk::Window window_;
  std::string folder_;
};

// One after another in the same pane, as in a run.
TEST_F(LinkCheckTest, EachPageGetsTheRowOfWhatItHolds) {
  // A single test for the whole table, so state that one page leaves in the browser, such as its
  // history or overridden functions, would show up in a later row.
  // HistoryOfATargetHoldsItsPageOnly relies on this: it expects a history length of 1 after all
  // the pages before it.
  for (const CheckRow& row : kRows) {
    // Adds the row's name to every failure inside the round, also to those reported from
    // CheckAndReadBack.
    SCOPED_TRACE(row.name);
    const std::string address = server_.Url(WithBase(row.path, server_));
    const std::string site = WithBase(row.site, server_);
    // The five cells that CheckAndReadBack sets itself. The address stands in it twice, as service
    // and as target, and the site appears as it was written, so " example.org" keeps its blank in
    // the report.
    Cells expected = {kTime, site, address, "1", address};
    // Adds the row's seven cells to the five above, which makes the 12 of a report row. For
    // PlainLink, "@/lc/plain" turns into the server's address of that page and the other cells
    // stay as they are.
    for (const std::string& cell : row.expected) expected.push_back(WithBase(cell, server_));
    // An expectation and not an assertion, so that one wrong row does not keep the rows after it
    // from being checked.
    EXPECT_EQ(CheckAndReadBack(address, site, row.shown), expected);
  }
}

// No server answers here, so besides the outcome and its reason the row has nothing to tell:
// status, final address, title, link and rel are all empty. The requested address is still in the
// service and target cells.
TEST_F(LinkCheckTest, ARefusedConnectionFails) {
  const std::string address = LoopbackServer::RefusedUrl();
  EXPECT_EQ(CheckAndReadBack(address),
            (Cells{kTime, kSite, address, "1", address, "failed", "connection refused", "", "", "", "", ""}));
}

// A page that links to the site and then sends the browser to it is a forward also when the site
// cannot be reached: the row is not the link the page showed before.
TEST_F(LinkCheckTest, APageSendingTheBrowserToASiteThatRefusesForwardedIt) {
  const std::string refused = LoopbackServer::RefusedUrl();
  const std::string site_page = "http://localhost" + refused.substr(refused.rfind(':'));
  // The link and the later move have the same address. The 300 ms let the link be seen first,
  // which is what could wrongly end up in the row.
  server_.AddPage("/lc/link-refused", Page("Link refused", "<a href='" + site_page +
                                                               "'>site</a><script>setTimeout(function() {"
                                                               " location.href = '" +
                                                               site_page + "'; }, 300);</script>"));
  const std::string address = server_.Url("/lc/link-refused");
  // The site is given without a port and has to match the page's address, which has one. The 2 s
  // cover the 300 ms wait and the refused connection.
  const Cells cells = CheckAndReadBack(address, "localhost", 2);
  // An assertion, because the iterators below step five cells into the row and an empty one comes
  // back when no completion arrived.
  ASSERT_EQ(cells.size(), 12u);
  // The first five cells are the fixture's own values and are left out. The row mixes two pages:
  // the status 200 is the answer of the service's page, the address is that of the site the
  // browser was sent to, and title and link stay empty because no page of the site was shown.
  EXPECT_EQ(Cells(cells.begin() + 5, cells.end()),
            (Cells{"loaded", "forwarded to the site", "200", site_page, "", "", ""}));
}

// A page that sends the browser on to another host as soon as it has loaded: the page the browser
// ends on is not the service's, and its link is no proof; the row is of the service's own page, or
// unchecked when it left before the check could answer.
TEST_F(LinkCheckTest, APageThatGoesToAnotherHostIsNotFollowed) {
  const std::string base = server_.Url("");
  // The page it goes to has a followed link to example.org. The link cell would therefore hold
  // that link if the check went along to the other host.
  server_.AddPage("/lc/leaving", Page("Leaving",
                                      "<p>nothing</p><script>addEventListener('load', function() {"
                                      " location.href = 'http://localhost:" +
                                          base.substr(base.rfind(':') + 1) + "/lc/result'; });</script>"));
  const std::string address = server_.Url("/lc/leaving");
  // The site is example.org here, so localhost is just some other host and the move to it is no
  // forward to the site.
  const Cells cells = CheckAndReadBack(address, kSite, 1);
  ASSERT_EQ(cells.size(), 12u);
  // Single cells are compared instead of the whole row, because the note depends on whether the
  // check answered before the page left. In the row, 5 is the outcome, 8 the final address and 10
  // the link.
  EXPECT_EQ(cells[5], "loaded");
  EXPECT_EQ(cells[10], "") << "no link is claimed from another host's page";
  // The final address has to stay with the service's page, although the browser itself has gone on
  // to localhost.
  EXPECT_EQ(cells[8].find("localhost"), std::string::npos) << cells[8];
}

// A page given up at its deadline after it was shown is judged by what it showed, and keeps what the
// server answered.
TEST_F(LinkCheckTest, AGivenUpPageThatWasShownIsChecked) {
  // The image is never answered, so the load event does not come and the page cannot complete by
  // itself. The link is in the text of the page and can be seen while the image is still awaited.
  server_.AddPage("/lc/held", Page("Held", "<img src='/never'><a href='http://example.org/'>x</a>"));
  const std::string address = server_.Url("/lc/held");
  // Done by hand, as this test drives the browser itself: CheckAndReadBack would wait for a
  // completion that does not come before Abandon.
  completions_.clear();
  browser_.NavigateAndCheck(address, kSite);
  // Once the image has been asked for, the page has arrived and been parsed at least up to it. The
  // time below starts from there and not from the navigation, so a slow start does not shorten it.
  ASSERT_TRUE(testing::WaitUntil([&] { return server_.Received("/never"); }, 20));
  testing::RunFor(2.5);  // shown, and looked at while it loads
  // Gives the completion before it returns, as the size is asserted right after it without running
  // the main loop.
  browser_.Abandon("no answer in 60 s");
  ASSERT_EQ(completions_.size(), 1u);
  // The reason passed to Abandon does not make it a failure: the page was shown, so its finding
  // decides.
  EXPECT_FALSE(completions_[0].failed);
  EXPECT_EQ(completions_[0].finding, LinkFinding::kLinked);
  EXPECT_EQ(completions_[0].link, "http://example.org/");
  // Only the beginning is compared, because the rest of the note depends on how long the page had
  // been loading.
  EXPECT_EQ(completions_[0].note.rfind("still loading after ", 0), 0u) << completions_[0].note;
  EXPECT_EQ(completions_[0].http_status, 200);
}

// A page given up before it was shown fails.
TEST_F(LinkCheckTest, AGivenUpPageThatWasNeverShownFails) {
  // The answer to this address never gets as far as a page that can be shown, while the request
  // itself does reach the server.
  const std::string address = server_.Url("/headers-only");
  completions_.clear();
  browser_.NavigateAndCheck(address, kSite);
  ASSERT_TRUE(testing::WaitUntil([&] { return server_.Received("/headers-only"); }, 20));
  // Time for the browser to show something if it had anything. Without this pause the test would
  // also pass for a page that was merely given up too early.
  testing::RunFor(1.5);
  browser_.Abandon("no answer in 60 s");
  ASSERT_EQ(completions_.size(), 1u);
  // The counterpart of the test above: the same call with the same reason, but nothing was shown,
  // so there is no finding to fall back on.
  EXPECT_TRUE(completions_[0].failed);
  // The text passed to Abandon has to come through unchanged.
  EXPECT_EQ(completions_[0].reason, "no answer in 60 s");
}

}  // namespace
}  // namespace tav
