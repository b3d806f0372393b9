/*
 * Holds the completion of one shown page and improves it in place as link findings arrive. Watch
 * stores it, Offer and Replace update it by rank, and Leave moves it out and ends the watch. While
 * no page is watched, Offer and Replace do nothing.
 */
#include "platform/link_watch.h"

#include <string>
#include <utility>

namespace tav {
namespace {

// Finds the word anywhere in `rel`, in capitals or not: "ugc NoFollow" counts.
bool IsNofollow(const std::string& rel) {
  std::string lower = rel;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find("nofollow") != std::string::npos;
}

// How good a finding is: a followed link, a nofollow link, a mention, nothing.
int Rank(LinkFinding finding, const std::string& rel) {
  switch (finding) {
    case LinkFinding::kLinked:
      return IsNofollow(rel) ? 2 : 3;
    case LinkFinding::kMentioned:
      return 1;
    case LinkFinding::kNone:
    case LinkFinding::kNotChecked:
      break;
  }
  return 0;
}

}  // namespace

void LinkWatch::Watch(unsigned request, PageCompletion completion) {
  watching_ = true;
  request_ = request;
  page_ = std::move(completion);
  page_.watched = false;
}

void LinkWatch::Offer(unsigned request, const LinkAnswer& answer) {
  if (!watching_ || request != request_) return;  // an answer of a page left earlier
  // An equal rank is refused, so a nofollow link (2) replaces a mention (1) but not another
  // nofollow link.
  if (Rank(answer.finding, answer.rel) <= Rank(page_.finding, page_.rel)) return;
  page_.finding = answer.finding;
  page_.link = answer.link;
  page_.rel = answer.rel;
  page_.note = answer.note;
  if (answer.title) page_.title = *answer.title;
}

void LinkWatch::Replace(const PageCompletion& found) {
  // Here an equal rank wins, so that link, title and address come from the page now shown.
  if (!watching_ || Rank(found.finding, found.rel) < Rank(page_.finding, page_.rel)) return;
  page_.finding = found.finding;
  page_.link = found.link;
  page_.rel = found.rel;
  page_.note = found.note;
  page_.title = found.title;
  if (!found.final_address.empty()) page_.final_address = found.final_address;
}

std::optional<PageCompletion> LinkWatch::Leave() {
  if (!watching_) return std::nullopt;
  watching_ = false;
  return std::move(page_);
}

}  // namespace tav
