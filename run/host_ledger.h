#pragma once

#include <optional>
#include <string>

namespace tav {

// What the runs of one user on one machine tell each other of the hosts they ask, so that a host asked
// by one is not asked by another, or by a run started again after a kill, within a wait. Times are the
// asking run's own seconds (Clock), spacings too.
class HostLedger {
 public:
  virtual ~HostLedger() = default;

  // A run is about to ask `host`, which must be asked no sooner than `spacing` after its last
  // request: nothing when that is so, and the request is then in the ledger as made now; otherwise how
  // many seconds are left until it may be asked, more than 0.
  virtual std::optional<double> Claim(const std::string& host, double spacing) = 0;

  // A request on `host` left now (the browser's own word, which may come later than the claim).
  virtual void Record(const std::string& host) = 0;
};

}  // namespace tav
