#pragma once

#include <string>
#include <string_view>

namespace tav {

// The host that a request for `address` goes to, as the run keeps requests to one host apart: the
// host of an http or https address (the scheme in any case, blanks around the address dropped) without user
// information, port or a final dot, spelt as the browser engine resolves it, so that every spelling of one
// host gives one key. Percent escapes are decoded; a name with non-ASCII characters is mapped to ASCII as web
// addresses map it (case and full-width forms folded, the ideographic full stops read as dots,
// punycode); an ASCII name is in lower case; a host whose last label is a number (decimal, "0x" hex
// or leading-0 octal, one to four parts) is the IPv4 address in dotted decimal; an IPv6 literal is in
// its compressed lower-case form with its brackets, but an IPv4-mapped one (::ffff:a.b.c.d) is that
// IPv4 address. A host the engine refuses keeps its decoded lower-case spelling. Two addresses that
// differ only in their port name the same host. Empty for anything that is not an http or https address
// with a host, or holds a control character: the browser refuses those without a request.
std::string TargetHost(std::string_view address);

}  // namespace tav
