#pragma once

#include <gtkmm.h>

#include <string>

#include "app/fixed_label.h"
#include "app/form1_controls.h"
#include "app/picture_box.h"
#include "app/step_timer.h"
#include "app/window_run.h"
#include "engine/web_browser.h"
#include "pages/site_links.h"
#include "platform/glib_event_processing.h"
#include "run/run_state.h"
#include "run/window_commands.h"

namespace tav {

// The web addresses the window opens of its own accord.
struct Form1Links {
  std::string end_page_url{kEndPageUrl};
  std::string banner_link_url{kBannerLinkUrl};
};

// The program's one window: the seventeen controls at their places, the startup sequence and the
// wiring of its events (ConnectEvents) to the run and the window commands.
class Form1 : public Gtk::Window {
 public:
  // The run waits on `clock` and handles events through `events`.
  Form1(Clock& clock, GlibEventProcessing& events, Form1Links links = {});
  ~Form1() override;

  // The startup sequence, in two steps, so that a start has room to check more before the browser
  // starts its first web process: first the starting values, both list files and the services total
  // (throws FileError when a list file cannot be used; the window must then not be shown), then
  // the run the window holds from then on, made once from `choice` (MakeWindowRun; the end page is
  // the window's link), the Start image and the intro page.
  void LoadLists();
  void ShowIntroPage(RunChoice choice);

  // Ends the program at once, also from inside a wait: no further request is made.
  void EndProgram();

  const RunState& state() const { return state_; }

  // What the command line can ask of the window before it is shown, each as the user would do it: a
  // site in the entry box as if typed, a tick in Multi Site or Extra Slow, and Start pressed once the
  // intro page has been shown (then `on_started` learns whether a run began).
  void TypeSite(const std::string& site);
  void TickMultiSite();
  void TickExtraSlow();
  void StartWhenIntroShown(std::function<void(bool started)> on_started);

  // The controls, under their names, in the order in which the window holds them.
  Gtk::CheckButton Check2;
  Gtk::CheckButton Check1;
  PictureBox Picture5{133, 49};
  PictureBox Picture4{530, 54};
  PictureBox Picture3{169, 129};
  PictureBox Picture2{25, 25};
  PictureBox Picture1{25, 25};
  WebBrowser WebBrowser1;
  StepTimer Timer1;
  Gtk::Entry Text1;
  FixedLabel Label7{113, 25, "Multi Site"};
  FixedLabel Label6{105, 25, "Extra Slow"};
  FixedLabel Label5{209, 25, "Total backlinks:"};
  FixedLabel Label1{201, 25, "Websites:"};
  FixedLabel Label4{65, 25, "Timeout:"};
  FixedLabel Label3{353, 25, "Load page"};
  FixedLabel Label2{73, 25, ""};

 private:
  void PlaceControls();
  void PutRunInPane();
  void ConnectEvents();
  void ConnectHint();
  // Empties the box if it still shows the hint; returns whether it did.
  bool DropHint();
  void DescribeControls();
  bool OnKeyPressed(guint keyval, guint keycode, Gdk::ModifierType state);
  void StartClick();

  GlibEventProcessing& events_;
  Clock& run_clock_;
  Form1Links links_;
  Gtk::Fixed fixed_;
  // The entry box shows its hint as its text until the user types, deletes or clicks, or the program
  // writes into it; the hint is never part of the site.
  bool hint_shown_ = true;
  // Set by StartWhenIntroShown until the intro page's completion has come.
  std::function<void(bool started)> start_when_intro_shown_;

  RunState state_;
  Form1Controls controls_{
      {Text1, hint_shown_, Check1, Check2, Label7, Label2, Label3, Label5, Timer1, events_}};
  WindowCommands commands_;
  WindowRun run_;  // none until the intro page
};

}  // namespace tav
