#include "app/command_line.h"

#include <glib.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/glib_holders.h"

namespace tav {
namespace {

constexpr const char* kUsageLine = "Usage: tav [OPTION…]";

struct OptionContextFree {
  void operator()(GOptionContext* context) const { g_option_context_free(context); }
};

// The raw values GLib fills in; strings it allocates are freed with the holder.
struct RawOptions {
  gchar* report = nullptr;
  gboolean resume = FALSE;
  gboolean recheck = FALSE;
  gchar* site = nullptr;
  gboolean multi_site = FALSE;
  gboolean extra_slow = FALSE;
  gboolean start = FALSE;
  gboolean exit_when_done = FALSE;
  gchar* page_timeout = nullptr;
  gchar* proxy = nullptr;
  gboolean version = FALSE;

  ~RawOptions() {
    for (gchar* text : {report, site, page_timeout, proxy}) g_free(text);
  }
};

// Overwrites the password of a proxy address wherever the arguments hold it, in place: the process
// list shows the program's own argument memory.
void HidePassword(const std::string& proxy, const std::vector<char*>& arguments) {
  const std::string::size_type scheme_end = proxy.find("://");
  if (scheme_end == std::string::npos) return;
  const std::string::size_type at = proxy.find('@', scheme_end + 3);
  const std::string::size_type colon = proxy.find(':', scheme_end + 3);
  if (at == std::string::npos || colon == std::string::npos || colon > at) return;
  const std::string password = proxy.substr(colon + 1, at - colon - 1);
  if (password.empty()) return;
  for (char* argument : arguments) {
    for (char* found = std::strstr(argument, password.c_str()); found != nullptr;
         found = std::strstr(found + password.size(), password.c_str())) {
      std::memset(found, '*', password.size());
    }
  }
}

int UsageError(const std::string& message) {
  std::cerr << "tav: " << message << '\n' << kUsageLine << '\n';
  return 2;
}

}  // namespace

CommandLineOutcome ReadCommandLine(int argc, char* argv[]) {
  RawOptions raw;
  const GOptionEntry entries[] = {
      {"report", 0, 0, G_OPTION_ARG_FILENAME, &raw.report,
       "Append a row for every page to FILE, a CSV file, with proof of its link", "FILE"},
      {"resume", 0, 0, G_OPTION_ARG_NONE, &raw.resume,
       "Ask only for the targets the report does not hold as loaded yet (needs --report)", nullptr},
      {"recheck", 0, 0, G_OPTION_ARG_NONE, &raw.recheck,
       "Ask again only for the targets whose latest row is linked or mentioned (needs --report)", nullptr},
      // Taken as the bytes given, whatever the locale's character set; checked to be UTF-8 below.
      {"site", 0, 0, G_OPTION_ARG_FILENAME, &raw.site, "Put SITE into the entry box, as if typed", "SITE"},
      {"multi-site", 0, 0, G_OPTION_ARG_NONE, &raw.multi_site, "Tick Multi Site", nullptr},
      {"extra-slow", 0, 0, G_OPTION_ARG_NONE, &raw.extra_slow, "Tick Extra Slow", nullptr},
      {"start", 0, 0, G_OPTION_ARG_NONE, &raw.start,
       "Press Start once the intro page is shown (needs --site or --multi-site)", nullptr},
      {"exit-when-done", 0, 0, G_OPTION_ARG_NONE, &raw.exit_when_done,
       "End the program a few seconds after the run has ended", nullptr},
      {"page-timeout", 0, 0, G_OPTION_ARG_STRING, &raw.page_timeout,
       "Give up a page that has not loaded SECONDS after its request (1 to 86400, default 60)", "SECONDS"},
      {"proxy", 0, 0, G_OPTION_ARG_STRING, &raw.proxy,
       "Send every request through the proxy at URL (http, https or socks5)", "URL"},
      {"version", 0, 0, G_OPTION_ARG_NONE, &raw.version, "Print the version and end", nullptr},
      {},
  };
  std::unique_ptr<GOptionContext, OptionContextFree> context(g_option_context_new(nullptr));
  g_option_context_set_summary(context.get(),
                               "Opens the page of every service of web.txt for a site, one after another.");
  g_option_context_add_main_entries(context.get(), entries, nullptr);

  // GLib takes away what it has read; the strings themselves stay the program's own.
  std::vector<char*> arguments(argv, argv + argc);
  std::vector<char*> remaining = arguments;
  int remaining_count = argc;
  char** remaining_argv = remaining.data();
  GError* raw_error = nullptr;
  const bool parsed = g_option_context_parse(context.get(), &remaining_count, &remaining_argv, &raw_error);
  GErrorPtr error(raw_error);
  if (raw.proxy != nullptr) HidePassword(raw.proxy, arguments);
  if (!parsed) return {std::nullopt, UsageError(error->message)};
  if (remaining_count > 1) {
    return {std::nullopt, UsageError(std::string("unexpected argument: ") + remaining_argv[1])};
  }
  if (raw.version) {
    std::cout << "tav " << TAV_VERSION << '\n';
    return {std::nullopt, 0};
  }

  if (raw.site != nullptr && !g_utf8_validate(raw.site, -1, nullptr)) {
    return {std::nullopt, UsageError("--site is not UTF-8 text")};
  }
  CommandLineOptions options;
  if (raw.report != nullptr) options.report = raw.report;
  options.resume = raw.resume;
  options.recheck = raw.recheck;
  if (raw.site != nullptr) options.site = raw.site;
  options.multi_site = raw.multi_site;
  options.extra_slow = raw.extra_slow;
  options.start = raw.start;
  options.exit_when_done = raw.exit_when_done;
  if (raw.page_timeout != nullptr) options.page_timeout = raw.page_timeout;
  if (raw.proxy != nullptr) options.proxy = raw.proxy;
  if (auto problem = options.Validate()) return {std::nullopt, UsageError(*problem)};
  return {std::move(options), 0};
}

}  // namespace tav
