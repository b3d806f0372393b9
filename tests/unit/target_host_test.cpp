#include "run/target_host.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tav {
namespace {

// A target address and the host its request goes to.
struct HostCase {
  std::string name;
  std::string address;
  std::string host;
};

void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }

class NamesHost : public testing::TestWithParam<HostCase> {};

TEST_P(NamesHost, OfTarget) { EXPECT_EQ(TargetHost(GetParam().address), GetParam().host); }

INSTANTIATE_TEST_SUITE_P(
    Addresses, NamesHost,
    testing::Values(HostCase{"Path", "http://a.test/site/example.org", "a.test"},
                    HostCase{"Query", "https://a.test?q=example.org", "a.test"},
                    HostCase{"Fragment", "http://a.test#example.org", "a.test"},
                    HostCase{"Bare", "http://a.test", "a.test"},
                    HostCase{"BackslashEndsTheHostAsTheEngineReadsIt", "http://a.test\\b.test/", "a.test"},
                    HostCase{"CaseOfSchemeAndHost", "HTTPS://WWW.A.Test/X", "www.a.test"},
                    HostCase{"PortIsTheSameHost", "http://127.0.0.2:8080/x", "127.0.0.2"},
                    HostCase{"UserInformation", "http://user:pass@a.test:81/x", "a.test"},
                    HostCase{"LastAtSignEndsUserInformation", "http://u@x.test@a.test/", "a.test"},
                    HostCase{"PercentEscapesDecoded", "http://%61.TEST/x", "a.test"},
                    HostCase{"BrokenEscapeKept", "http://a%2.test/", "a%2.test"},
                    HostCase{"FinalDot", "http://a.test./x", "a.test"},
                    HostCase{"Ipv6KeepsBrackets", "http://[::1]:8080/x", "[::1]"},
                    HostCase{"SiteInTheQueryIsNotTheHost", "http://a.test/?u=http://example.org/", "a.test"},
                    HostCase{"OtherScheme", "ftp://a.test/", ""}, HostCase{"NoScheme", "a.test/x", ""},
                    HostCase{"Javascript", "javascript:alert(1)", ""}, HostCase{"Empty", "", ""},
                    HostCase{"ControlCharacter", "http://a.test/\tx", ""},
                    HostCase{"NoHost", "http:///x", ""}, HostCase{"OnlyUserInformation", "http://u@/x", ""}));

}  // namespace
}  // namespace tav
