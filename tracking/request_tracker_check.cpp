#include <chrono>
#include <string>
#include <utility>

#include "tracking/request_tracker.h"

// The tracker's side of the link check: the check's answers, the early checks of a page that is
// shown while it still loads, and the page that stays watched once its request has completed.

namespace tav {
namespace {

// The check's answer into what the delivery says of the page.
void PutAnswer(LinkAnswer answer, Delivery& delivery) {
  PageCompletion& completion = delivery.completion;
  completion.finding = answer.finding;
  completion.link = std::move(answer.link);
  completion.rel = std::move(answer.rel);
  completion.note = std::move(answer.note);
  if (answer.title) {
    completion.title = std::move(*answer.title);
    delivery.title_read = true;
  }
}

}  // namespace

Next RequestTracker::OnCheckAnswered(unsigned check_number, LinkAnswer answer) {
  if (check_number != check_number_) return {};
  if (phase_ == Phase::kCommitted) {
    if (!early_in_flight_) return {};
    early_in_flight_ = false;
    if (answer.finding != LinkFinding::kNotChecked) early_ = std::move(answer);
    return {};
  }
  if (phase_ == Phase::kShown) {
    // The page a watched one went on to: its answer is the watch's, with the view's address.
    Next next;
    next.action = Action::kFollowedAnswer;
    next.delivery.describe_page = true;
    next.delivery.page_shown = true;
    PutAnswer(std::move(answer), next.delivery);
    return next;
  }
  if (phase_ != Phase::kChecking) return {};
  Next next = Complete(check_address_);
  const bool found = answer.finding != LinkFinding::kNotChecked;
  PutAnswer(std::move(answer), next.delivery);
  if (found) {
    next.delivery.completion.watched = true;
    phase_ = Phase::kShown;
    following_ = false;  // leaving_ stays: a page that has begun to go on shows where to at its commit
  }
  return next;
}

// Given up while it was shown and looked at as it loaded: it loaded, and is watched until it is left.
Next RequestTracker::DeliverWhatItShowed(Microseconds now) {
  LinkAnswer answer = std::move(*early_);
  ForgetEarlyCheck();
  const long long seconds =
      (std::chrono::duration_cast<std::chrono::milliseconds>(now - reached_at_).count() + 500) / 1000;
  Next next;
  next.action = Action::kStopAndDeliver;
  next.delivery.describe_page = true;
  next.delivery.page_shown = true;
  PageCompletion& completion = next.delivery.completion;
  completion = PageCompletion(request_.address, false, "");
  completion.http_status = main_status_;
  std::string note = StillLoadingWords(seconds);
  if (!answer.note.empty()) note += "; " + answer.note;
  PutAnswer(std::move(answer), next.delivery);
  completion.note = std::move(note);
  completion.watched = true;
  if (!followed_from_.empty()) completion.address = followed_from_;
  checked_host_ = committed_host_;
  checked_site_ = request_.check_site;
  phase_ = Phase::kShown;
  leaving_ = false;
  following_ = false;
  request_.check_site.clear();
  request_.html.clear();
  check_address_.clear();
  ForgetLoad();
  return next;
}

// The watched page goes elsewhere by itself, or its process ends.
Next RequestTracker::Leave() {
  phase_ = Phase::kIdle;
  leaving_ = false;
  following_ = false;
  Next next;
  next.action = Action::kLeavePage;
  return next;
}

// A new check's number; the first check of a document also names its watch.
unsigned RequestTracker::NextCheck() {
  ++check_number_;
  if (watch_number_ == 0) watch_number_ = check_number_;
  return check_number_;
}

void RequestTracker::ForgetEarlyCheck() {
  early_in_flight_ = false;
  early_.reset();
}

}  // namespace tav
