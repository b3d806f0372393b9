#pragma once

#include <string>

namespace tav {

// The controls of the main window as the run and the window commands see them: only the operations they
// use. The window implements it on its real widgets; tests implement it on plain fields.
class Controls {
 public:
  virtual ~Controls() = default;

  // What the box holds: typed by the user or written by the program. Empty while the box shows its
  // hint, which is never part of it.
  virtual std::string Text1Text() = 0;
  virtual void SetText1Text(const std::string& text) = 0;
  virtual void SetText1Visible(bool visible) = 0;

  virtual bool Check1Ticked() = 0;  // Extra Slow
  virtual bool Check2Ticked() = 0;  // Multi Site
  virtual void SetCheck2Visible(bool visible) = 0;
  virtual void SetLabel7Visible(bool visible) = 0;

  virtual void SetLabel2Caption(const std::string& caption) = 0;  // countdown
  virtual void SetLabel3Caption(const std::string& caption) = 0;  // status line
  virtual void SetLabel5Caption(const std::string& caption) = 0;  // total of back links

  // While armed, the step timer calls the generation step every 100 ms.
  virtual void SetTimer1Armed(bool armed) = 0;
};

}  // namespace tav
