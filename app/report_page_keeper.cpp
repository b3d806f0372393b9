#include "app/report_page_keeper.h"

#include <iostream>
#include <stdexcept>

#include "user_files/atomic_file.h"

namespace tav {

ReportPageKeeper::ReportPageKeeper(const std::string& html_path, const std::string& report_path,
                                   const ReportFile& report)
    : page_(html_path, report_path, report) {
  try {
    page_.Write();
  } catch (const AtomicFileError& error) {
    throw report.ErrorOf(FileError::Cause::Failed,
                         "its page \"" + html_path + "\" cannot be written: " + error.cause());
  }
}

void ReportPageKeeper::Rewrite(const std::function<void()>& before_saying) {
  try {
    page_.Write();
  } catch (const std::runtime_error& error) {
    failed_ = true;
    before_saying();
    std::cerr << "tav: " << error.what() << std::endl;
  }
}

}  // namespace tav
