#include "app/form1.h"

#include <iostream>
#include <string>
#include <utility>

#include "app/application_id.h"
#include "app/pane_geometry.h"
#include "app/window_title.h"
#include "pages/builtin_pages.h"
#include "pages/number_text.h"
#include "platform/open_link.h"
#include "user_files/list_file.h"

namespace tav {

namespace {

constexpr int kClientWidth = 744;
constexpr int kClientHeight = 542;
constexpr unsigned kStepInterval = 100;  // ms
constexpr const char* kImages = kResourcePrefix;
constexpr const char* kHint = "Вводить без http://";

}  // namespace

Form1::Form1(Clock& clock, GlibEventProcessing& events, Form1Links links)
    : Timer1(kStepInterval,
             [this] {
               if (run_.run) run_.run->StepTimerTick();
             }),
      events_(events),
      run_clock_(clock),
      links_(std::move(links)),
      commands_(state_, controls_) {
  set_title(kWindowTitle);
  set_icon_name(kApplicationId);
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

  WebBrowser1.widget().set_size_request(kPaneWidth, kPaneHeight);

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
  fixed_.put(WebBrowser1.widget(), kPaneLeft, kPaneTop);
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
  Picture3.signal_click().connect([this] { StartClick(); });
  Check1.signal_toggled().connect([this] { commands_.ExtraSlowToggled(); });
  Check2.signal_toggled().connect([this] { commands_.MultiSiteToggled(); });
  auto text1_click = Gtk::GestureClick::create();
  text1_click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  text1_click->signal_pressed().connect([this](int, double, double) { commands_.SiteTextClicked(); });
  Text1.add_controller(text1_click);
  ConnectHint();
  Picture4.signal_click().connect([this] { OpenLink(links_.banner_link_url); });
  Picture5.signal_click().connect([this] { EndProgram(); });
  WebBrowser1.SetPageLeftHandler([this](const PageCompletion& page) {
    if (run_.run) run_.run->PageLeft(page);
  });
  WebBrowser1.SetCompletionHandler([this](const PageCompletion& page) {
    if (run_.run) run_.run->DocumentComplete(page);
    if (start_when_intro_shown_) {
      // The first completion is the intro page's: it is requested at load, before anything else.
      auto on_started = std::move(start_when_intro_shown_);
      start_when_intro_shown_ = nullptr;
      StartClick();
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

// The run's pane takes the browser's place, at its size, when it is not the browser itself (which has
// then left it).
void Form1::PutRunInPane() {
  if (run_.pane == &WebBrowser1.widget()) return;
  fixed_.put(*run_.pane, kPaneLeft, kPaneTop);
  // Where the pane was among the controls, for the order in which they are drawn and described.
  run_.pane->insert_after(fixed_, Picture1);
}

void Form1::StartClick() {
  if (run_.run) run_.run->StartClick();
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

// The Tab key walks the controls in the window's own order, not in the toolkit's geometric one. (Ctrl+Q
// is the application's: the accelerator of its quit action.)
bool Form1::OnKeyPressed(guint keyval, guint, Gdk::ModifierType state) {
  const bool backwards =
      keyval == GDK_KEY_ISO_Left_Tab ||
      (keyval == GDK_KEY_Tab && (state & Gdk::ModifierType::SHIFT_MASK) != Gdk::ModifierType{});
  if (keyval != GDK_KEY_Tab && keyval != GDK_KEY_ISO_Left_Tab) return false;
  Gtk::Widget* order[] = {&Text1,    run_.shown_view ? &run_.shown_view() : &WebBrowser1.widget(),
                          &Picture3, &Picture4,
                          &Picture5, &Check1,
                          &Check2};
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

void Form1::LoadLists() {
  state_.WebIndex = 0;
  state_.Started = false;
  state_.SiteIndex = 0;
  state_.Finished = false;
  state_.HintCleared = false;
  state_.BacklinkCount = 0;
  state_.TimeoutSeconds = kNormalWait;
  Timer1.SetArmed(false);
  // The browser is silent from its creation on: it never opens a dialog.
  state_.WebList = LoadLineList("web.txt");
  state_.SiteList = LoadLineList("site.txt");
  for (const auto& [name, list] :
       {std::pair{"web.txt", &state_.WebList}, std::pair{"site.txt", &state_.SiteList}}) {
    if (const std::string note = Windows1251Note(name, *list); !note.empty())
      std::cerr << "tav: " << note << '\n';
  }
  Label1.SetCaption(Label1.Caption() + " total " +
                    NumberText(static_cast<std::int64_t>(state_.WebList.size())));
  Timer1.SetArmed(false);
}

void Form1::ShowIntroPage(RunChoice choice) {
  // Before the intro page, so that a first view of a run in slots has its features before its first
  // page.
  choice.settings.end_page_url = links_.end_page_url;
  run_ = MakeWindowRun({state_, controls_, WebBrowser1, run_clock_, events_}, std::move(choice));
  PutRunInPane();
  Picture3.SetImage(Picture1.Image());
  state_.IntroPage = BuildIntroPage();
  WebBrowser1.NavigateInline(state_.IntroPage);
  Text1.grab_focus();
  Text1.set_position(0);
}

void Form1::EndProgram() {
  if (events_.ending()) return;
  // A page still shown has its row written with what was seen on it, before the run goes.
  if (run_.run) run_.run->End();
  events_.EndProgram();
  Timer1.SetArmed(false);
  set_visible(false);
  if (auto app = get_application()) app->quit();
}

}  // namespace tav
