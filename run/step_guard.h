#pragma once

namespace tav {

// Marks a step as running for as long as it lives, so that a step asked for from inside it (a timer
// tick during its wait, a page completed from inside a request) is dropped: steps never nest.
class StepGuard {
 public:
  explicit StepGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~StepGuard() { flag_ = false; }
  StepGuard(const StepGuard&) = delete;
  StepGuard& operator=(const StepGuard&) = delete;

 private:
  bool& flag_;
};

}  // namespace tav
