#include "app/command_line.h"

#include <glib.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "options/option_check.h"
#include "options/option_table.h"
#include "options/proxy_address.h"
#include "options/proxy_file.h"
#include "platform/glib_holders.h"
#include "user_files/report_page_file.h"

namespace tav {
namespace {

constexpr const char* kUsageLine = "Usage: tav [OPTION…]";

struct OptionContextFree {
  void operator()(GOptionContext* context) const { g_option_context_free(context); }
};

// Where GLib puts the value of one option of OptionTable; the strings it allocates go with it.
struct RawValue {
  gboolean flag = FALSE;
  gchar** texts = nullptr;

  RawValue() = default;
  RawValue(const RawValue&) = delete;
  RawValue& operator=(const RawValue&) = delete;
  ~RawValue() { g_strfreev(texts); }
};

// GLib's entries for the table, their values going to `values`, one for each option.
std::vector<GOptionEntry> Entries(std::span<const OptionSpec> table, std::vector<RawValue>& values) {
  std::vector<GOptionEntry> entries;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const OptionSpec& option = table[i];
    RawValue& value = values[i];
    GOptionEntry entry{option.name,      0, 0, G_OPTION_ARG_NONE, &value.flag, option.help.c_str(),
                       option.value_name};
    // Texts are taken as the bytes given, whatever the locale's character set, and checked to be UTF-8
    // where they must be: GLib's conversion from the locale's character set fails on any byte above
    // 127 under the C locale (cron's), with a message that names no option.
    // Every value given is kept, so that a second one of an option of one value is seen.
    if (!std::holds_alternative<bool GivenOptions::*>(option.field)) {
      entry.arg = G_OPTION_ARG_FILENAME_ARRAY;
      entry.arg_data = &value.texts;
    }
    entries.push_back(entry);
  }
  entries.push_back({});
  return entries;
}

// The options as GLib found them.
GivenOptions Given(std::span<const OptionSpec> table, const std::vector<RawValue>& values) {
  GivenOptions given;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const RawValue& value = values[i];
    std::visit(
        [&](auto field) {
          using Field = std::remove_reference_t<decltype(given.*field)>;
          if constexpr (std::is_same_v<Field, bool>) {
            given.*field = value.flag != FALSE;
          } else if constexpr (std::is_same_v<Field, std::optional<std::string>>) {
            if (value.texts != nullptr && *value.texts != nullptr) given.*field = *value.texts;
          } else {
            for (gchar** text = value.texts; text != nullptr && *text != nullptr; ++text) {
              (given.*field).emplace_back(*text);
            }
          }
        },
        table[i].field);
  }
  return given;
}

// The first option of one value that is given more than once, in the table's order: the others would
// be dropped without a word, and which of them was meant is a guess.
const char* GivenTwice(std::span<const OptionSpec> table, const std::vector<RawValue>& values) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].many || values[i].texts == nullptr) continue;
    if (g_strv_length(values[i].texts) > 1) return table[i].name;
  }
  return nullptr;
}

// The first option whose value must be UTF-8 text and is not, in the table's order.
std::optional<std::string> NotUtf8(std::span<const OptionSpec> table, const GivenOptions& given) {
  for (const OptionSpec& option : table) {
    if (!option.utf8) continue;
    std::vector<std::string> texts;
    if (const auto* text = std::get_if<std::optional<std::string> GivenOptions::*>(&option.field)) {
      if (given.**text) texts.push_back(*(given.**text));
    } else if (const auto* list = std::get_if<std::vector<std::string> GivenOptions::*>(&option.field)) {
      texts = given.**list;
    }
    for (const std::string& text : texts) {
      if (!g_utf8_validate(text.c_str(), -1, nullptr))
        return std::string("--") + option.name + " is not UTF-8 text";
    }
  }
  return std::nullopt;
}

// Overwrites the password of a proxy address wherever the arguments hold it, in place: the process
// list shows the program's own argument memory.
void HidePassword(const std::string& proxy, const std::vector<char*>& arguments) {
  const std::optional<std::string_view> found = FindProxyPassword(proxy);
  if (!found || found->empty()) return;
  const std::string password(*found);
  for (char* argument : arguments) {
    for (char* at = std::strstr(argument, password.c_str()); at != nullptr;
         at = std::strstr(at + password.size(), password.c_str())) {
      std::memset(at, '*', password.size());
    }
  }
}

