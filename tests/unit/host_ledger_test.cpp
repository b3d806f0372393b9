// The host ledger's text and its sharing between processes, on a simulated machine clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/ledger_book.h"
#include "run/shared_host_ledger.h"

namespace tav {
namespace {

const std::string kBoot = "4f1c";
const std::string kHeading = "tav hosts 1 " + kBoot + "\n";

// What a book made at `now` keeps of `text`, as "host seconds" lines.
std::string Kept(const std::string& text, double now = 1000) {
  LedgerBook book(kBoot, now);
  book.Read(text);
  const std::string written = book.Text();
  EXPECT_EQ(written.rfind(kHeading, 0), 0u);
  return written.substr(kHeading.size());
}

struct ReadRow {
  const char* name;
  std::string text;
  std::string kept;
};

TEST(LedgerBook, ReadsWhatItCanAndLeavesOutTheRest) {
  const std::vector<ReadRow> rows = {
      {"Empty", "", ""},
      {"HeadingOnly", kHeading, ""},
      {"TwoHosts", kHeading + "a.test 990.5\nb.test 999\n", "a.test 990.500\nb.test 999.000\n"},
      {"Claimed", kHeading + "a.test 990 claimed\nb.test 991 claimed \n", "a.test 990.000 claimed\n"},
      {"LeftAfterItsClaim", kHeading + "a.test 990 claimed\na.test 990.4\n", "a.test 990.400\n"},
      {"AnotherBoot", "tav hosts 1 77aa\na.test 990\n", ""},
      {"AnotherVersion", "tav hosts 2 " + kBoot + "\na.test 990\n", ""},
      {"NoHeading", "a.test 990\n", ""},
      {"LastLineCutShort", kHeading + "a.test 990\nb.test 99", "a.test 990.000\n"},
      {"LaterTimeOfAHostHolds", kHeading + "a.test 995\na.test 990\n", "a.test 995.000\n"},
      {"NotANumber", kHeading + "a.test soon\na.test 9x9\na.test -5\na.test nan\na.test inf\n", ""},
      {"NoBlank", kHeading + "a.test\n", ""},
      {"CapitalsOrControls", kHeading + "A.test 990\na\x01.test 990\n\xff\xfe 990\n", ""},
      {"FromTheFuture", kHeading + "a.test 1000.9\nb.test 1500\n", "a.test 1000.900\n"},
      {"OlderThanAnyWait", kHeading + "a.test 0\n", ""},
      {"NulInside", kHeading + std::string("a.te\0st 990\n", 12) + "b.test 990\n", "b.test 990.000\n"},
      {"HostTooLong", kHeading + std::string(256, 'a') + " 990\n", ""},
  };
  for (const ReadRow& row : rows) {
    // A time older than any wait is left out: 0 is more than an hour before 3661.
    const double now = std::string(row.name) == "OlderThanAnyWait" ? 3661 : 1000;
    EXPECT_EQ(Kept(row.text, now), row.kept) << row.name;
  }
}

TEST(LedgerBook, KeepsTheHostsAskedLatestUpToItsBound) {
  std::string text = kHeading;
  for (std::size_t i = 0; i < LedgerBook::kMostHosts + 5; ++i) {
    text += 'h';
    text += std::to_string(i) + ".test " + std::to_string(100 + static_cast<double>(i) / 1000) + "\n";
  }
  LedgerBook book(kBoot, 200);
  book.Read(text);
  LedgerBook again(kBoot, 200);
  again.Read(book.Text());
  EXPECT_EQ(again.size(), LedgerBook::kMostHosts);
  EXPECT_LT(again.LastRequest("h4.test").at, 0) << "the oldest go first";
  EXPECT_GT(again.LastRequest("h5.test").at, 0);
  EXPECT_LT(book.Text().size(), LedgerBook::kMostBytes);
}

TEST(LedgerBook, ATextLongerThanItsBoundIsReadOnlyThatFar) {
  std::string text = kHeading + "a.test 990\n" + std::string(LedgerBook::kMostBytes, '#') + "\nb.test 990\n";
  EXPECT_EQ(Kept(text), "a.test 990.000\n");
}

// The file as two processes share it, on one clock of the machine.
class MemoryFile : public LedgerFile {
 public:
  bool Update(const std::function<std::string(const std::string&)>& change) override {
    if (broken) return false;
    text = change(text);
    return true;
  }
  std::string text;
  bool broken = false;
};

class SetClock : public Clock {
 public:
  double Now() override { return now; }
  double now = 5000;
};

TEST(SharedHostLedger, AHostClaimedByOneProcessWaitsForTheOther) {
  MemoryFile file;
  SetClock machine;
  SharedHostLedger one(file, machine, kBoot);
  SharedHostLedger two(file, machine, kBoot);
  EXPECT_EQ(one.Claim("a.test", 20), std::nullopt);
  one.Record("a.test");
  machine.now += 5;
  ASSERT_TRUE(two.Claim("a.test", 20).has_value());
  EXPECT_DOUBLE_EQ(*two.Claim("a.test", 20), 15);
  EXPECT_EQ(two.Claim("b.test", 20), std::nullopt) << "other hosts are free";
  // The request left later than it was claimed: the spacing counts from then.
  machine.now += 1.5;
  one.Record("a.test");
  machine.now += 14;
  EXPECT_DOUBLE_EQ(*two.Claim("a.test", 20), 6);
  machine.now += 6;
  EXPECT_EQ(two.Claim("a.test", 20), std::nullopt);
  EXPECT_TRUE(one.Claim("a.test", 20).has_value()) << "the claim of the second counts for the first";
  two.Record("a.test");
  EXPECT_TRUE(one.Claim("a.test", 20).has_value());
}

// A claimed request whose browser has not said it left holds its host, however short the spacing, until
// it has or until its process is surely gone; its departure starts the spacing.
TEST(SharedHostLedger, AClaimThatHasNotLeftHoldsItsHost) {
  MemoryFile file;
  SetClock machine;
  SharedHostLedger one(file, machine, kBoot, 100);
  SharedHostLedger two(file, machine, kBoot, 100);
  EXPECT_EQ(one.Claim("a.test", 20), std::nullopt);
  machine.now += 1.5;  // a web process starting slowly
  EXPECT_TRUE(two.Claim("a.test", 20).has_value());
  one.Record("a.test");
  machine.now += 0.1;
  EXPECT_NEAR(*two.Claim("a.test", 20), 10, 1e-6);
  machine.now += 0.1;
  EXPECT_EQ(two.Claim("a.test", 20), std::nullopt);
  machine.now += 4;  // `two` was killed before its request left
  EXPECT_EQ(one.Claim("a.test", 20), std::nullopt);
}

TEST(SharedHostLedger, AFastClockCountsItsSpacingInItsOwnSeconds) {
  MemoryFile file;
  SetClock machine;
  SharedHostLedger fast(file, machine, kBoot, 100);
  SharedHostLedger real(file, machine, kBoot, 1);
  EXPECT_EQ(fast.Claim("a.test", 20), std::nullopt);
  fast.Record("a.test");
  machine.now += 0.1;
  EXPECT_NEAR(*fast.Claim("a.test", 20), 10, 1e-6) << "run seconds, a hundred to the machine's";
  EXPECT_NEAR(*real.Claim("a.test", 20), 19.9, 1e-6);
}

TEST(SharedHostLedger, AFileThatCannotBeUsedKeepsNothingApart) {
  MemoryFile file;
  file.broken = true;
  SetClock machine;
  SharedHostLedger one(file, machine, kBoot);
  EXPECT_EQ(one.Claim("a.test", 20), std::nullopt);
  EXPECT_EQ(one.Claim("a.test", 20), std::nullopt);
  file.broken = false;
  file.text =
      "\x7f"
      "ELF garbage\nthat is no ledger";
  EXPECT_EQ(one.Claim("a.test", 20), std::nullopt);
  EXPECT_EQ(file.text.rfind(kHeading, 0), 0u) << "a foreign text is replaced by the ledger's own";
}

}  // namespace
}  // namespace tav
