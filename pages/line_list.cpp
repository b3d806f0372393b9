#include "pages/line_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace tav {

namespace {

using Cause = ListFileError::Cause;

// Windows-1251 code points of the bytes 0x80 to 0xFF, from the published code chart. 0x98 has no
// character in this code page; it reads as U+FFFD REPLACEMENT CHARACTER so that the user sees that
// something in the file could not be read instead of an invisible control character.
constexpr std::array<char16_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 0xC0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 0xC8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 0xD0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 0xD8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // 0xE0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // 0xE8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // 0xF0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // 0xF8
};

// One character of the code page written as UTF-8: at most three bytes, since every code point of
// the chart lies below U+10000.
struct Utf8Char {
  std::array<char, 3> bytes{};
  std::uint8_t size = 0;
};

constexpr Utf8Char EncodeUtf8(char32_t c) {
  Utf8Char out;
  if (c < 0x80) {
    out.bytes = {static_cast<char>(c), 0, 0};
    out.size = 1;
  } else if (c < 0x800) {
    out.bytes = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0};
    out.size = 2;
  } else {
    out.bytes = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (c & 0x3F))};
    out.size = 3;
  }
  return out;
}

constexpr std::array<Utf8Char, 256> MakeCp1251Table() {
  std::array<Utf8Char, 256> table{};
  for (char32_t b = 0; b < 0x80; ++b) table[b] = EncodeUtf8(b);
  for (std::size_t i = 0; i < kCp1251High.size(); ++i) table[0x80 + i] = EncodeUtf8(kCp1251High[i]);
  return table;
}

constexpr std::array<Utf8Char, 256> kCp1251ToUtf8 = MakeCp1251Table();

// Two passes over the line, one to size the result and one to fill it, so that each entry is
// allocated exactly once.
std::string Cp1251ToUtf8(std::string_view line) {
  std::size_t size = 0;
  for (unsigned char b : line) size += kCp1251ToUtf8[b].size;
  std::string out(size, '\0');
  char* p = out.data();
  for (unsigned char b : line) {
    const Utf8Char& c = kCp1251ToUtf8[b];
    std::memcpy(p, c.bytes.data(), c.size);
    p += c.size;
  }
  return out;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing above U+10FFFF,
// no sequence cut short.
bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  while (p < end) {
    // Lists are mostly ASCII: step over eight such bytes at a time.
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    std::size_t length;
    unsigned char second_min = 0x80;
    unsigned char second_max = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) second_min = 0xA0;  // overlong below U+0800
      if (b == 0xED) second_max = 0x9F;  // surrogates U+D800 to U+DFFF
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) second_min = 0x90;  // overlong below U+10000
      if (b == 0xF4) second_max = 0x8F;  // above U+10FFFF
    } else {
      return false;  // a continuation byte without a lead, C0, C1 or F5 to FF
    }
    if (static_cast<std::size_t>(end - p) < length) return false;
    if (p[1] < second_min || p[1] > second_max) return false;
    for (std::size_t i = 2; i < length; ++i) {
      if (!IsContinuation(p[i])) return false;
    }
    p += length;
  }
  return true;
}

std::size_t CountCarriageReturns(std::string_view text) {
  std::size_t count = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end &&
         (p = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p))))) {
    ++count;
    ++p;
  }
  return count;
}

// Cuts `text` at each CR or CR LF and turns every piece into an entry with `make_entry`. An empty
// text gives one empty entry: the caller has already refused a file without bytes, so what is left
// here is a file that held nothing but a byte-order mark.
template <typename MakeEntry>
LineList SplitLines(std::string_view text, MakeEntry make_entry) {
  LineList entries;
  entries.reserve(CountCarriageReturns(text) + 1);
  std::size_t start = 0;
  do {
    const std::size_t cr = text.find('\r', start);
    if (cr == std::string_view::npos) {
      entries.push_back(make_entry(text.substr(start)));
      break;
    }
    entries.push_back(make_entry(text.substr(start, cr - start)));
    start = cr + 1;
    if (start < text.size() && text[start] == '\n') ++start;
  } while (start < text.size());
  return entries;
}

LineList DecodeLines(std::string_view bytes) {
  if (IsValidUtf8(bytes)) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
    return SplitLines(bytes, [](std::string_view line) { return std::string(line); });
  }
  return SplitLines(bytes, Cp1251ToUtf8);
}

std::string CurrentFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::string("the current folder") : folder.string();
}

std::string CauseText(Cause cause, int error_number) {
  switch (cause) {
    case Cause::NotFound:
      return "there is no such file";
    case Cause::PermissionDenied:
      return "you have no permission to read it";
    case Cause::IsAFolder:
      return "it is a folder, not a file";
    case Cause::Empty:
      return "the file is empty";
    case Cause::ReadFailed:
      break;
  }
  return "reading it failed (" + std::system_category().message(error_number) + ")";
}

[[noreturn]] void Fail(const std::string& file_name, Cause cause, int error_number = 0) {
  throw ListFileError(file_name, CurrentFolder(), cause, CauseText(cause, error_number));
}

[[noreturn]] void FailOnErrno(const std::string& file_name, int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      Fail(file_name, Cause::NotFound);
    case EACCES:
    case EPERM:
      Fail(file_name, Cause::PermissionDenied);
    case EISDIR:
      Fail(file_name, Cause::IsAFolder);
    default:
      Fail(file_name, Cause::ReadFailed, error_number);
  }
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The whole file in one buffer. The buffer starts one byte larger than the size that fstat reports,
// so that a file that does not change while it is read needs no second allocation; a file that grows
// meanwhile (or reports no size) doubles the buffer.
std::string ReadWholeFile(const std::string& file_name) {
  FileDescriptor file(::open(file_name.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) FailOnErrno(file_name, errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) FailOnErrno(file_name, errno);
  if (S_ISDIR(info.st_mode)) Fail(file_name, Cause::IsAFolder);

  constexpr std::size_t kMinimumBuffer = 64 * 1024;
  const std::size_t expected = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  std::string bytes(std::max(expected + 1, kMinimumBuffer), '\0');
  std::size_t size = 0;
  for (;;) {
    if (size == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(file.get(), bytes.data() + size, bytes.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailOnErrno(file_name, errno);
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  bytes.resize(size);
  return bytes;
}

std::string Message(const std::string& file_name, const std::string& folder, const std::string& cause_text) {
  return "Cannot load \"" + file_name + "\" from " + folder + ": " + cause_text + ".";
}

}  // namespace

ListFileError::ListFileError(std::string file_name, std::string folder, Cause cause, std::string cause_text)
    : std::runtime_error(Message(file_name, folder, cause_text)),
      file_name_(std::move(file_name)),
      folder_(std::move(folder)),
      cause_(cause),
      cause_text_(std::move(cause_text)) {}

LineList LoadLineList(const std::string& file_name) {
  const std::string bytes = ReadWholeFile(file_name);
  if (bytes.empty()) Fail(file_name, Cause::Empty);
  return DecodeLines(bytes);
}

}  // namespace tav
