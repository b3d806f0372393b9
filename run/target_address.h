#pragma once

#include <string>
#include <string_view>

namespace tav {

// The address that a web.txt line makes for a site, the site as typed (without a scheme, for example
// example.org/blog). The placeholders read the site as CheckedSite gives it: a site written with
// "http://" or "https://" in front or with blanks around it stands in them without those.
//
// A line that holds none of the six placeholders below gives the line followed directly by the site,
// byte for byte. A line that holds one or more has each of them replaced, wherever and as often as
// it stands:
//   {{NOPROTOCOL_URL}}  the site as typed
//   {{DOMAIN}}          its host: the site up to its first '/', '?' or '#', without a port
//                       (":8080"; an IPv6 address keeps its brackets)
//   {{URL}}             "http://" followed by the site ("https://" when the site was written so)
//   {{ENCODE_...}}      the same three, percent-encoded as a query value: every byte of their UTF-8
//                       text but RFC 3986's unreserved characters (letters, digits, '-', '.', '_', '~')
//                       becomes %XX in upper-case hexadecimal
// Any other text between double braces stays as it is, and a placeholder inside the site is not
// replaced again.
std::string TargetAddress(std::string_view line, std::string_view site);

}  // namespace tav
