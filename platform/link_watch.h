#pragma once

#include <optional>

#include "platform/request_tracker.h"
#include "run/browser.h"

namespace tav {

// The watch over a checked page for as long as it is shown, in plain values. The link check goes on
// reading the page after its answer and posts each better answer with the number of its request; the
// watch keeps the best one, and gives the page back once it is left, with that answer.
class LinkWatch {
 public:
  // The checked page of request `request` completed with `completion` and is watched from now on,
  // in place of any page before.
  void Watch(unsigned request, PageCompletion completion);

  bool watching() const { return watching_; }

  // An answer the check posted for `request`: it is kept when it is of the page watched and better
  // than the best one so far (a followed link, then a nofollow link, then a mention).
  void Offer(unsigned request, const LinkAnswer& answer);

  // The watched page went on by itself to a page of its own host, checked by check `request`: the
  // messages of that check count from now on.
  void Follow(unsigned request) { request_ = request; }

  // The answer of the check of such a page, with its final address: it takes the place of an answer
  // as good or worse.
  void Replace(const PageCompletion& found);

  // The page watched is left: its completion with the best answer and `watched` false, once. Nothing
  // when no page is watched.
  std::optional<PageCompletion> Leave();

 private:
  bool watching_ = false;
  unsigned request_ = 0;
  PageCompletion page_;
};

}  // namespace tav
