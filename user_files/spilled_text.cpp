#include "user_files/spilled_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "user_files/atomic_file.h"

namespace tav {

namespace {

constexpr std::size_t kBufferBytes = 1 << 20;

}  // namespace

SpilledText::SpilledText(const std::string& folder, std::string for_path) : for_path_(std::move(for_path)) {
  std::string name = (folder.empty() ? std::string(".") : folder) + "/.tav-rows-XXXXXX";
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) throw WriteErrorOf(for_path_, errno);
  ::unlink(name.c_str());
  buffer_.reserve(kBufferBytes);
}

SpilledText::~SpilledText() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t SpilledText::Append(std::string_view text) {
  const std::uint64_t at = flushed_ + buffer_.size();
  if (buffer_.size() + text.size() > kBufferBytes) Flush();
  buffer_ += text;
  return at;
}

void SpilledText::Flush() {
  std::size_t written = 0;
  while (written < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + written, buffer_.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw WriteErrorOf(for_path_, n < 0 ? errno : EIO);
    written += static_cast<std::size_t>(n);
  }
  flushed_ += buffer_.size();
  buffer_.clear();
}

void SpilledText::ReadInto(std::string& out, std::uint64_t at, std::uint32_t size) {
  if (!buffer_.empty()) Flush();
  const std::size_t start = out.size();
  out.resize(start + size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, out.data() + start + done, size - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw WriteErrorOf(for_path_, n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace tav
