#include "process/display_check.h"

#include <gtk/gtk.h>

namespace tav {

// The toolkit would say only "cannot open display:" and end the program; its own check says nothing.
std::optional<std::string> DisplayProblem() {
  if (gtk_init_check()) return std::nullopt;
  const char* display = g_getenv("DISPLAY");
  const std::string which = display == nullptr || *display == '\0'
                                ? std::string("DISPLAY is not set")
                                : std::string("the display \"") + display + "\" cannot be opened";
  return "no display was found (" + which +
         "); to run TAV without one, start it on a virtual display: xvfb-run -a tav ...";
}

}  // namespace tav
