#pragma once

#include <libsoup/soup.h>

namespace tav::testing {

// A 200 text/html page of paragraphs streamed at 50 MB a second (as a fast server over the network
// could; at loopback speed see docs/machine.md), far longer than any
// page: with `announce_length` its Content-Length says all of it (2 GB), else it comes chunked with
// no length. It stops when the client goes, or after 3 GB (so that a client without a bound on what
// it keeps gets a page that ends, on a machine that has the memory).
void ServeEndlessPage(SoupServerMessage* msg, bool announce_length);

}  // namespace tav::testing
