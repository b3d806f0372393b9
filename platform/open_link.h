#pragma once

#include <string>

namespace tav {

// Asks the desktop to show `address` in the user's default browser, in a window of its own. Returns at
// once; whether the browser opened is not looked at. No shell and no command line are involved.
void OpenLink(const std::string& address);

}  // namespace tav
