#include "run/shared_host_ledger.h"

#include "run/ledger_book.h"

namespace tav {
namespace {

// Two readings of the machine's clock for one request (the claim, then the browser's word) come from
// the run's own clock a little apart: a host that is free but for this is free.
constexpr double kSlackSeconds = 0.001;

}  // namespace

std::optional<double> SharedHostLedger::Claim(const std::string& host, double spacing) {
  std::optional<double> left;
  file_.Update([&](const std::string& text) {
    LedgerBook book(boot_id_, machine_.Now());
    book.Read(text);
    const double last = book.LastRequest(host);
    const double free_in = last < 0 ? 0 : last + spacing / speed_ - machine_.Now();
    left.reset();
    if (free_in > kSlackSeconds) {
      left = free_in * speed_;
      return text;
    }
    book.Asked(host);
    return book.Text();
  });
  return left;
}

void SharedHostLedger::Record(const std::string& host) {
  file_.Update([&](const std::string& text) {
    LedgerBook book(boot_id_, machine_.Now());
    book.Read(text);
    book.Asked(host);
    return book.Text();
  });
}

}  // namespace tav
