#include "process/own_stderr.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <streambuf>

// Where a sanitizer writes its report; present only in a program built with one. The name is the
// sanitizer runtime's own.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace tav {
namespace {

constexpr char kEngineLogVariable[] = "TAV_ENGINE_LOG";

int& OwnDescriptor() {
  static int descriptor = STDERR_FILENO;
  return descriptor;
}

void WriteAll(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(OwnDescriptor(), bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere left to say it
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

// std::cerr's bytes, unbuffered as std::cerr is, onto the own descriptor.
class OwnStderrBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    WriteAll(&byte, 1);
    return c;
  }
  std::streamsize xsputn(const char* bytes, std::streamsize size) override {
    WriteAll(bytes, static_cast<std::size_t>(size));
    return size;
  }
};

// A fatal message (GLib's and the engine's errors, and whatever G_DEBUG makes fatal) says why the
// program ends at once: it goes to the own stderr. Every other message goes where GLib would write it,
// stderr, now /dev/null.
GLogWriterOutput WriteLogMessage(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  if ((level & (G_LOG_FLAG_FATAL | G_LOG_LEVEL_ERROR)) == 0) {
    return g_log_writer_default(level, fields, count, data);
  }
  gchar* line = g_log_writer_format_fields(level, fields, count, FALSE);
  WriteAll(line, std::strlen(line));
  WriteAll("\n", 1);
  g_free(line);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void KeepEngineLinesOffStderr() {
  if (g_strcmp0(g_getenv(kEngineLogVariable), "1") == 0) return;
  const int own = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (own < 0 || null < 0 || ::dup2(null, STDERR_FILENO) < 0) {
    if (own >= 0) ::close(own);
    if (null >= 0) ::close(null);
    return;
  }
  ::close(null);
  OwnDescriptor() = own;
  static OwnStderrBuffer buffer;
  std::cerr.rdbuf(&buffer);
  g_log_set_writer_func(WriteLogMessage, nullptr, nullptr);
  if (__sanitizer_set_report_fd != nullptr) {
    // The runtime takes the descriptor as a pointer-sized value.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(own)));
  }
}

int OwnStderr() { return OwnDescriptor(); }

}  // namespace tav
