#pragma once

namespace tav {

// Points the toolkit's own caches away from the user's folders, so that the program writes nothing of
// its own and leaves nothing behind: no GL shader cache, no dconf database, GStreamer's plugin registry
// (which the web process builds the first time a page needs media support) in the program's private
// temporary folder (process/private_folder.h; in /tmp when TMPDIR names no folder it can be made in),
// and the web process sandbox's runtime files there too when XDG_RUNTIME_DIR is unset (GLib would put
// them in ~/.cache). Private folders of earlier starts
// that ended without cleaning up are removed first. Pages play their sound to no device.
//
// On a machine without a session bus (a server, xvfb-run) it also turns off what needs one and cannot
// work there: the accessibility bus of the window and of every web process, and the forwarding of a
// session bus address that leads nowhere into the sandbox. Each of those would otherwise print a
// warning for every page. A bus that takes connections and does not answer within two seconds counts
// as none. Where a session bus exists, accessibility is left as it is.
//
// Must be called at the top of main, before GTK or WebKit start: the web processes inherit the
// environment. Variables the user has set for accessibility are left alone.
void SetQuietEnvironment();

}  // namespace tav
