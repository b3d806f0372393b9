#include "tracking/link_watch.h"

#include <string>
#include <utility>

#include "user_files/report_row.h"

namespace tav {
namespace {

// How good a finding is: a followed link, a link that passes no credit, a mention, nothing.
int Rank(LinkFinding finding, const std::string& rel) {
  switch (finding) {
    case LinkFinding::kLinked:
      return IsFollowed(rel) ? 3 : 2;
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

// The check's notes of a page's note that begins with the page's own: the rest after "; ".
std::string CheckNote(const std::string& note, const std::string& own) {
  if (own.empty()) return note;
  return note.size() > own.size() + 2 ? note.substr(own.size() + 2) : "";
}

std::string Joined(const std::string& own, const std::string& note) {
  if (own.empty()) return note;
  return note.empty() ? own : own + "; " + note;
}

}  // namespace

unsigned LinkWatch::Begin() {
  held_back_.clear();
  frames_count_ = false;
  main_on_site_ = false;
  early_.clear();
  return ++frames_;
}

void LinkWatch::Committed() {
  if (watching_) return;
  frames_count_ = true;
  early_.clear();
}

void LinkWatch::MainFrameCommitted(bool on_site, const std::string& address) {
  main_on_site_ = on_site;
  if (!watching_) {
    if (on_site) early_.clear();  // what the frames of the page before showed is not the site's
    return;
  }
  followed_address_ = address;
  followed_ = false;
  best_of_followed_ = false;
  if (on_site) Forwarded(address);
}

void LinkWatch::SentToSite(const std::string& address) {
  if (watching_ && !forwarded_) Forwarded(address);
}

// A page that sends the browser on to the site while it is watched is a forward, whatever it showed
// before: the site's page, which its check describes once it has loaded, is the row's.
void LinkWatch::Forwarded(const std::string& address) {
  forwarded_ = true;
  site_checked_ = false;
  page_.title.clear();  // the site's page's, once it has one
  page_.finding = LinkFinding::kNone;
  page_.link.clear();
  page_.rel.clear();
  page_.note = Joined(own_note_, "forwarded to the site");
  page_.final_address = address;
  best_of_followed_ = true;
}

void LinkWatch::Watch(unsigned request, PageCompletion completion) {
  watching_ = true;
  request_ = request;
  followed_address_.clear();
  followed_ = false;
  best_of_followed_ = false;
  forwarded_ = false;
  page_ = std::move(completion);
  page_.watched = false;
  own_note_ = OwnNote(page_.note);
  LinkAnswer own;
  own.finding = page_.finding;
  own.link = page_.link;
  own.rel = page_.rel;
  own.note = CheckNote(page_.note, own_note_);
  own.title = page_.title;
  latest_ = std::move(early_);
  early_.clear();
  latest_[""] = std::move(own);
  TakeLatest();
}

void LinkWatch::Offer(unsigned request, const LinkAnswer& answer) {
  if (!watching_ || request != request_) return;  // an answer of a page left earlier
  if (!followed_address_.empty()) return Take(answer, followed_);
  latest_[""] = answer;
  TakeLatest();
}

// A frame's answer, before the page is watched, waits for it.
void LinkWatch::OfferFromFrame(unsigned number, LinkAnswer answer, const std::string& frame) {
  // An answer of a page left, or of a request before, comes too late. The row's title is the page's.
  if (!frames_count_ || number != frames_ || main_on_site_) return;
  answer.title.reset();
  if (answer.finding != LinkFinding::kNone || !answer.note.empty()) {
    const std::string where = (answer.finding == LinkFinding::kLinked      ? "link in a frame: "
                               : answer.finding == LinkFinding::kMentioned ? "named in a frame: "
                                                                           : "in a frame: ") +
                              frame;
    answer.note = answer.note.empty() ? where : where + "; " + answer.note;
  }
  if (!watching_) {
    early_[frame] = std::move(answer);
  } else if (!followed_address_.empty()) {
    Take(answer, true);
  } else {
    latest_[frame] = std::move(answer);
    TakeLatest();
  }
}

// The page's own answer comes first, so that a frame's takes its place only when it is better.
void LinkWatch::TakeLatest() {
  if (forwarded_) return;  // an answer of the page before, late
  const LinkAnswer* best = nullptr;
  const auto own = latest_.find("");
  if (own != latest_.end()) best = &own->second;
  for (const auto& [frame, answer] : latest_) {
    if (best == nullptr || Rank(answer.finding, answer.rel) > Rank(best->finding, best->rel)) best = &answer;
  }
  if (best == nullptr) return;
  page_.finding = best->finding;
  page_.link = best->link;
  page_.rel = best->rel;
  page_.note = Joined(own_note_, best->note);
  if (own != latest_.end() && own->second.title) page_.title = *own->second.title;
}

// The answer takes the place of the best one so far when it is better. One of the page the watched
// one went on to does also when it is as good as one of a page before, and names that page.
void LinkWatch::Take(const LinkAnswer& answer, bool of_followed) {
  if (forwarded_) return;  // an answer of the page before, late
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

void LinkWatch::AddressChanged(const std::string& address) {
  if (!watching_ || forwarded_) return;
  if (followed_address_.empty()) {
    page_.final_address = address;
    return;
  }
  followed_address_ = address;
  if (best_of_followed_) page_.final_address = address;
}

void LinkWatch::Titled(const std::string& title) {
  if (watching_ && forwarded_ && main_on_site_ && !site_checked_) page_.title = title;
}

void LinkWatch::Replace(const PageCompletion& found) {
  if (!watching_) return;
  if (forwarded_) site_checked_ = true;
  if (Rank(found.finding, found.rel) < Rank(page_.finding, page_.rel) && !forwarded_) {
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
  latest_.clear();
  if (!held_back_.empty() && page_.note.find(held_back_) == std::string::npos) {
    page_.note = page_.note.empty() ? held_back_ : page_.note + "; " + held_back_;
  }
  return std::move(page_);
}

}  // namespace tav
