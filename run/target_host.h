#pragma once

#include <string>
#include <string_view>

namespace tav {

// The host that a request for `address` goes to, as the run keeps requests to one host apart: the
// host name of an http or https address (the scheme in any case) with its percent escapes decoded, in
// ASCII lower case, without user information, port or a final dot; an IPv6 literal keeps its
// brackets. Two addresses that differ only in their port name the same host. Empty for anything that
// is not an http or https address with a host, or holds a control character: the browser refuses
// those without a request.
std::string TargetHost(std::string_view address);

}  // namespace tav
