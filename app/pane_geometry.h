#pragma once

namespace tav {

// The browser pane's place in the window and its size, in pixels: those of WebBrowser1 and, with
// several pages in flight, of the stack of slots that takes its place.
inline constexpr int kPaneLeft = 8;
inline constexpr int kPaneTop = 112;
inline constexpr int kPaneWidth = 729;
inline constexpr int kPaneHeight = 281;

}  // namespace tav
