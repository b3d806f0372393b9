#pragma once

#include <gtkmm.h>

namespace tav {

// A label in a fixed box that never grows or shrinks with its text: what does not fit is cut off.
// It draws its caption itself, so that a new caption only redraws the box: a toolkit label asks for a
// new layout of the whole window at each change, which on X11 also asks the window system for the
// window's geometry, several round trips for every second the countdown shows. For assistive technology
// it is a label whose text is its caption.
class FixedLabel : public Gtk::Widget {
 public:
  FixedLabel(int width, int height, const Glib::ustring& caption);

  Glib::ustring Caption() const { return caption_; }
  void SetCaption(const Glib::ustring& caption);

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  Glib::ustring caption_;
};

}  // namespace tav
