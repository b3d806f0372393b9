#pragma once

#include <string>

namespace tav {

// The controls of the main window as the run and the window commands see them: only the operations they
// use, named by what they are. The window maps them onto its real widgets; tests implement them on
// plain fields.
class Controls {
 public:
  virtual ~Controls() = default;

  // The site entry box: what it holds, typed by the user or written by the program. Empty while the box
  // shows its hint, which is never part of it.
  virtual std::string SiteText() = 0;
  virtual void SetSiteText(const std::string& text) = 0;
  virtual void SetSiteTextVisible(bool visible) = 0;

  // The two options, and the Multi Site box with its caption, which can be hidden.
  virtual bool ExtraSlowTicked() = 0;
  virtual bool MultiSiteTicked() = 0;
  virtual void SetMultiSiteVisible(bool visible) = 0;
  virtual void SetMultiSiteLabelVisible(bool visible) = 0;

  // The captions: the countdown of the wait, the status line and the total of back links.
  virtual void ShowCountdown(const std::string& caption) = 0;
  virtual void ShowStatus(const std::string& caption) = 0;
  virtual void ShowBacklinkTotal(const std::string& caption) = 0;

  // While armed, the step timer calls the generation step every 100 ms.
  virtual void ArmStepTimer(bool armed) = 0;
};

}  // namespace tav
