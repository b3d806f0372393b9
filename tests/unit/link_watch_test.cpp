#include "tracking/link_watch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace tav {
namespace {

LinkAnswer Found(LinkFinding finding, std::string rel = "", std::string note = "") {
  LinkAnswer answer;
  answer.finding = finding;
  if (finding == LinkFinding::kLinked) answer.link = "http://example.org/";
  answer.rel = rel;
  answer.note = note;
  answer.title = "Later";
  return answer;
}

PageCompletion Checked(LinkFinding finding) {
  PageCompletion page("http://a.test/page", false, "");
  page.http_status = 200;
  page.final_address = "http://a.test/page";
  page.title = "Page";
  page.finding = finding;
  page.watched = true;
  return page;
}

// The page is given back once, as it stood when it was left: with the latest answer of its own check,
// whatever came before. An answer of another request changes nothing.
TEST(LinkWatch, GivesThePageBackOnceAsItStoodWhenLeft) {
  LinkWatch watch;
  EXPECT_FALSE(watch.Leave().has_value()) << "nothing is watched yet";
  watch.Watch(7, Checked(LinkFinding::kNone));
  watch.Offer(7, Found(LinkFinding::kMentioned));
  watch.Offer(6, Found(LinkFinding::kLinked));  // a page left earlier
  watch.Offer(7, Found(LinkFinding::kLinked, "NoFollow", "page is nofollow (robots meta tag)"));
  std::optional<PageCompletion> left = watch.Leave();
  ASSERT_TRUE(left.has_value());
  EXPECT_FALSE(left->watched);
  EXPECT_EQ(left->finding, LinkFinding::kLinked);
  EXPECT_EQ(left->rel, "NoFollow");
  EXPECT_EQ(left->note, "page is nofollow (robots meta tag)");
  EXPECT_EQ(left->title, "Later");
  EXPECT_EQ(left->final_address, "http://a.test/page");
  EXPECT_FALSE(watch.Leave().has_value()) << "left once";
  watch.Offer(7, Found(LinkFinding::kLinked));
  EXPECT_FALSE(watch.watching());

  // A link taken away, a rel or a robots tag set by script, a title set late: the last answer stands.
  PageCompletion linked = Checked(LinkFinding::kLinked);
  linked.link = "http://example.org/first";
  watch.Watch(8, linked);
  watch.Offer(8, Found(LinkFinding::kNone, "", "link seen after 0 s, gone when the page was left"));
  left = watch.Leave();
  EXPECT_EQ(left->finding, LinkFinding::kNone);
  EXPECT_EQ(left->link, "");
  EXPECT_EQ(left->note, "link seen after 0 s, gone when the page was left");
  EXPECT_EQ(left->title, "Later");
  watch.Watch(9, linked);
  watch.Offer(9, Found(LinkFinding::kLinked, "ugc"));
  left = watch.Leave();
  EXPECT_EQ(left->link, "http://example.org/");
  EXPECT_EQ(left->rel, "ugc");
}

// A frame's latest answer counts, as the page's does: a frame that loses its link no longer holds the
// row's, and a frame's followed link is better than the page's that passes no credit.
TEST(LinkWatch, EachFramesLatestAnswerCounts) {
  LinkWatch watch;
  const unsigned frames = watch.Begin();
  watch.Committed();
  watch.OfferFromFrame(frames, Found(LinkFinding::kLinked), "http://b.test/widget");
  watch.OfferFromFrame(frames, Found(LinkFinding::kMentioned), "http://b.test/text");
  watch.Watch(1, Checked(LinkFinding::kNone));
  watch.OfferFromFrame(frames,
                       Found(LinkFinding::kNone, "", "link seen after 1 s, gone when the page was left"),
                       "http://b.test/widget");
  std::optional<PageCompletion> left = watch.Leave();
  EXPECT_EQ(left->finding, LinkFinding::kMentioned);
  EXPECT_EQ(left->note, "named in a frame: http://b.test/text");

  const unsigned next = watch.Begin();
  watch.Committed();
  watch.Watch(2, Checked(LinkFinding::kNone));
  watch.Offer(2, Found(LinkFinding::kLinked, "sponsored"));
  watch.OfferFromFrame(next, Found(LinkFinding::kLinked), "http://b.test/widget");
  left = watch.Leave();
  EXPECT_EQ(left->rel, "");
  EXPECT_EQ(left->note, "link in a frame: http://b.test/widget");
  EXPECT_EQ(left->title, "Later") << "the title is the page's own, as it was last read";
}

// The checks of the page's frames post under the request's own number, from the commit on and before
// the page is watched; the note names the frame, and the title stays the page's.
TEST(LinkWatch, TakesTheFramesAnswersFromTheCommitOn) {
  LinkWatch watch;
  const unsigned frames = watch.Begin();
  watch.OfferFromFrame(frames, Found(LinkFinding::kLinked), "http://b.test/old");  // before the commit
  watch.Committed();
  watch.OfferFromFrame(frames - 1, Found(LinkFinding::kLinked), "http://b.test/earlier");
  watch.OfferFromFrame(frames, Found(LinkFinding::kMentioned), "http://b.test/text");
  watch.OfferFromFrame(frames, Found(LinkFinding::kLinked, "nofollow", "page is nofollow (robots meta tag)"),
                       "http://b.test/widget");
  watch.Watch(3, Checked(LinkFinding::kMentioned));
  std::optional<PageCompletion> left = watch.Leave();
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(left->finding, LinkFinding::kLinked);
  EXPECT_EQ(left->rel, "nofollow");
  EXPECT_EQ(left->note, "link in a frame: http://b.test/widget; page is nofollow (robots meta tag)");
  EXPECT_EQ(left->title, "Page");

  // While the page is watched; once it is left, nothing more.
  const unsigned next = watch.Begin();
  watch.Committed();
  watch.Watch(4, Checked(LinkFinding::kNone));
  watch.OfferFromFrame(next, Found(LinkFinding::kMentioned), "http://b.test/text");
  left = watch.Leave();
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(left->finding, LinkFinding::kMentioned);
  EXPECT_EQ(left->note, "named in a frame: http://b.test/text");
  watch.OfferFromFrame(next, Found(LinkFinding::kLinked), "http://b.test/widget");
  watch.Watch(5, Checked(LinkFinding::kNone));
  EXPECT_EQ(watch.Leave()->finding, LinkFinding::kNone) << "an answer of a page left is not taken";
}

// A linked page that sends the browser on to the site is a forward, whatever it showed before: the
// row is the site's page, also before that page's check answers, and a late answer of the page
// before changes nothing.
TEST(LinkWatch, ALinkedPageThatGoesOnToTheSiteIsAForward) {
  for (const bool site_page_checked : {false, true}) {
    SCOPED_TRACE(site_page_checked ? "the site's page checked" : "left before its check");
    LinkWatch watch;
    watch.Begin();
    watch.MainFrameCommitted(false, "http://a.test/page");
    watch.Committed();
    PageCompletion linked = Checked(LinkFinding::kLinked);
    linked.link = "http://site.test/";
    watch.Watch(1, linked);
    watch.MainFrameCommitted(true, "http://site.test/home");
    watch.Offer(1, Found(LinkFinding::kLinked));
    watch.Titled("Home so far");
    if (site_page_checked) {
      watch.Follow(2);
      PageCompletion forwarded = Checked(LinkFinding::kNone);
      forwarded.note = "forwarded to the site";
      forwarded.final_address = "http://site.test/home";
      forwarded.title = "Home";
      watch.Replace(forwarded);
    }
    const std::optional<PageCompletion> left = watch.Leave();
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->finding, LinkFinding::kNone);
    EXPECT_EQ(left->link, "");
    EXPECT_EQ(left->note, "forwarded to the site");
    EXPECT_EQ(left->final_address, "http://site.test/home");
    EXPECT_EQ(left->title, site_page_checked ? "Home" : "Home so far") << "the title is the site page's";
  }
}

