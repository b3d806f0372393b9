#pragma once

#include <string>

namespace tav {

// The proxy address held in the file `path`, for a proxy whose password must stand on no command line:
// the file's one line that is not blank, without the blanks around it; a UTF-8 BOM, blank lines and
// line ends (LF, CR LF or CR) are no part of it. Or why the file cannot be used, one phrase that never
// repeats its content, such as "others may read or change it (mode 0644); make it readable by you
// alone with chmod 600". A file that a group or others may read or write, one owned by another user
// than the one running the program and root, one that is not a regular
// file, one that holds no line of text or more than one (the phrase names two of them by number), one
// that begins with a UTF-16 BOM and one that cannot be read are refused. The address itself is not
// checked here (ParseProxyAddress does that).
struct ProxyFileRead {
  std::string address;  // when `why` is empty
  std::string why;      // why the file was refused; empty when it was not
};
ProxyFileRead ReadProxyFile(const std::string& path);

}  // namespace tav
