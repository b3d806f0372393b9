#include "bench/list_shape.h"

#include <cstddef>
#include <random>
#include <utility>

namespace tav::bench {

std::vector<ShapedLine> PublicListShape(bool grouped) {
  struct Group {
    int hosts;
    int lines;
    int repeats;  // lines of each host that repeat its first line
  };
  const Group groups[] = {{1, 142, 50}, {1, 71, 25}, {1, 40, 15}, {80, 2, 1},  {420, 2, 0},
                          {25, 3, 0},   {7, 4, 0},   {2, 5, 0},   {1318, 1, 0}};
  std::vector<std::vector<ShapedLine>> by_host;
  for (const Group& group : groups) {
    for (int h = 0; h < group.hosts; ++h) {
      const int host = static_cast<int>(by_host.size());
      std::vector<ShapedLine> lines;
      for (int i = 0; i < group.lines; ++i) lines.push_back({host, i < group.repeats + 1 ? 0 : i});
      by_host.push_back(std::move(lines));
    }
  }
  std::mt19937 random(20261224);
  auto shuffle = [&random](auto& items) {
    for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[random() % i]);
  };
  std::vector<ShapedLine> lines;
  if (grouped) {
    shuffle(by_host);
    for (const auto& host : by_host) lines.insert(lines.end(), host.begin(), host.end());
  } else {
    for (const auto& host : by_host) lines.insert(lines.end(), host.begin(), host.end());
    shuffle(lines);
  }
  return lines;
}

}  // namespace tav::bench
