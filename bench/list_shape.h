#pragma once

// The shape of a real public list of services, for the benchmarks of several pages in flight: 2,684
// lines on 1,855 hosts, 170 of them repeating an earlier line of their host, one host with 142 lines,
// one with 71, one with 40, the rest one to five. The addresses are made up by the caller; the shape
// and the order come from a fixed generator, so that every machine gets the same list.

#include <vector>

namespace tav::bench {

// One line of the list: the host it names (0, 1, 2... in order of the groups: the heaviest first) and
// which of that host's paths it asks for (a repeated line asks for the path of its host's first line).
struct ShapedLine {
  int host = 0;
  int path = 0;
};

// The lines in list order: shuffled, or (`grouped`) each host's lines kept together, hosts shuffled.
std::vector<ShapedLine> PublicListShape(bool grouped);

}  // namespace tav::bench
