#include "app/fixed_label.h"

namespace tav {

FixedLabel::FixedLabel(int width, int height, const Glib::ustring& caption) : caption_(caption) {
  set_size_request(width, height);
  set_overflow(Gtk::Overflow::HIDDEN);
  add_css_class("green-box");
  add_css_class("form1-label");
  property_accessible_role() = Gtk::Accessible::Role::LABEL;
  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, caption_.c_str(), -1);
}

// The accessible text changes with the caption; like the drawing, it asks for no new layout.
void FixedLabel::SetCaption(const Glib::ustring& caption) {
  // Not ==: with C++20's reversed operators glibmm's == between two ustrings is ambiguous, and clang
  // rejects it.
  if (caption_.compare(caption) == 0) return;
  caption_ = caption;
  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, caption_.c_str(), -1);
  queue_draw();
}

void FixedLabel::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  if (caption_.empty()) return;
  auto layout = create_pango_layout(caption_);
  layout->set_single_paragraph_mode(true);
  snapshot->push_clip(Gdk::Rectangle(0, 0, get_width(), get_height()));
  snapshot->render_layout(get_style_context(), 0, 0, layout);
  snapshot->pop();
}

}  // namespace tav
