#include "run/start_site.h"

#include <cstdint>

namespace tav {

std::optional<std::string> StartSite(const RunState& state, Controls& controls) {
  if (!controls.MultiSiteTicked()) {
    std::string site = controls.SiteText();
    if (site.empty()) return std::nullopt;
    return site;
  }
  if (state.SiteIndex >= static_cast<std::int64_t>(state.SiteList.size())) return std::nullopt;
  std::string site(state.SiteList[state.SiteIndex]);
  controls.SetSiteText("");
  controls.SetSiteTextVisible(true);
  return site;
}

}  // namespace tav
