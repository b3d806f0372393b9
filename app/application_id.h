#pragma once

namespace tav {

// The name by which the desktop knows the program, its window and its icon; the build sets it with
// the icon (app/images/CMakeLists.txt), which also names the desktop entry and the metainfo by it.
inline constexpr const char* kApplicationId = TAV_APP_ID;

// Where the pictures lie among the program's resources: the id, its dots as slashes ("/a/b/c/").
inline constexpr const char* kResourcePrefix = TAV_RESOURCE_PREFIX;

}  // namespace tav
