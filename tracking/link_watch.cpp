#include "tracking/link_watch.h"

#include <string>
#include <utility>

namespace tav {
namespace {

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

// What a page given up while it still loaded says of itself before the check's notes, which stays
// whatever the check finds later; "" for any other page.
std::string OwnNote(const std::string& note) {
  if (note.rfind("still loading after ", 0) != 0) return "";
  return note.substr(0, note.find("; "));
}

std::string Joined(const std::string& own, const std::string& note) {
  if (own.empty()) return note;
  return note.empty() ? own : own + "; " + note;
}

}  // namespace

unsigned LinkWatch::Begin() {
  frames_count_ = false;
  main_on_site_ = false;
  early_.reset();
  return ++frames_;
}

void LinkWatch::Committed() {
  if (watching_) return;
  frames_count_ = true;
  early_.reset();
}

void LinkWatch::MainFrameCommitted(bool on_site, const std::string& address) {
  main_on_site_ = on_site;
  if (!watching_) return;
  followed_address_ = address;
  followed_ = false;
  best_of_followed_ = false;
}

void LinkWatch::Watch(unsigned request, PageCompletion completion) {
  watching_ = true;
  request_ = request;
  followed_address_.clear();
  followed_ = false;
  best_of_followed_ = false;
  page_ = std::move(completion);
  page_.watched = false;
  own_note_ = OwnNote(page_.note);
  if (early_) Take(*early_, false);
  early_.reset();
}

void LinkWatch::Offer(unsigned request, const LinkAnswer& answer) {
  if (!watching_ || request != request_) return;  // an answer of a page left earlier
  Take(answer, followed_);
}

// A frame's answer, before the page is watched, waits for it.
void LinkWatch::OfferFromFrame(unsigned number, LinkAnswer answer, const std::string& frame) {
  // An answer of a page left, or of a request before, comes too late. The row's title is the page's.
  if (!frames_count_ || number != frames_ || main_on_site_) return;
  answer.title.reset();
  const std::string where =
      (answer.finding == LinkFinding::kLinked ? "link in a frame: " : "named in a frame: ") + frame;
  answer.note = answer.note.empty() ? where : where + "; " + answer.note;
  if (watching_) {
    Take(answer, !followed_address_.empty());
  } else if (!early_ || Rank(answer.finding, answer.rel) > Rank(early_->finding, early_->rel)) {
    early_ = std::move(answer);
  }
}

// The answer takes the place of the best one so far when it is better. One of the page the watched
// one went on to does also when it is as good as one of a page before, and names that page.
void LinkWatch::Take(const LinkAnswer& answer, bool of_followed) {
  const int rank = Rank(answer.finding, answer.rel);
  const int best = Rank(page_.finding, page_.rel);
  if (rank < best || (rank == best && (!of_followed || best_of_followed_))) return;
  page_.finding = answer.finding;
  page_.link = answer.link;
  page_.rel = answer.rel;
  page_.note = Joined(own_note_, answer.note);
  if (answer.title) page_.title = *answer.title;
  if (of_followed) {
    page_.final_address = followed_address_;
    best_of_followed_ = true;
  }
}

void LinkWatch::Replace(const PageCompletion& found) {
  if (!watching_) return;
  if (Rank(found.finding, found.rel) < Rank(page_.finding, page_.rel)) {
    if (!best_of_followed_) return;
    page_.title = found.title;  // the finding is of this page's frames
    if (!found.final_address.empty()) page_.final_address = found.final_address;
    return;
  }
  page_.finding = found.finding;
  page_.link = found.link;
  page_.rel = found.rel;
  page_.note = Joined(own_note_, found.note);
  page_.title = found.title;
  if (!found.final_address.empty()) page_.final_address = found.final_address;
  best_of_followed_ = true;
}

std::optional<PageCompletion> LinkWatch::Leave() {
  if (!watching_) return std::nullopt;
  watching_ = false;
  frames_count_ = false;
  return std::move(page_);
}

}  // namespace tav
