#include "app/progress_line.h"

#include <unistd.h>

#include <chrono>
#include <iostream>

namespace tav {

std::unique_ptr<RunProgress> MakeProgressLine(long targets, bool any_order) {
  const auto start = std::chrono::steady_clock::now();
  auto progress = std::make_unique<RunProgress>(std::cout, isatty(STDOUT_FILENO) == 1, targets, [start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
  if (any_order) progress->SetAnyOrder();
  return progress;
}

}  // namespace tav
