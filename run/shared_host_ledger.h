#pragma once

#include <functional>
#include <optional>
#include <string>

#include "run/clock.h"
#include "run/host_ledger.h"

namespace tav {

// The file that holds the host ledger's text, shared by the processes of one user.
class LedgerFile {
 public:
  virtual ~LedgerFile() = default;
  // Holds the file locked against every other process while `change` turns its text (empty when it
  // is new) into the text it is to hold. False when the file could not be read or written; it is then
  // as it was, or holds a text cut short, which reading takes as it is.
  virtual bool Update(const std::function<std::string(const std::string&)>& change) = 0;
};

// A HostLedger in a LedgerFile (LedgerBook's text), on `machine`, a clock that every process on the
// machine reads alike; `speed` run seconds pass in one of its seconds (the fast clock of the tests).
// A file that cannot be used keeps nothing apart: every claim is granted.
class SharedHostLedger : public HostLedger {
 public:
  SharedHostLedger(LedgerFile& file, Clock& machine, std::string boot_id, double speed = 1)
      : file_(file), machine_(machine), boot_id_(std::move(boot_id)), speed_(speed) {}

  std::optional<double> Claim(const std::string& host, double spacing) override;
  void Record(const std::string& host) override;

 private:
  LedgerFile& file_;
  Clock& machine_;
  std::string boot_id_;
  double speed_;
};

}  // namespace tav
