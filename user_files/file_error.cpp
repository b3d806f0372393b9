#include "user_files/file_error.h"

#include <utility>

namespace tav {

namespace {

std::string Message(FileError::Kind kind, const std::string& file_name, const std::string& folder,
                    const std::string& cause_text) {
  switch (kind) {
    case FileError::Kind::List:
      return "Cannot load \"" + file_name + "\" from " + folder + ": " + cause_text + ".";
    case FileError::Kind::Report:
      break;
  }
  return "Cannot use the report \"" + file_name + "\" in " + folder + ": " + cause_text + ".";
}

}  // namespace

FileError::FileError(Kind kind, std::string file_name, std::string folder, Cause cause,
                     std::string cause_text)
    : std::runtime_error(Message(kind, file_name, folder, cause_text)),
      kind_(kind),
      file_name_(std::move(file_name)),
      folder_(std::move(folder)),
      cause_(cause),
      cause_text_(std::move(cause_text)) {}

}  // namespace tav
