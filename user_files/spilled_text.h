#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tav {

// Texts kept on the disk in place of memory, to be read back in any order: an unnamed file in a folder
// (removed from it as soon as it is made, so that nothing is left whatever becomes of the program),
// appended to through a buffer. Throws AtomicFileError naming `for_path` (the file the texts are for)
// when the file cannot be made, written or read.
class SpilledText {
 public:
  SpilledText(const std::string& folder, std::string for_path);
  ~SpilledText();
  SpilledText(const SpilledText&) = delete;
  SpilledText& operator=(const SpilledText&) = delete;

  // Keeps `text`; returns where it starts.
  std::uint64_t Append(std::string_view text);
  // Appends to `out` the `size` bytes kept at `at`.
  void ReadInto(std::string& out, std::uint64_t at, std::uint32_t size);

 private:
  void Flush();

  std::string for_path_;
  int fd_ = -1;
  std::string buffer_;
  std::uint64_t flushed_ = 0;  // the bytes in the file
};

}  // namespace tav
