#pragma once

#include <cstddef>

namespace tav {

// The pane of a run with several pages in flight: it holds a view for each slot and shows one of
// them at a time.
class SlotPane {
 public:
  virtual ~SlotPane() = default;

  // Shows slot `slot`'s view in the pane's place; `slot` is one of the run's slots.
  virtual void ShowSlot(std::size_t slot) = 0;
};

}  // namespace tav
