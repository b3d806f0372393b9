#include "platform/link_watch.h"

#include <gtest/gtest.h>

#include <string>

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

// The page is given back once, with the best answer that came while it was shown: a followed link
// over a nofollow one over a mention over nothing. A worse answer, or one of another request,
// changes nothing.
TEST(LinkWatch, GivesThePageBackOnceWithTheBestAnswer) {
  LinkWatch watch;
  EXPECT_FALSE(watch.Leave().has_value()) << "nothing is watched yet";
  watch.Watch(7, Checked(LinkFinding::kNone));
  watch.Offer(7, Found(LinkFinding::kMentioned));
  watch.Offer(6, Found(LinkFinding::kLinked));  // a page left earlier
  watch.Offer(7, Found(LinkFinding::kLinked, "NoFollow", "page is nofollow (robots meta tag)"));
  watch.Offer(7, Found(LinkFinding::kMentioned));
  const std::optional<PageCompletion> left = watch.Leave();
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
}

TEST(LinkWatch, AFollowedLinkAtTheLoadStaysTheAnswer) {
  LinkWatch watch;
  PageCompletion page = Checked(LinkFinding::kLinked);
  page.link = "http://example.org/first";
  watch.Watch(1, page);
  watch.Offer(1, Found(LinkFinding::kLinked));
  EXPECT_EQ(watch.Leave()->link, "http://example.org/first");
}

}  // namespace
}  // namespace tav
