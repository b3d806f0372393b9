#pragma once

#include <string>
#include <vector>

namespace tav {

// The program's private temporary folder, `tav-XXXXXX`, and what the web process sandbox keeps for the
// program in the runtime folder.
//
// The sandbox writes one folder per sandboxed process it starts, `<runtime>/.flatpak/webkit-<pid>-<n>`
// holding a bwrapinfo.json (the process ids and namespaces of the sandbox, for the desktop portal);
// <pid> is the id of this program's own process, and the sandbox never removes them. So the private folder
// records the process id, the runtime folder and which of the sandbox's shared folders (.flatpak,
// webkitgtk) did not exist before, in a file `owner` that the program keeps locked while it runs.
//
// The folder and the program's sandbox folders are removed when the program exits through exit() or a
// return from main. An end that runs no clean-up (a crash, SIGKILL) leaves them; the next start removes
// them, since a lock goes with its process.

// Makes the private folder under `parent` and registers its removal at exit. `runtime` is the runtime
// folder that the sandbox will use, or "" when that is to be the private folder itself. Returns the
// folder's path, or "" if it could not be made. Call once.
std::string MakePrivateFolder(const std::string& parent, const std::string& runtime);

// Removes the private folder and this program's sandbox folders now; it may be called where exit()
// must not be (a handler that ends the program with _exit), and again at exit.
void RemovePrivateFolder();

// Removes this program's sandbox folders whose process has ended (the process that bwrapinfo.json
// names as its child is gone), so that a long run keeps no more of them than it has web processes.
// Cheap: one look into the sandbox's folder. Does nothing before MakePrivateFolder.
void RemoveSandboxFoldersOfEndedProcesses();

// Removes, in each of `parents`, the private folders of earlier starts of the program that no longer
// run, with their sandbox folders. A folder is taken only when it is the program's beyond doubt: named
// `tav-XXXXXX`, owned by this user, holding an `owner` file that nobody has locked.
void RemoveFoldersOfEndedPrograms(const std::vector<std::string>& parents);

}  // namespace tav
