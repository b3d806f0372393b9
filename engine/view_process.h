#pragma once

#include <webkit/webkit.h>

#include <string>

namespace tav {

// Which web process holds the view's page, as that process tells the view when the page is made in
// it (the engine may move a view to a new process at a navigation to another site), and what
// processor time it has used: so that a view's watches judge its page by its own process, not by
// those of the views beside it.
class ViewProcess {
 public:
  // The name of the message a web process sends its views, and the folder of the module that sends it:
  // beside the program, as installed or as in the build tree, else the build tree it was built in; ""
  // when this user can read none of them, or one could be changed by others than this user and root.
  // Without the module, a view's watches judge its page by all the program's web processes together.
  static constexpr const char* kMessage = "tav-web-process";
  static std::string ExtensionsFolder();

  // A message from the view's web process, for its "user-message-received" signal: true when it was
  // this one's.
  bool Offer(WebKitUserMessage* message);

  // The processor seconds that the view's web process has used so far, and whose they are: its pid,
  // or 0 for all the program's web processes together, the figure taken where the view's process is
  // not known (it has not told yet, or it cannot be found). Two figures tell the time used between
  // them only when they are of the same source. Below 0 when no web process is found at all.
  struct Sample {
    int source = 0;
    double seconds = -1;
  };
  Sample ProcessorTime();

  // The pid of the view's web process here, or 0 while it is not known.
  int Pid();

 private:
  int Find() const;

  std::string pid_namespace_;     // as the process's /proc names it, "pid:[...]"; empty while not told
  long long inner_pid_ = 0;       // its pid as it sees it
  unsigned long long start_ = 0;  // when it started, in clock ticks after the boot; 0 if unknown
  int pid_ = 0;                   // its pid here, once found
};

}  // namespace tav
