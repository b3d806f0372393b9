/*
 * Turns a Gtk::Fixed into a clickable picture: a pointer release inside the box and a press key
 * both end in the same click_ signal, so listeners need not tell them apart.
 */
#include "app/picture_box.h"

namespace tav {

namespace {

// The keys that press a focused picture, as they press a button.
bool IsPressKey(guint keyval) {
  return keyval == GDK_KEY_space || keyval == GDK_KEY_KP_Space || keyval == GDK_KEY_Return ||
         keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter;
}

}  // namespace

PictureBox::PictureBox(int width, int height) : gesture_(Gtk::GestureClick::create()) {
  set_size_request(width, height);
  set_overflow(Gtk::Overflow::HIDDEN);
  add_css_class("green-box");
  // Makes the image's own size the picture's minimum, so that it is not scaled down to fit.
  picture_.set_can_shrink(false);
  picture_.set_halign(Gtk::Align::START);
  picture_.set_valign(Gtk::Align::START);
  put(picture_, 0, 0);
  gesture_->set_button(GDK_BUTTON_PRIMARY);
  // A release after the pointer has left the box is no click.
  gesture_->signal_released().connect([this](int, double x, double y) {
    if (x >= 0 && y >= 0 && x < get_width() && y < get_height()) click_.emit();
  });
  add_controller(gesture_);
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) {
        // With Ctrl or Alt held the key is left to other handlers; Shift or a lock key does not
        // stop a press.
        if (!IsPressKey(keyval) ||
            (state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK)) != Gdk::ModifierType{})
          return false;
        click_.emit();
        return true;
      },
      false);
  add_controller(keys);
}

void PictureBox::SetImage(const Glib::RefPtr<Gdk::Paintable>& image) { picture_.set_paintable(image); }

void PictureBox::SetAccessible(Gtk::Accessible::Role role, const Glib::ustring& name) {
  property_accessible_role() = role;
  // The -1 ends the list of property and value pairs.
  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
}

}  // namespace tav
