#include "run/target_address.h"

#include <array>
#include <cstddef>

#include "run/checked_site.h"

namespace tav {

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string QueryValue(std::string_view text) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    // Made unsigned first, since a negative char would give a wrong index into kHex. For '/',
    // 0x2F, the two halves 2 and 15 give "%2F".
    const auto byte = static_cast<unsigned char>(c);
    if (IsUnreserved(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

struct Placeholder {
  std::string_view name;
  std::string value;
};

}  // namespace

std::string TargetAddress(std::string_view line, std::string_view given) {
  // The placeholders stand for the site itself, whether it was written with a scheme or blanks or not.
  const std::string bare = CheckedSite(given);
  const std::string_view site = bare;
  const std::string_view domain = SiteHost(site);
  const std::string url = (SiteSaysHttps(given) ? "https://" : "http://") + bare;
  const std::array<Placeholder, 6> placeholders = {
      Placeholder{"{{DOMAIN}}", std::string(domain)},
      Placeholder{"{{URL}}", url},
      Placeholder{"{{NOPROTOCOL_URL}}", std::string(site)},
      Placeholder{"{{ENCODE_DOMAIN}}", QueryValue(domain)},
      Placeholder{"{{ENCODE_URL}}", QueryValue(url)},
      Placeholder{"{{ENCODE_NOPROTOCOL_URL}}", QueryValue(site)},
  };
  std::string target;
  bool replaced = false;
  for (std::size_t i = 0; i < line.size();) {
    const Placeholder* found = nullptr;
    if (line.compare(i, 2, "{{") == 0) {
      for (const Placeholder& placeholder : placeholders) {
        if (line.substr(i).starts_with(placeholder.name)) found = &placeholder;
      }
    }
    if (found != nullptr) {
      target += found->value;
      i += found->name.size();
      replaced = true;
    } else {
      target += line[i];
      ++i;
    }
  }
  if (!replaced) return std::string(line) + std::string(given);
  return target;
}

}  // namespace tav
