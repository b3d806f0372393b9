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
                    HostCase{"Ipv6Compressed", "http://[0:0::1]/", "[::1]"},
                    HostCase{"Ipv6LongestZeroRunInLowerCase", "http://[1:0:0:2:0:0:0:ABCD]/",
                             "[1:0:0:2::abcd]"},
                    HostCase{"Ipv6EmbeddedIpv4InHex", "http://[::127.0.0.1]/", "[::7f00:1]"},
                    HostCase{"Ipv6BrokenKept", "http://[1::2::3]/", "[1::2::3]"},
                    HostCase{"SiteInTheQueryIsNotTheHost", "http://a.test/?u=http://example.org/", "a.test"},
                    HostCase{"OtherScheme", "ftp://a.test/", ""}, HostCase{"NoScheme", "a.test/x", ""},
                    HostCase{"Javascript", "javascript:alert(1)", ""}, HostCase{"Empty", "", ""},
                    HostCase{"ControlCharacter", "http://a.test/\tx", ""},
                    HostCase{"NoHost", "http:///x", ""}, HostCase{"OnlyUserInformation", "http://u@/x", ""}));

// Spellings of one host that the browser engine resolves alike: each must give the key of its
// plain spelling, or the run would ask one server several times at once.
INSTANTIATE_TEST_SUITE_P(
    SpellingsOfOneHost, NamesHost,
    testing::Values(HostCase{"DottedDecimal", "http://127.0.0.91:8981/x", "127.0.0.91"},
                    HostCase{"BlanksAroundTheLine", "  http://127.0.0.91:8981/x?u= ", "127.0.0.91"},
                    HostCase{"ThreeParts", "http://127.0.91:8981/x", "127.0.0.91"},
                    HostCase{"TwoParts", "http://127.91/x", "127.0.0.91"},
                    HostCase{"OneNumber", "http://2130706523:8981/x", "127.0.0.91"},
                    HostCase{"HexPart", "http://0x7f.0.0.91:8981/x", "127.0.0.91"},
                    HostCase{"HexLastPart", "http://127.0.0.0x5b:8981/x", "127.0.0.91"},
                    HostCase{"UpperCaseHex", "http://0X7F.0.0.0X5B/", "127.0.0.91"},
                    HostCase{"WholeAddressInHex", "http://0x7f00005b/", "127.0.0.91"},
                    HostCase{"OctalParts", "http://0177.0.0.0133/", "127.0.0.91"},
                    HostCase{"FinalEmptyLabel", "http://127.0.0.91./x", "127.0.0.91"},
                    HostCase{"PercentEscapedNumber", "http://127.0.0.%39%31/", "127.0.0.91"},
                    HostCase{"FullWidthDigits", "http://１２７.０.０.９１:8981/x", "127.0.0.91"},
                    HostCase{"FullWidthDigitsAndDots", "http://１２７．０。０｡９１/", "127.0.0.91"},
                    HostCase{"HexAloneIsZero", "http://0x/", "0.0.0.0"},
                    HostCase{"Unicode", "http://пример.рф/x", "xn--e1afmkfd.xn--p1ai"},
                    HostCase{"UnicodeUpperCase", "http://ПРИМЕР.РФ/x", "xn--e1afmkfd.xn--p1ai"},
                    HostCase{"Punycode", "http://xn--e1afmkfd.xn--p1ai/x", "xn--e1afmkfd.xn--p1ai"},
                    HostCase{"PunycodeUpperCase", "http://XN--E1AFMKFD.XN--P1AI/x", "xn--e1afmkfd.xn--p1ai"},
                    HostCase{"PercentEscapedUnicode",
                             "http://%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84/",
                             "xn--e1afmkfd.xn--p1ai"},
                    HostCase{"IdeographicFullStop", "http://пример。рф/", "xn--e1afmkfd.xn--p1ai"},
                    HostCase{"FullWidthFullStop", "http://пример．рф/", "xn--e1afmkfd.xn--p1ai"},
                    HostCase{"UnicodeFinalFullStop", "http://пример.рф。/", "xn--e1afmkfd.xn--p1ai"},
                    HostCase{"FullWidthLetters", "http://ｅｘａｍｐｌｅ．ｔｅｓｔ/", "example.test"},
                    HostCase{"Ipv4MappedIpv6", "http://[::ffff:127.0.0.91]:8981/x", "127.0.0.91"},
                    HostCase{"Ipv4MappedIpv6InHex", "http://[0:0:0:0:0:FFFF:7f00:5b]/", "127.0.0.91"},
                    HostCase{"SharpSKept", "http://faß.de/", "xn--fa-hia.de"},
                    HostCase{"FinalSigmaKept", "http://ς.test/", "xn--3xa.test"}));

// Hosts that are different servers, or that only look like an address: each keeps a key of its own.
INSTANTIATE_TEST_SUITE_P(
    DistinctHosts, NamesHost,
    testing::Values(HostCase{"NeighbourAddress", "http://127.0.0.92:8981/x", "127.0.0.92"},
                    HostCase{"NameThatLooksNumeric", "http://1.2.3.4.example/", "1.2.3.4.example"},
                    HostCase{"NumberInsideAName", "http://0x7f.example/", "0x7f.example"},
                    HostCase{"SharpSIsNotDoubleS", "http://fass.de/", "fass.de"},
                    HostCase{"BadHexDigitIsRefusedAndKept", "http://127.0.0.0x5g/", "127.0.0.0x5g"},
                    HostCase{"BadOctalDigitIsRefusedAndKept", "http://127.0.0.09/", "127.0.0.09"},
                    HostCase{"PartTooLargeIsRefusedAndKept", "http://127.256.0.1/", "127.256.0.1"},
                    HostCase{"LastPartTooLargeIsRefusedAndKept", "http://127.0.0.256/", "127.0.0.256"},
                    HostCase{"NumberTooLargeIsRefusedAndKept", "http://4294967296/", "4294967296"},
                    HostCase{"FiveNumbersAreRefusedAndKept", "http://1.2.3.4.5/", "1.2.3.4.5"},
                    HostCase{"NameEndingInANumberIsRefusedAndKept", "http://example.0x/", "example.0x"},
                    HostCase{"UnmappableIsRefusedAndKept", "http://a\xe2\x80\x8d.test/",
                             "a\xe2\x80\x8d.test"}));

}  // namespace
}  // namespace tav
