#pragma once

#include <string_view>

namespace tav {

// What the window needs of the whole display: its style sheet (app/form1.css, carried inside the
// program), an entry box that selects nothing when it takes the focus, and a steady caret. Call it once,
// after GTK has started and before the window is shown.
void UseWindowStyle();

// The text of app/form1.css; written by the build.
std::string_view Form1StyleSheet();

}  // namespace tav
