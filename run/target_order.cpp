#include "run/target_order.h"

#include "run/target_address.h"

namespace tav {

RunTarget LineTarget(const std::string& site, const LineList& web, std::size_t line) {
  std::string service(web.at(line));
  std::string target = TargetAddress(service, site);
  return RunTarget{site, std::move(service), static_cast<unsigned long>(line + 1), std::move(target)};
}

RunTarget TargetAt(const std::vector<std::string>& sites, const LineList& web, std::size_t index) {
  const std::size_t lines = web.size();
  return LineTarget(sites[index / lines], web, index % lines);
}

}  // namespace tav
