#include "user_files/report_folder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "user_files/file_error.h"
#include "user_files/natural_order.h"

namespace tav {

namespace {

[[noreturn]] void Refuse(const std::filesystem::path& folder, const std::string& why) {
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(folder, ignored).lexically_normal();
  if (absolute.filename().empty()) absolute = absolute.parent_path();  // "reports/"
  throw FileError(FileError::Kind::Report, absolute.filename().string(), absolute.parent_path().string(),
                  FileError::Cause::Failed, why);
}

std::vector<std::string> ReportsIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code ignored;
    if (entry->path().extension() == ".csv" && !entry->is_directory(ignored)) found.push_back(entry->path());
  }
  if (error) Refuse(folder, "it is a folder that cannot be read (" + error.message() + ")");
  if (found.empty()) Refuse(folder, "it is a folder that holds no report (no file whose name ends in .csv)");
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return NaturalLess(a.filename().string(), b.filename().string());
  });
  std::vector<std::string> reports;
  reports.reserve(found.size());
  for (const auto& path : found) reports.push_back(path.string());
  return reports;
}

}  // namespace

std::vector<std::string> ReportFilesOf(const std::vector<std::string>& given) {
  std::vector<std::string> reports;
  for (const std::string& name : given) {
    std::error_code ignored;
    if (!std::filesystem::is_directory(name, ignored)) {
      reports.push_back(name);
      continue;
    }
    const std::vector<std::string> in_folder = ReportsIn(name);
    reports.insert(reports.end(), in_folder.begin(), in_folder.end());
  }
  return reports;
}

}  // namespace tav
