#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tav {

// What became of one target of a run.
//   Linked     the loaded page holds a link to the site
//   Mentioned  the page's text names the site, but no link to it
//   Loaded     neither, or the page could not be checked
//   Failed     the page did not load; the reason says why
//   Skipped    the target could not be requested at all
enum class Outcome { Linked, Mentioned, Loaded, Failed, Skipped };

// The word a report holds for an outcome ("linked", ...), and the outcome of such a word; a word that
// names no outcome, in any other spelling, gives nothing.
std::string_view OutcomeWord(Outcome outcome);
std::optional<Outcome> OutcomeOfWord(std::string_view word);

// The reason of a loaded row whose page left or crashed before the link check could answer. A row
// whose reason begins with it and "; " (followed by why) is not checked either.
inline constexpr std::string_view kNotCheckedReason = "not checked";

// A re-check (--recheck) marks each row it writes with the time it began: the row's reason begins with
//   re-check of <time>
// followed by "; " and the page's own reason when there is one, for example
//   re-check of 2026-12-25T02:00:00+01:00; HTTP 404
// A re-check that was interrupted is finished by one that takes over its time (--recheck --resume):
// the rows of that re-check tell which targets it has seen.

// The reason of a row written by the re-check begun at `started`, whose page gave `reason`.
std::string RecheckReason(std::string_view started, std::string_view reason);

// The time of the re-check that wrote a row with this reason, or nothing for a row of a run.
std::optional<std::string_view> RecheckOf(std::string_view reason);

// The page's own reason of a row: the reason without the re-check's mark.
std::string_view PageReason(std::string_view reason);

// Whether a target whose latest row has this outcome and reason needs no new request when a run is
// resumed: a page that loaded is done, unless it was not checked (such a row holds no proof either
// way, whether a run or a re-check wrote it); one that failed or was skipped is asked for again.
bool IsDone(Outcome outcome, std::string_view reason);

// One row of a run report: one generation step. Texts are UTF-8 as the run and the engine give them;
// the report's writer makes them fit for the file (user_files/report_csv.h says how).
struct ReportRow {
  std::string time;        // ReportTime() of the moment of the row
  std::string site;        // the site of the step, as typed or as site.txt holds it
  std::string service;     // the web.txt line as it stands
  unsigned long line = 0;  // its 1-based number in web.txt
  std::string target;      // the address requested
  Outcome outcome = Outcome::Loaded;
  std::string reason;         // why it failed or was skipped, or why it was not checked
  int http_status = 0;        // 0 when the engine gave none; written as an empty cell
  std::string final_address;  // after redirects
  std::string title;
  std::string link;  // the href of the link to the site
  std::string rel;   // that link's rel attribute

  friend bool operator==(const ReportRow&, const ReportRow&) = default;
};

}  // namespace tav
