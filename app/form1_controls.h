#pragma once

#include <string>

#include "run/controls.h"

namespace tav {

class Form1;

// The one place where the run's view of the window meets the window's own controls: the site entry box
// is Text1, the options Check1 and Check2 with Check2's caption Label7, the countdown Label2, the status
// line Label3, the total of back links Label5 and the step timer Timer1. Lives inside its window.
class Form1Controls final : public Controls {
 public:
  explicit Form1Controls(Form1& form) : form_(form) {}

  std::string SiteText() override;
  void SetSiteText(const std::string& text) override;
  void SetSiteTextVisible(bool visible) override;
  bool ExtraSlowTicked() override;
  bool MultiSiteTicked() override;
  void SetMultiSiteVisible(bool visible) override;
  void SetMultiSiteLabelVisible(bool visible) override;
  void ShowCountdown(const std::string& caption) override;
  void ShowStatus(const std::string& caption) override;
  void ShowBacklinkTotal(const std::string& caption) override;
  void ArmStepTimer(bool armed) override;

 private:
  Form1& form_;
};

}  // namespace tav
