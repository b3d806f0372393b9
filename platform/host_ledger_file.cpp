/*
 * Lets the runs of one user on this machine share a record of hosts through a single file. A claim
 * or a record enters at MachineLedger and goes on to SharedHostLedger, which is given the locked
 * file, the boot clock and the boot's id. LockedFile holds an exclusive lock from its first read
 * to its last write, so two processes cannot both start from the same old text and lose a change.
 */
#include "platform/host_ledger_file.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "run/ledger_book.h"
#include "run/shared_host_ledger.h"

namespace tav {
namespace {

// The machine's clock since its start, the same for every process, suspend included.
class BootClock : public Clock {
 public:
  double Now() override {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  }
};

std::string BootId() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id.empty() ? "unknown" : id;
}

// The program points XDG_RUNTIME_DIR at its private folder when the session set none
// (platform/quiet_environment.h): `tav-XXXXXX` holding its `owner` file. That folder is its own, so the
// temporary folder is the shared one then.
bool IsPrivateFolder(const std::string& folder) {
  gchar* base = g_path_get_basename(folder.c_str());
  // The length must match as well as the prefix: "tav-a1B2c3" has ten characters and passes,
  // "tav-hosts" has nine and does not.
  const bool named = std::strlen(base) == std::strlen("tav-XXXXXX") && g_str_has_prefix(base, "tav-");
  g_free(base);
  return named && g_file_test((folder + "/owner").c_str(), G_FILE_TEST_IS_REGULAR);
}

std::string LedgerPath() {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && g_path_is_absolute(runtime) && g_file_test(runtime, G_FILE_TEST_IS_DIR) &&
      !IsPrivateFolder(runtime)) {
    return std::string(runtime) + "/tav-hosts";
  }
  return std::string(g_get_tmp_dir()) + "/tav-hosts-" + std::to_string(getuid());
}

class LockedFile : public LedgerFile {
 public:
  explicit LockedFile(std::string path) : path_(std::move(path)) {}
  ~LockedFile() override {
    if (fd_ >= 0) close(fd_);
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // True means the file holds what `change` returned, also when that equals the old text and
  // nothing is written. When opening, locking or reading fails, `change` is not called.
  bool Update(const std::function<std::string(const std::string&)>& change) override {
    if (!Open()) return false;
    if (flock(fd_, LOCK_EX) != 0) return false;
    bool written = false;
    std::string text;
    char buffer[65536];
    ssize_t got = 0;
    off_t at = 0;
    // Explicit offsets, since the descriptor stays open between calls. The loop ends at the end of
    // the file, on an error (-1) or at the limit, which the last block may overshoot.
    while (text.size() < LedgerBook::kMostBytes && (got = pread(fd_, buffer, sizeof buffer, at)) > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
      at += got;
    }
    if (got >= 0) {
      const std::string next = change(text);
      // Written over the old text, then cut to length: a write cut short leaves lines that read.
      written =
          next == text || (pwrite(fd_, next.data(), next.size(), 0) == static_cast<ssize_t>(next.size()) &&
                           ftruncate(fd_, static_cast<off_t>(next.size())) == 0);
    }
    flock(fd_, LOCK_UN);
    return written;
  }

 private:
  bool Open() {
    if (fd_ >= 0) return true;
    if (refused_) return false;
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    struct stat info {};
    // Checked on the open descriptor, so the file examined is the one used. A link count of 1
    // rules out a second name for it.
    if (fd_ >= 0 && fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == getuid() &&
        info.st_nlink == 1 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
      return true;
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    refused_ = true;
    std::cerr << "tav: " << path_
              << " is not this user's own file; other runs on this machine are not kept apart\n";
    return false;
  }

  std::string path_;
  int fd_ = -1;
  bool refused_ = false;
};

class MachineLedger : public HostLedger {
 public:
  explicit MachineLedger(double speed) : file_(LedgerPath()), ledger_(file_, clock_, BootId(), speed) {}
  std::optional<double> Claim(const std::string& host, double spacing) override {
    return ledger_.Claim(host, spacing);
  }
  void Record(const std::string& host) override { ledger_.Record(host); }

 private:
  // Declared before `ledger_`, which is built from both: members are constructed in this order and
  // destroyed in reverse.
  LockedFile file_;
  BootClock clock_;
  SharedHostLedger ledger_;
};

}  // namespace

std::unique_ptr<HostLedger> MachineHostLedger(double speed) { return std::make_unique<MachineLedger>(speed); }

}  // namespace tav
