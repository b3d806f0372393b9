#pragma once

#include <array>
#include <string_view>

namespace tav {

// The web addresses the program opens. They sit under the reserved example domain until the program has
// a home page of its own.

// Requested when a single-site run has passed its last entry.
inline constexpr std::string_view kEndPageUrl = "http://tav.example.com/done.html";

// Opened in the user's default browser by a click on the banner.
inline constexpr std::string_view kBannerLinkUrl = "http://tav.example.com/";

struct IntroLinkRow {
  std::string_view address;
  std::string_view caption;
};

// The five link rows of the intro page, in row order.
inline constexpr std::array<IntroLinkRow, 5> kIntroLinkRows = {{
    {"http://tav.example.com/download.html", "http://tav.example.com"},
    {"http://seo.example.net/", "http://seo.example.net/"},
    {"http://tools.example.org/backlinks.html", "http://tools.example.org"},
    {"http://links.example.com/", "http://links.example.com/"},
    {"http://blog.example.net/", "Блог о продвижении сайтов"},
}};

}  // namespace tav
