#pragma once

namespace tav {

// Points the toolkit's own caches away from the user's folders, so that the program writes nothing of
// its own: no GL shader cache, no dconf database, and GStreamer's plugin registry (which the web process
// builds the first time a page needs media support) in a private temporary folder that is removed when
// the program exits. Must be called at the top of main, before GTK or WebKit start: the web processes
// inherit the environment. Only the sandbox's own runtime files under XDG_RUNTIME_DIR remain.
void SetQuietEnvironment();

}  // namespace tav