int UsageError(const std::string& message) {
  std::cerr << "tav: " << message << '\n' << kUsageLine << '\n';
  return 2;
}

// The proxy in the file of --proxy-file, or nothing after a usage error that names the file and what
// is wrong with it; the address itself, which may hold a password, is never shown.
std::optional<ProxyAddress> ProxyFromFile(const std::string& path) {
  const std::string named = "--proxy-file " + path;
  ProxyFileRead read = ReadProxyFile(path);
  if (!read.why.empty()) {
    UsageError(named + ": " + read.why);
    return std::nullopt;
  }
  if (!g_utf8_validate(read.address.c_str(), static_cast<gssize>(read.address.size()), nullptr)) {
    UsageError(named + ": it is not UTF-8 text");
    return std::nullopt;
  }
  auto parsed = ParseProxyAddress(read.address);
  if (const auto* why = std::get_if<std::string>(&parsed)) {
    UsageError(named + ": it holds no proxy address: " + *why);
    return std::nullopt;
  }
  return std::get<ProxyAddress>(std::move(parsed));
}

}  // namespace

CommandLineOutcome ReadCommandLine(int argc, char* argv[]) {
  const std::span<const OptionSpec> table = OptionTable();
  std::vector<RawValue> values(table.size());
  const std::vector<GOptionEntry> entries = Entries(table, values);
  std::unique_ptr<GOptionContext, OptionContextFree> context(g_option_context_new(nullptr));
  g_option_context_set_summary(context.get(),
                               "Opens the page of every service of web.txt for a site, one after another.");
  g_option_context_add_main_entries(context.get(), entries.data(), nullptr);

  // GLib takes away what it has read; the strings themselves stay the program's own.
  std::vector<char*> arguments(argv, argv + argc);
  std::vector<char*> remaining = arguments;
  int remaining_count = argc;
  char** remaining_argv = remaining.data();
  GError* raw_error = nullptr;
  const bool parsed = g_option_context_parse(context.get(), &remaining_count, &remaining_argv, &raw_error);
  GErrorPtr error(raw_error);
  GivenOptions given = Given(table, values);
  for (const std::string& proxy : given.proxies) HidePassword(proxy, arguments);
  if (!parsed) return {std::nullopt, UsageError(error->message)};
  // The reports of a batch job are many: "--from-report reports/*.csv" gives them all after one option.
  const bool more_reports = !given.from_reports.empty();
  if (remaining_count > 1 && !more_reports) {
    return {std::nullopt, UsageError(std::string("unexpected argument: ") + remaining_argv[1])};
  }
  for (int i = 1; more_reports && i < remaining_count; ++i)
    given.from_reports.emplace_back(remaining_argv[i]);
  if (given.version) {
    std::cout << "tav " << TAV_VERSION << '\n';
    return {std::nullopt, 0};
  }

  // A second --proxy would have left the first one's password in the process list for a whole run,
  // had it not been hidden above.
  if (const char* twice = GivenTwice(table, values)) {
    return {std::nullopt, UsageError(std::string("--") + twice + " is given more than once")};
  }
  if (!given.proxies.empty() && given.proxy_file) {
    return {std::nullopt, UsageError("--proxy and --proxy-file cannot be given together")};
  }
  if (auto problem = NotUtf8(table, given)) return {std::nullopt, UsageError(*problem)};
  if (given.proxy_file) {
    given.proxy_from_file = ProxyFromFile(*given.proxy_file);
    if (!given.proxy_from_file) return {std::nullopt, 2};
  }
  auto checked = CheckOptions(given);
  if (const auto* problem = std::get_if<std::string>(&checked)) return {std::nullopt, UsageError(*problem)};
  auto& options = std::get<CommandLineOptions>(checked);
  // A page of existing reports needs no window: it is made here, before the toolkit starts.
  if (!options.from_reports.empty())
    return {std::nullopt, MakeReportPage(options.from_reports, *options.html, std::cout, std::cerr)};
  return {std::move(options), 0};
}

}  // namespace tav
