#pragma once

#include <string_view>

#include "user_files/report_row.h"

namespace tav {

// The colour of an outcome on the report page; each is dark enough for white text on it.
constexpr std::string_view OutcomeColour(Outcome outcome) {
  switch (outcome) {
    case Outcome::Linked:
      return "#1b7a3a";
    case Outcome::Mentioned:
      return "#1f5fbf";
    case Outcome::Loaded:
      return "#6b6b6b";
    case Outcome::Unchecked:
      return "#5a4a8a";
    case Outcome::Failed:
      return "#b3261e";
    case Outcome::Skipped:
      return "#9a5700";
  }
  return "#000000";
}

// The report page's style sheet, but for the colours of the outcomes. The rules at its end show only the rows
// of the outcome whose radio button is checked: the buttons come before the table as its siblings.
inline constexpr std::string_view kReportPageStyle = R"(
body { font-family: system-ui, "Segoe UI", Roboto, "DejaVu Sans", sans-serif; margin: 24px; color: #1d1d1f;
  background: #fff; line-height: 1.4; }
h1 { font-size: 1.6em; margin: 0 0 4px; }
h2 { font-size: 1.2em; margin: 28px 0 8px; border-bottom: 1px solid #ddd; padding-bottom: 4px; }
.meta { color: #555; margin: 0; }
table { border-collapse: collapse; font-size: 0.92em; }
th, td { border-bottom: 1px solid #e4e4e4; padding: 4px 8px; text-align: left; vertical-align: top; }
th { background: #f4f4f6; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
table.services { width: 100%; }
td.addr { min-width: 8em; overflow-wrap: anywhere; }
td.title { min-width: 9em; overflow-wrap: anywhere; }
svg.bar { display: block; background: #eee; }
.o { display: inline-block; padding: 0 6px; border-radius: 3px; color: #fff; font-weight: 600; }
.swatch { display: inline-block; width: 0.8em; height: 0.8em; margin-right: 4px; border-radius: 2px; }
.legend > span { margin-right: 14px; }
.rel { color: #555; }
textarea.dead { width: 100%; box-sizing: border-box; font-family: "DejaVu Sans Mono", monospace;
  font-size: 0.92em; }
table.reasons { margin-top: 8px; }
div.services > label { margin-right: 12px; }
div.services > table { margin-top: 10px; }
input[type=radio]:checked + label { font-weight: 700; text-decoration: underline; }
#show-linked:checked ~ table tbody tr:not(.r-linked),
#show-mentioned:checked ~ table tbody tr:not(.r-mentioned),
#show-loaded:checked ~ table tbody tr:not(.r-loaded),
#show-unchecked:checked ~ table tbody tr:not(.r-unchecked),
#show-failed:checked ~ table tbody tr:not(.r-failed),
#show-skipped:checked ~ table tbody tr:not(.r-skipped) { display: none; }
)";

}  // namespace tav
