#include "app/window_style.h"

#include <gtkmm.h>

#include <string>

namespace tav {

void UseWindowStyle() {
  auto css = Gtk::CssProvider::create();
  css->load_from_data(std::string(Form1StyleSheet()));
  Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The box shows its hint with nothing selected, also when it takes the focus.
  Gtk::Settings::get_default()->property_gtk_entry_select_on_focus() = false;
  // Every step writes the target into the box, and each such change starts the caret blinking anew
  // for gtk-cursor-blink-timeout (10 s), drawn as a fade at the display's frame rate: half of every
  // 20-second wait spent redrawing the window, a large share of a core where it is drawn in software.
  // A steady caret costs nothing.
  Gtk::Settings::get_default()->property_gtk_cursor_blink() = false;
}

}  // namespace tav
