#pragma once

// The toolkit warnings that mean the program uses GTK, GLib or WebKit wrongly, as opposed to the ones a
// machine without a desktop session prints anyway.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace tav::testing {

namespace toolkit_warnings_detail {

inline std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

inline bool ContainsAny(const std::string& lower, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

}  // namespace toolkit_warnings_detail

// Whether a WARNING or CRITICAL message says that a signal or a handler is wrong (a signal that does
// not exist, a handler id that is not connected), that a reference count went wrong, that a
// precondition failed, or that an object was cast to a type it is not.
inline bool IsWrongUseWarning(std::string_view message) {
  using namespace toolkit_warnings_detail;
  const std::string lower = Lower(message);
  // No session bus, no accessibility bus and no sound card on a test machine.
  if (ContainsAny(lower, {"session bus", "dbus-launch", "a11y bus", "accessibility bus", "alsa"})) {
    return false;
  }
  return ContainsAny(lower, {"signal", "handler", "ref_count", "refcount", "g_object_unref", "assertion",
                             "invalid cast", "in cast to", "invalid unclassed", "instance"});
}

// The lines of a process's stderr that GLib wrote for a WARNING or a CRITICAL ("(prog:1234):
// Gtk-WARNING **: …", "** (prog:2): CRITICAL **: …") and that IsWrongUseWarning.
inline std::vector<std::string> WrongUseWarningsIn(std::string_view output) {
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(start, end - start);
    const bool logged = line.find("WARNING **") != std::string_view::npos ||
                        line.find("CRITICAL **") != std::string_view::npos;
    if (logged && IsWrongUseWarning(line)) found.emplace_back(line);
    start = end + 1;
  }
  return found;
}

}  // namespace tav::testing
