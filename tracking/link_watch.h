#pragma once

#include <map>
#include <optional>
#include <string>

#include "run/browser.h"
#include "tracking/request_tracker.h"

namespace tav {

// The watch over a checked page for as long as it is shown, in plain values. The link check goes on
// reading the page after its answer and posts each answer that differs from its last with the number
// of its request; the checks of the page's frames post too, under a number of their own for the whole
// request, and from before the page has completed. The watch keeps the latest answer of the page and
// of each frame (from the request's commit on) and gives the page back once it is left, with the best
// of those: the page as it stands when it is left. The note says in which frame it was found.
class LinkWatch {
 public:
  // A new request begins: the number its frames' checks are to post under. No frame's answer counts
  // until its page commits.
  unsigned Begin();

  // The request's page has committed (again: a new document of the request), so its frames' answers
  // count from now on; those that came for an earlier document of the request are dropped. A
  // watched page that goes on to a followed page keeps what its frames said.
  void Committed();

  // The view's main frame has committed the page at `address`; `on_site`: of the site's host or a
  // subdomain of it (the service forwarded the browser to the site). While it is, the frames' answers
  // are dropped: whatever the site's own page shows is the site's, not a link to it. A page committed
  // while one is watched is the page the watched one went on to: an answer of its frames, or of its
  // own check once followed, makes `address` the final address when it is as good as the best so far.
  // A watched page that goes on to the site forwarded the browser to it, whatever it showed before:
  // the row becomes the site's page, with the note "forwarded to the site".
  void MainFrameCommitted(bool on_site, const std::string& address);

  // A load of the view's main frame left for `address`, of the site's host or a subdomain of it. A
  // watched page that sends the browser there has forwarded it to the site, as above, also when no
  // page of the site is shown after (the site refuses, or sends the browser on elsewhere): what the
  // page showed before counts no more.
  void SentToSite(const std::string& address);

  // The watched page (or the page it went on to) now stands at `address`, in the same document
  // (history.pushState, going back within it): the row's final address when it is of that page.
  void AddressChanged(const std::string& address);

  // The program held the page of this request back from going on (SetNavigationGate): `note` says
  // where it was going, after the row's other notes, until the next request begins.
  void HeldBack(std::string note) { held_back_ = std::move(note); }

  // The checked page of request `request` completed with `completion` and is watched from now on,
  // in place of any page before; the answers that the frames of the request gave before count. A
  // page given up while it still loaded keeps "still loading after N s" before the notes of any
  // answer taken later.
  void Watch(unsigned request, PageCompletion completion);

  bool watching() const { return watching_; }

  // The view's title changed to `title`: the row's title while the watched page has forwarded the
  // browser to the site and the site's page has not been checked yet.
  void Titled(const std::string& title);

  // An answer the check posted for `request`: when it is of the page watched, it is the page's answer
  // from now on. The row holds the best of the page's answer and its frames' latest ones (a followed
  // link, then one that passes no credit, then a mention); of two as good, the page's own.
  void Offer(unsigned request, const LinkAnswer& answer);

  // An answer the check of the frame at `frame` posted under `number`: it is that frame's answer from
  // now on, for the request's page as above, with the note "link in a frame: <frame>" (or "named in a
  // frame: <frame>", or "in a frame: <frame>" before a note of a frame without either) before the
  // check's own; the title stays the page's.
  void OfferFromFrame(unsigned number, LinkAnswer answer, const std::string& frame);

  // The watched page went on by itself to a page of its own host (or of the site), checked by check
  // `request`: the messages of that check count from now on. From the commit of such a page on, an
  // answer is taken only when it is better than the best so far (or as good, of the page gone on to).
  void Follow(unsigned request) {
    request_ = request;
    followed_ = true;
  }

  // The answer of the check of such a page, with its final address: it takes the place of an answer
  // as good or worse. Its title is the row's as well when the best answer is of that page's frames.
  void Replace(const PageCompletion& found);

  // The page watched is left: its completion with the best answer and `watched` false, once. Nothing
  // when no page is watched.
  std::optional<PageCompletion> Leave();

 private:
  void Take(const LinkAnswer& answer, bool of_followed);
  void Forwarded(const std::string& address);
  // The row from the latest answers of the page and its frames.
  void TakeLatest();

  bool watching_ = false;
  unsigned request_ = 0;
  PageCompletion page_;
  unsigned frames_ = 0;        // the number the request's frames post under
  bool frames_count_ = false;  // from the commit until the page is left
  bool main_on_site_ = false;  // the main frame shows a page of the site
  // The latest answer of the page's own check ("") and of each frame, by its address; the frames'
  // ones from before the page is watched wait in early_.
  std::map<std::string, LinkAnswer> latest_;
  std::map<std::string, LinkAnswer> early_;
  std::string own_note_;           // what the page's note says of the page itself (still loading)
  std::string followed_address_;   // of the page the watched one went on to, from its commit
  bool followed_ = false;          // the messages of its check count
  bool best_of_followed_ = false;  // the best answer so far is of that page
  bool forwarded_ = false;         // the watched page sent the browser on to the site
  bool site_checked_ = false;      // and the site's page has been checked since
  std::string held_back_;          // where the program kept the request's page from going, or ""
};

}  // namespace tav
