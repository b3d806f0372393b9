#pragma once

#include <gtkmm.h>

namespace tav {

// A picture box: a fixed-size box that shows an image unscaled from its top-left corner and raises a
// click when a mouse button is pressed and released inside it, or when Space or Enter is pressed while
// it has the keyboard focus.
class PictureBox : public Gtk::Fixed {
 public:
  PictureBox(int width, int height);

  void SetImage(const Glib::RefPtr<Gdk::Paintable>& image);
  // What assistive technology sees: a control of `role` (a button, a link) named `name`. Call it before
  // anything asks for the box's accessibility.
  void SetAccessible(Gtk::Accessible::Role role, const Glib::ustring& name);
  Glib::RefPtr<Gdk::Paintable> Image() { return picture_.get_paintable(); }
  sigc::signal<void()>& signal_click() { return click_; }

 private:
  Gtk::Picture picture_;
  Glib::RefPtr<Gtk::GestureClick> gesture_;
  sigc::signal<void()> click_;
};

}  // namespace tav