// A page sent to the site is forwarded also when the site shows no page of its own after (it refuses,
// or sends the browser on to another host): what the page and its frames said before, or say late,
// counts no more.
TEST(LinkWatch, ALinkedPageThatSendsTheBrowserToTheSiteIsAForwardWhereverItEnds) {
  for (const bool sent_on : {false, true}) {
    SCOPED_TRACE(sent_on ? "the site sends the browser on" : "the site refuses");
    LinkWatch watch;
    const unsigned frames = watch.Begin();
    watch.MainFrameCommitted(false, "http://a.test/page");
    watch.Committed();
    PageCompletion linked = Checked(LinkFinding::kLinked);
    linked.link = "http://site.test/";
    watch.Watch(1, linked);
    watch.SentToSite("http://site.test/down");
    watch.Offer(1, Found(LinkFinding::kLinked));
    watch.OfferFromFrame(frames, Found(LinkFinding::kLinked), "http://b.test/frame");
    if (sent_on) watch.MainFrameCommitted(false, "http://elsewhere.test/");
    watch.SentToSite("http://site.test/again");
    const std::optional<PageCompletion> left = watch.Leave();
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->finding, LinkFinding::kNone);
    EXPECT_EQ(left->link, "");
    EXPECT_EQ(left->note, "forwarded to the site");
    EXPECT_EQ(left->final_address, "http://site.test/down");
    EXPECT_EQ(left->title, "");
  }
}

