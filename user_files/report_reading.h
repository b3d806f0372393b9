#pragma once

#include <functional>
#include <string>

#include "user_files/report_file.h"
#include "user_files/report_row.h"

namespace tav {

// Reads the report at `path` without changing, creating or locking it (another TAV may be writing to
// it), and hands each of its rows to `on_row` in file order. Throws FileError when the file is
// missing, unreadable, a folder or not a regular file, or when it is not a TAV report: its first row
// is not the report's header or a row cannot be read (ReportParser's detail, the first fault named).
// Rows handed on before a fault are then to be dropped.
void ReadReportFile(const std::string& path, const std::function<void(ReportRow&&)>& on_row);

}  // namespace tav
