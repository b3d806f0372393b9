#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tav {

// What became of one target of a run.
//   Linked     the loaded page holds a link to the site
//   Mentioned  the page's text names the site, but no link to it
//   Loaded     neither
//   Unchecked  the page loaded, but it was left (or the program ended) before the check could
//              answer: the row holds no proof either way; the reason says why
//   Failed     the page did not load; the reason says why
//   Skipped    the target could not be requested at all
enum class Outcome { Linked, Mentioned, Loaded, Unchecked, Failed, Skipped };

// The word a report holds for an outcome ("linked", ...), and the outcome of such a word; a word that
// names no outcome, in any other spelling, gives nothing.
std::string_view OutcomeWord(Outcome outcome);
std::optional<Outcome> OutcomeOfWord(std::string_view word);

// The outcome of a row read from a report, with its reason: as its word says, but a loaded row of
// an earlier version whose page reason is "not checked", or begins with "not checked; " (followed by
// why), is unchecked.
std::optional<Outcome> OutcomeOfRow(std::string_view word, std::string_view reason);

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

// The reasons of an unchecked row: its page was left, or its web process ended, before the check
// answered; or the program ended while the page was still shown ("... after <N> s").
inline constexpr std::string_view kLeftUncheckedReason = "page left before the check answered";
inline constexpr std::string_view kCutShortReason = "cut short by the program's end after ";

// Whether a target whose latest row has this outcome needs no new request when a run is resumed: a
// page that loaded is done; one that was unchecked (whether a run or a re-check wrote it), failed or
// was skipped is asked for again.
bool IsDone(Outcome outcome);

// Whether a link with this rel attribute passes credit: none of its words (in any case) is
// nofollow, ugc or sponsored.
bool IsFollowed(std::string_view rel);

// One row of a run report: one generation step. Texts are UTF-8 as the run and the engine give them;
// the report's writer makes them fit for the file (user_files/report_csv.h says how).
struct ReportRow {
  std::string time;        // ReportTime() of the moment of the row
  std::string site;        // the site of the step, as typed or as site.txt holds it
  std::string service;     // the web.txt line as it stands
  unsigned long line = 0;  // its 1-based number in web.txt
  std::string target;      // the address requested
  Outcome outcome = Outcome::Loaded;
  std::string reason;         // why it failed, was skipped or is unchecked, or a note on the page
  int http_status = 0;        // 0 when the engine gave none; written as an empty cell
  std::string final_address;  // after redirects
  std::string title;
  std::string link;  // the href of the link to the site
  std::string rel;   // that link's rel attribute

  friend bool operator==(const ReportRow&, const ReportRow&) = default;
};

}  // namespace tav