// A page that went on by itself to the site shows the site's own frames: their answers count for
// nothing while the main frame is there, and the followed page's answer replaces the service page's.
TEST(LinkWatch, DropsTheFramesAnswersWhileTheMainFrameIsOnTheSite) {
  LinkWatch watch;
  const unsigned frames = watch.Begin();
  watch.MainFrameCommitted(false, "http://a.test/page");
  watch.Committed();
  watch.Watch(1, Checked(LinkFinding::kNone));
  watch.MainFrameCommitted(true, "http://site.test/home");
  watch.Committed();
  watch.OfferFromFrame(frames, Found(LinkFinding::kLinked), "http://b.test/in-the-site");
  watch.Follow(2);
  PageCompletion forwarded = Checked(LinkFinding::kNone);
  forwarded.note = "forwarded to the site";
  forwarded.final_address = "http://site.test/home";
  watch.Replace(forwarded);
  const std::optional<PageCompletion> left = watch.Leave();
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(left->finding, LinkFinding::kNone);
  EXPECT_EQ(left->note, "forwarded to the site");
  EXPECT_EQ(left->final_address, "http://site.test/home");

  // The next request's page is of the service again: its frames count.
  const unsigned next = watch.Begin();
  watch.MainFrameCommitted(false, "http://a.test/page");
  watch.Committed();
  watch.Watch(3, Checked(LinkFinding::kNone));
  watch.OfferFromFrame(next, Found(LinkFinding::kLinked), "http://b.test/widget");
  EXPECT_EQ(watch.Leave()->finding, LinkFinding::kLinked);
}

// The page's own answer stands against a frame's that is only as good.
TEST(LinkWatch, ThePagesOwnLinkStandsAgainstAFramesAsGood) {
  LinkWatch watch;
  const unsigned frames = watch.Begin();
  watch.Committed();
  watch.OfferFromFrame(frames, Found(LinkFinding::kLinked), "http://b.test/widget");
  PageCompletion page = Checked(LinkFinding::kLinked);
  page.link = "http://example.org/own";
  watch.Watch(1, page);
  const std::optional<PageCompletion> left = watch.Leave();
  EXPECT_EQ(left->link, "http://example.org/own");
  EXPECT_EQ(left->note, "");
}

// A page given up while it still loaded says so whatever is found on it later.
TEST(LinkWatch, AGivenUpPageKeepsSayingItWasStillLoading) {
  LinkWatch watch;
  const unsigned frames = watch.Begin();
  watch.Committed();
  watch.OfferFromFrame(frames, Found(LinkFinding::kMentioned), "http://b.test/text");
  PageCompletion page = Checked(LinkFinding::kNone);
  page.note = "still loading after 61 s; page is noindex (robots meta tag)";
  watch.Watch(2, page);
  EXPECT_EQ(watch.Leave()->note, "still loading after 61 s; named in a frame: http://b.test/text");

  watch.Begin();
  page.note = "still loading after 61 s";
  watch.Watch(3, page);
  watch.Offer(3, Found(LinkFinding::kLinked, "", "page is nofollow (X-Robots-Tag)"));
  EXPECT_EQ(watch.Leave()->note, "still loading after 61 s; page is nofollow (X-Robots-Tag)");
}

// A watched page that went on by itself to a page of its own host: that page's address (and title) is
// the row's once a frame of it, or its own watch, finds as much as the page before, and only then.
struct FollowedCase {
  const char* name;
  PageCompletion before;             // the watched page
  std::optional<LinkAnswer> frame;   // a frame of the page it went on to, before that page's check
  std::optional<LinkAnswer> later;   // that page's own watch, after its check found nothing
  std::string final_address, title;  // of the row
};

