#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace tav {

// The text of the host ledger's file (HostLedger) and what it holds: for each host the time of its last
// request, in seconds on a clock of the machine that every process reads alike and that restarts with
// the machine, which the file names by its boot id, and whether that request was only claimed (it has
// not left yet: its browser may take a while before it does).
//
// The text is a first line "tav hosts 1 <boot id>", then one line "<host> <seconds>" a host, or
// "<host> <seconds> claimed". Reading is safe on any bytes: a text of another version or another boot
// holds nothing, and a line that is not a host (as TargetHost writes one) and a time between 0 and a
// second from now is left out, as is a last line without its end (a write cut short). Times from the
// future are another clock's and count for nothing. Of a host named twice, the later time holds.
class LedgerBook {
 public:
  // A time kept longer than this is of no use: no run waits longer (Extra Slow's hour and a minute).
  static constexpr double kKeepSeconds = 3660;
  // At most this many hosts are kept; beyond, the ones asked longest ago go first.
  static constexpr std::size_t kMostHosts = 10000;
  // Longer texts are read only up to this length.
  static constexpr std::size_t kMostBytes = kMostHosts * 300;

  LedgerBook(std::string boot_id, double now) : boot_id_(std::move(boot_id)), now_(now) {}

  void Read(std::string_view text);
  // The text that holds what is kept: the times of the last kKeepSeconds, kMostHosts at most.
  std::string Text() const;

  struct Request {
    double at = -1;  // negative when none is known
    bool claimed = false;
  };
  // The last request on `host`.
  Request LastRequest(const std::string& host) const;
  // A request on `host` was claimed, or left, at the book's now.
  void Claimed(const std::string& host) { Note(host, {now_, true}); }
  void Left(const std::string& host) { Note(host, {now_, false}); }

  std::size_t size() const { return hosts_.size(); }

 private:
  void Note(std::string_view host, Request request);

  std::string boot_id_;
  double now_;
  std::map<std::string, Request, std::less<>> hosts_;
};

}  // namespace tav
