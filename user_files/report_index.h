#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "user_files/report_file.h"
#include "user_files/report_row.h"

namespace tav {

// The latest outcome of every (site, target) of a report, for a resumed run. Rows are matched by
// their site and target texts byte for byte, so a web.txt that changed since is no matter.
class ReportIndex {
 public:
  // Takes a row in file order: a later row of the same site and target replaces the earlier one.
  void Add(const ReportRow& row);

  // What the latest row for a site and target says.
  struct Latest {
    Outcome outcome = Outcome::Loaded;
    std::string reason;
    std::string rel;
  };

  // The latest row for this site and target, or nothing when there is none.
  std::optional<Latest> LatestRow(std::string_view site, std::string_view target) const;
  // Its outcome, or nothing.
  std::optional<Outcome> LatestOutcome(std::string_view site, std::string_view target) const;

  // Whether the target needs no new request: its latest row is done (tav::IsDone of its outcome).
  bool IsDone(std::string_view site, std::string_view target) const;

  std::size_t size() const { return latest_.size(); }

  // Whether any row is of this site, byte for byte.
  bool HasSite(std::string_view site) const { return sites_.contains(std::string(site)); }

  // The time of the re-check that wrote the last of its rows in the report, or "" when none did.
  const std::string& last_recheck() const { return last_recheck_; }

 private:
  static std::string Key(std::string_view site, std::string_view target);

  std::unordered_map<std::string, Latest> latest_;
  std::unordered_set<std::string> sites_;
  std::string last_recheck_;
};

// Reads the whole of an open report into an index. Throws FileError as ReportFile::ReadRows does;
// the file is not changed.
ReportIndex ReadReportIndex(const ReportFile& report);

}  // namespace tav