PageCompletion Before(LinkFinding finding, std::string rel = "") {
  PageCompletion page = Checked(finding);
  if (finding == LinkFinding::kLinked) page.link = "http://example.org/before";
  page.rel = std::move(rel);
  return page;
}

TEST(LinkWatch, ThePageItWentOnToNamesTheRowWhenItFindsAsMuch) {
  const std::string result = "http://a.test/result";
  const FollowedCase cases[] = {
      {"LinkInAFrameOfTheResult", Before(LinkFinding::kNone), Found(LinkFinding::kLinked), std::nullopt,
       result, "Result"},
      {"FrameAsGoodAsThePageBefore", Before(LinkFinding::kLinked), Found(LinkFinding::kLinked), std::nullopt,
       result, "Result"},
      {"FrameWorseThanThePageBefore", Before(LinkFinding::kLinked), Found(LinkFinding::kLinked, "nofollow"),
       std::nullopt, "http://a.test/page", "Page"},
      {"LinkTheResultShowsLater", Before(LinkFinding::kLinked, "nofollow"), std::nullopt,
       Found(LinkFinding::kLinked), result, "Later"},
  };
  for (const FollowedCase& c : cases) {
    SCOPED_TRACE(c.name);
    LinkWatch watch;
    const unsigned frames = watch.Begin();
    watch.MainFrameCommitted(false, "http://a.test/page");
    watch.Committed();
    watch.Watch(1, c.before);
    watch.MainFrameCommitted(false, result);
    if (c.frame) watch.OfferFromFrame(frames, *c.frame, "http://b.test/widget");
    watch.Follow(2);
    PageCompletion checked = Checked(LinkFinding::kNone);
    checked.final_address = result;
    checked.title = "Result";
    watch.Replace(checked);
    if (c.later) watch.Offer(2, *c.later);
    const std::optional<PageCompletion> left = watch.Leave();
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->final_address, c.final_address);
    EXPECT_EQ(left->title, c.title);
  }
}

// The page's address changes within its document (history.pushState, going back within it): the row
// names where the page stands when it is left, also on the page it went on to when that page names
// the row, and not when the page forwarded the browser to the site.
TEST(LinkWatch, TheFinalAddressIsWhereThePageStandsWhenLeft) {
  LinkWatch watch;
  watch.Begin();
  watch.Watch(1, Checked(LinkFinding::kLinked));
  watch.AddressChanged("http://a.test/pushed");
  watch.AddressChanged("http://a.test/page#back");
  EXPECT_EQ(watch.Leave()->final_address, "http://a.test/page#back");

  watch.Begin();
  watch.Watch(2, Checked(LinkFinding::kNone));
  watch.MainFrameCommitted(false, "http://a.test/result");
  watch.Follow(3);
  PageCompletion result = Checked(LinkFinding::kLinked);
  result.final_address = "http://a.test/result";
  watch.Replace(result);
  watch.AddressChanged("http://a.test/result?tab=2");
  EXPECT_EQ(watch.Leave()->final_address, "http://a.test/result?tab=2");

  watch.Begin();
  watch.Watch(4, Checked(LinkFinding::kLinked));
  watch.SentToSite("http://example.org/");
  watch.AddressChanged("http://a.test/pushed");
  EXPECT_EQ(watch.Leave()->final_address, "http://example.org/");
  watch.AddressChanged("http://a.test/after");  // nothing is watched
  EXPECT_FALSE(watch.Leave().has_value());
}

// A page held back from going on says where it was going, after its other notes, in the row of that
// request only.
TEST(LinkWatch, APageHeldBackSaysWhereItWasGoing) {
  LinkWatch watch;
  watch.Begin();
  watch.HeldBack("held back on its way to http://b.test/");
  PageCompletion page = Checked(LinkFinding::kLinked);
  page.note = "page is nofollow (robots meta tag)";
  watch.Watch(1, page);
  EXPECT_EQ(watch.Leave()->note,
            "page is nofollow (robots meta tag); held back on its way to http://b.test/");
  watch.Begin();
  watch.Watch(2, Checked(LinkFinding::kNone));
  watch.HeldBack("held back on its way to http://c.test/");
  EXPECT_EQ(watch.Leave()->note, "held back on its way to http://c.test/");
  watch.Begin();
  watch.Watch(3, Checked(LinkFinding::kNone));
  EXPECT_EQ(watch.Leave()->note, "");
}

}  // namespace
}  // namespace tav
