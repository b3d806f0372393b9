#include "app/form1.h"

#include "pages/builtin_pages.h"
#include "pages/number_text.h"
#include "platform/open_link.h"
#include "user_files/line_list.h"

namespace tav {

namespace {

constexpr int kClientWidth = 744;
constexpr int kClientHeight = 542;
constexpr unsigned kStepInterval = 100;  // ms
constexpr const char* kImages = "/com/example/Tav/";
constexpr const char* kHint = "Вводить без http://";

// The keys that press a focused picture, as they press a button.
bool IsPressKey(guint keyval) {
  return keyval == GDK_KEY_space || keyval == GDK_KEY_KP_Space || keyval == GDK_KEY_Return ||
         keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter;
}

// The two colours of the window, and the label font: a plain sans-serif face that shows Cyrillic.
constexpr const char* kStyle = R"css(
window.form1, window.form1 > fixed { background-color: #339966; }
.green-box { background-color: #339966; }
.form1-label { color: #CCFFCC; font-family: "Liberation Sans"; font-size: 12pt; font-weight: 400;
                    padding: 0; margin: 0; }
entry.form1-text { background-color: #CCFFCC; background-image: none; color: black;
                   font-family: "Liberation Sans"; font-size: 12pt; font-weight: 400;
                   min-height: 0; padding-top: 0; padding-bottom: 0; }
checkbutton.form1-check { background-color: #339966; padding: 0; margin: 0; min-height: 0; min-width: 0; }
)css";

}  // namespace

PictureBox::PictureBox(int width, int height) : gesture_(Gtk::GestureClick::create()) {
  set_size_request(width, height);
  set_overflow(Gtk::Overflow::HIDDEN);
  add_css_class("green-box");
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
  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
}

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
  if (caption_ == caption) return;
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

Form1::Form1(Clock& clock, GlibEventProcessing& events, Form1Links links)
    : Timer1(kStepInterval, [this] { run_.Timer1Tick(); }),
      events_(events),
      links_(std::move(links)),
      run_(state_, *this, WebBrowser1, clock, events, links_.end_page_url),
      commands_(state_, *this) {
  auto css = Gtk::CssProvider::create();
  css->load_from_data(kStyle);
  Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The box shows its hint with nothing selected, also when it takes the focus.
  Gtk::Settings::get_default()->property_gtk_entry_select_on_focus() = false;
  // Every step writes the target into the box, and each such change starts the caret blinking anew
  // for gtk-cursor-blink-timeout (10 s), drawn as a fade at the display's frame rate: half of every
  // 20-second wait spent redrawing the window, a large share of a core where it is drawn in software.
  // A steady caret costs nothing.
  Gtk::Settings::get_default()->property_gtk_cursor_blink() = false;

  set_title("SEO Back link generator TAV ver 1.02");
  set_icon_name("com.example.Tav");
  set_default_size(kClientWidth, kClientHeight);
  add_css_class("form1");
  PlaceControls();
  DescribeControls();
  ConnectEvents();
  set_child(fixed_);
}

Form1::~Form1() { Timer1.SetArmed(false); }

void Form1::PlaceControls() {
  Check2.set_tooltip_text("Multi Site Mode");
  Check1.set_tooltip_text("Extra Slow Generate");
  for (auto* check : {&Check2, &Check1}) check->add_css_class("form1-check");
  Check2.set_size_request(17, 17);
  Check1.set_size_request(17, 25);

  Picture5.SetImage(Gdk::Texture::create_from_resource(std::string(kImages) + "exit.png"));
  Picture4.SetImage(Gdk::Texture::create_from_resource(std::string(kImages) + "banner.png"));
  Picture2.SetImage(Gdk::Texture::create_from_resource(std::string(kImages) + "stop.png"));
  Picture1.SetImage(Gdk::Texture::create_from_resource(std::string(kImages) + "start.png"));
  Picture2.set_visible(false);
  Picture1.set_visible(false);
  for (auto* picture : {&Picture3, &Picture4, &Picture5}) picture->set_focusable(true);

  WebBrowser1.widget().set_size_request(729, 281);

  Text1.add_css_class("form1-text");
  Text1.set_size_request(729, 28);
  Text1.set_text(kHint);
  Text1.set_has_frame(true);

  // Places and sizes in pixels, in the order in which the window holds the controls.
  fixed_.put(Check2, 560, 440);
  fixed_.put(Check1, 560, 408);
  fixed_.put(Picture5, 592, 472);
  fixed_.put(Picture4, 120, 16);
  fixed_.put(Picture3, 376, 400);
  fixed_.put(Picture2, 48, 8);
  fixed_.put(Picture1, 16, 8);
  fixed_.put(WebBrowser1.widget(), 8, 112);
  fixed_.put(Text1, 8, 80);
  fixed_.put(Label7, 584, 440);
  fixed_.put(Label6, 584, 408);
  fixed_.put(Label5, 8, 504);
  fixed_.put(Label1, 8, 472);
  fixed_.put(Label4, 8, 408);
  fixed_.put(Label3, 8, 440);
  fixed_.put(Label2, 88, 408);
  fixed_.set_size_request(kClientWidth, kClientHeight);
}

// Names and roles for assistive technology. The captions of the two options are labels of their own
// beside the boxes; the browser pane keeps the engine's own accessibility.
void Form1::DescribeControls() {
  Picture3.SetAccessible(Gtk::Accessible::Role::BUTTON, "Start");
  Picture4.SetAccessible(Gtk::Accessible::Role::LINK, links_.banner_link_url);
  Picture5.SetAccessible(Gtk::Accessible::Role::BUTTON, "Exit TAV");
  gtk_accessible_update_relation(GTK_ACCESSIBLE(Check1.gobj()), GTK_ACCESSIBLE_RELATION_LABELLED_BY,
                                 Label6.gobj(), nullptr, -1);
  gtk_accessible_update_relation(GTK_ACCESSIBLE(Check2.gobj()), GTK_ACCESSIBLE_RELATION_LABELLED_BY,
                                 Label7.gobj(), nullptr, -1);
  gtk_accessible_update_property(GTK_ACCESSIBLE(Text1.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, kHint, -1);
}

void Form1::ConnectEvents() {
  Picture3.signal_click().connect([this] { run_.StartClick(); });
  Check1.signal_toggled().connect([this] { commands_.Check1Click(); });
  Check2.signal_toggled().connect([this] { commands_.Check2Click(); });
  auto text1_click = Gtk::GestureClick::create();
  text1_click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  text1_click->signal_pressed().connect([this](int, double, double) { commands_.Text1Click(); });
  Text1.add_controller(text1_click);
  ConnectHint();
  Picture4.signal_click().connect([this] { OpenLink(links_.banner_link_url); });
  Picture5.signal_click().connect([this] { EndProgram(); });
  WebBrowser1.SetPageLeftHandler([this](const PageCompletion& page) { run_.PageLeft(page); });
  WebBrowser1.SetCompletionHandler([this](const PageCompletion& page) {
    run_.DocumentComplete(page);
    if (start_when_intro_shown_) {
      // The first completion is the intro page's: it is requested at load, before anything else.
      auto on_started = std::move(start_when_intro_shown_);
      start_when_intro_shown_ = nullptr;
      run_.StartClick();
      on_started(state_.Started);
    }
  });
  signal_close_request().connect(
      [this] {
        EndProgram();
        return true;
      },
      false);

  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(sigc::mem_fun(*this, &Form1::OnKeyPressed), false);
  add_controller(keys);
}

// The user's first edit of the box replaces the whole hint: typed text goes into an empty box, and a
// deletion leaves it empty. The edits arrive at the box's inner text widget, before they are applied.
void Form1::ConnectHint() {
  auto* text = Glib::wrap(GTK_TEXT(gtk_editable_get_delegate(GTK_EDITABLE(Text1.gobj()))));
  text->signal_insert_text().connect(
      [this](const Glib::ustring&, int* position) {
        if (DropHint()) *position = 0;
      },
      false);
  text->signal_delete_text().connect([this](int, int) { DropHint(); }, false);
}

void Form1::TypeSite(const std::string& site) {
  DropHint();
  Text1.set_text(site);
  Text1.set_position(-1);
}

void Form1::TickMultiSite() { Check2.set_active(true); }

void Form1::TickExtraSlow() { Check1.set_active(true); }

void Form1::StartWhenIntroShown(std::function<void(bool started)> on_started) {
  start_when_intro_shown_ = std::move(on_started);
}

bool Form1::DropHint() {
  if (!hint_shown_) return false;
  hint_shown_ = false;
  Text1.delete_text(0, -1);
  return true;
}

// The Tab key walks the controls in the window's own order, not in the toolkit's geometric one. Ctrl+Q
// ends the program as Exit does.
bool Form1::OnKeyPressed(guint keyval, guint, Gdk::ModifierType state) {
  if ((keyval == GDK_KEY_q || keyval == GDK_KEY_Q) &&
      (state & Gdk::ModifierType::CONTROL_MASK) != Gdk::ModifierType{}) {
    EndProgram();
    return true;
  }
  const bool backwards =
      keyval == GDK_KEY_ISO_Left_Tab ||
      (keyval == GDK_KEY_Tab && (state & Gdk::ModifierType::SHIFT_MASK) != Gdk::ModifierType{});
  if (keyval != GDK_KEY_Tab && keyval != GDK_KEY_ISO_Left_Tab) return false;
  Gtk::Widget* order[] = {&Text1, &WebBrowser1.widget(), &Picture3, &Picture4, &Picture5, &Check1, &Check2};
  constexpr int n = std::size(order);
  int current = -1;
  for (int i = 0; i < n; ++i) {
    auto* focus = get_focus();
    if (focus && (focus == order[i] || focus->is_ancestor(*order[i]))) current = i;
  }
  for (int step = 1; step <= n; ++step) {
    const int i = ((current < 0 ? (backwards ? 0 : n - 1) : current) + (backwards ? n - step : step)) % n;
    if (order[i]->get_visible() && order[i]->grab_focus()) return true;
  }
  return true;
}

void Form1::Load() {
  state_.WebIndex = 0;
  state_.Started = false;
  state_.SiteIndex = 0;
  state_.Finished = false;
  state_.HintCleared = false;
  state_.BacklinkCount = 0;
  state_.TimeoutSeconds = 20;
  Timer1.SetArmed(false);
  // The browser is silent from its creation on: it never opens a dialog.
  state_.WebList = LoadLineList("web.txt");
  state_.SiteList = LoadLineList("site.txt");
  Label1.SetCaption(Label1.Caption() + " total " +
                    NumberText(static_cast<std::int64_t>(state_.WebList.size())));
  Timer1.SetArmed(false);
  Picture3.SetImage(Picture1.Image());
  state_.IntroPage = BuildIntroPage();
  WebBrowser1.NavigateInline(state_.IntroPage);
  Text1.grab_focus();
  Text1.set_position(0);
}

void Form1::EndProgram() {
  if (events_.ending()) return;
  events_.EndProgram();
  Timer1.SetArmed(false);
  set_visible(false);
  if (auto app = get_application()) app->quit();
}

std::string Form1::Text1Text() { return hint_shown_ ? std::string() : std::string(Text1.get_text()); }
void Form1::SetText1Text(const std::string& text) {
  hint_shown_ = false;
  Text1.set_text(text);
}
void Form1::SetText1Visible(bool visible) { Text1.set_visible(visible); }
bool Form1::Check1Ticked() { return Check1.get_active(); }
bool Form1::Check2Ticked() { return Check2.get_active(); }
void Form1::SetCheck2Visible(bool visible) { Check2.set_visible(visible); }
void Form1::SetLabel7Visible(bool visible) { Label7.set_visible(visible); }
void Form1::SetLabel2Caption(const std::string& caption) { Label2.SetCaption(caption); }
void Form1::SetLabel3Caption(const std::string& caption) { Label3.SetCaption(caption); }
void Form1::SetLabel5Caption(const std::string& caption) { Label5.SetCaption(caption); }
// Once the program is ending, nothing may start another step.
void Form1::SetTimer1Armed(bool armed) { Timer1.SetArmed(armed && !events_.ending()); }

}  // namespace tav
