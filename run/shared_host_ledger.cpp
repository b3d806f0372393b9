#include "run/shared_host_ledger.h"

#include <algorithm>

#include "run/ledger_book.h"

namespace tav {
namespace {

// Two readings of the machine's clock for one request (the claim, then the browser's word) come from
// the run's own clock a little apart: a host that is free but for this is free.
constexpr double kSlackSeconds = 0.001;
// A request claimed by another process that has not said it left may still leave, while its view's
// web process starts (up to 1.8 s seen with 16 slots): the host is asked again at most this often
// until it has, or until the claim is this old (its process ended before the request left). Seconds
// of the machine.
constexpr double kClaimRecheckSeconds = 0.05;
constexpr double kClaimLongestSeconds = 3;

}  // namespace

std::optional<double> SharedHostLedger::Claim(const std::string& host, double spacing) {
  std::optional<double> left;
  file_.Update([&](const std::string& text) {
    const double now = machine_.Now();
    LedgerBook book(boot_id_, now);
    book.Read(text);
    const LedgerBook::Request last = book.LastRequest(host);
    double free_in = last.at < 0 ? 0 : last.at + spacing / speed_ - now;
    if (last.claimed && now < last.at + kClaimLongestSeconds)
      free_in = std::max(free_in, kClaimRecheckSeconds);
    left.reset();
    if (free_in > kSlackSeconds) {
      left = free_in * speed_;
      return text;
    }
    book.Claimed(host);
    return book.Text();
  });
  return left;
}

void SharedHostLedger::Record(const std::string& host) {
  file_.Update([&](const std::string& text) {
    LedgerBook book(boot_id_, machine_.Now());
    book.Read(text);
    book.Left(host);
    return book.Text();
  });
}

}  // namespace tav
