#include "run/target_address.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tav {
namespace {

using namespace std::string_literals;

// A web.txt line, a site as typed, and the address they must make.
struct TargetCase {
  std::string name;
  std::string line;
  std::string site;
  std::string target;
};

void PrintTo(const TargetCase& c, std::ostream* out) { *out << c.name; }

class MakesTarget : public testing::TestWithParam<TargetCase> {};

TEST_P(MakesTarget, FromLineAndSite) {
  EXPECT_EQ(TargetAddress(GetParam().line, GetParam().site), GetParam().target);
}

constexpr char kCyrillicDomainEncoded[] = "%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84";

INSTANTIATE_TEST_SUITE_P(
    Lines, MakesTarget,
    testing::Values(
        TargetCase{"NoPlaceholderIsPrefix", "http://a.test/?q=", "example.org/blog",
                   "http://a.test/?q=example.org/blog"},
        TargetCase{"NoPlaceholderKeepsEveryByte", "http://a.test/ ?q=%7B\r\0"s, "example.org",
                   "http://a.test/ ?q=%7B\r\0example.org"s},
        TargetCase{"EmptyLineGivesTheSite", "", "example.org", "example.org"},
        TargetCase{"Domain", "http://a.test/{{DOMAIN}}", "example.org/blog", "http://a.test/example.org"},
        TargetCase{"Url", "http://a.test/?u={{URL}}", "example.org/blog",
                   "http://a.test/?u=http://example.org/blog"},
        TargetCase{"NoProtocolUrl", "http://a.test/{{NOPROTOCOL_URL}}/info", "example.org/blog",
                   "http://a.test/example.org/blog/info"},
        TargetCase{"EncodeDomain", "http://a.test/?d={{ENCODE_DOMAIN}}", "example.org/blog",
                   "http://a.test/?d=example.org"},
        TargetCase{"EncodeUrl", "http://a.test/?u={{ENCODE_URL}}", "example.org/blog",
                   "http://a.test/?u=http%3A%2F%2Fexample.org%2Fblog"},
        TargetCase{"EncodeNoProtocolUrl", "http://a.test/?u={{ENCODE_NOPROTOCOL_URL}}", "example.org/blog",
                   "http://a.test/?u=example.org%2Fblog"},
        TargetCase{"SeveralAndRepeated", "http://{{DOMAIN}}.a.test/?u={{ENCODE_URL}}&d={{DOMAIN}}&s={{URL}}",
                   "example.org/blog",
                   "http://example.org.a.test/?u=http%3A%2F%2Fexample.org%2Fblog&d=example.org"
                   "&s=http://example.org/blog"},
        TargetCase{"PlaceholderAtBothEnds", "{{DOMAIN}}/x/{{DOMAIN}}", "example.org",
                   "example.org/x/example.org"},
        TargetCase{"UnknownAloneIsPrefix", "http://a.test/{{SITE}}/", "example.org",
                   "http://a.test/{{SITE}}/example.org"},
        TargetCase{"LowerCaseIsUnknown", "http://a.test/{{domain}}?q=", "example.org",
                   "http://a.test/{{domain}}?q=example.org"},
        TargetCase{"UnclosedIsUnknown", "http://a.test/{{DOMAIN}?q=", "example.org",
                   "http://a.test/{{DOMAIN}?q=example.org"},
        TargetCase{"UnknownBesideKnownStays", "http://a.test/{{SITE}}?d={{DOMAIN}}&{{", "example.org",
                   "http://a.test/{{SITE}}?d=example.org&{{"},
        TargetCase{"ExtraBraceStays", "http://a.test/{{{DOMAIN}}}", "example.org",
                   "http://a.test/{example.org}"},
        TargetCase{"SiteWithPathAndQuery", "http://a.test/{{DOMAIN}}?u={{ENCODE_NOPROTOCOL_URL}}",
                   "example.org/shop?id=7&lang=ru",
                   "http://a.test/example.org?u=example.org%2Fshop%3Fid%3D7%26lang%3Dru"},
        TargetCase{"SiteWithQueryOnly", "http://a.test/{{DOMAIN}}", "example.org?ref=1",
                   "http://a.test/example.org"},
        TargetCase{"SiteWithFragmentOnly", "http://a.test/{{DOMAIN}}", "example.org#top",
                   "http://a.test/example.org"},
        TargetCase{"SiteWithPortLeavesItOutOfDomain", "http://a.test/{{DOMAIN}}?u={{NOPROTOCOL_URL}}",
                   "example.org:8080/x", "http://a.test/example.org?u=example.org:8080/x"},
        TargetCase{"SiteWithPortOnly", "http://a.test/?d={{ENCODE_DOMAIN}}", "example.org:8080",
                   "http://a.test/?d=example.org"},
        TargetCase{"Ipv6SiteWithPort", "http://a.test/{{DOMAIN}}", "[2001:db8::1]:8080/x",
                   "http://a.test/[2001:db8::1]"},
        TargetCase{"SiteWithEmptyPort", "http://a.test/{{DOMAIN}}", "example.org:/x",
                   "http://a.test/example.org"},
        // A site written with its scheme or blanks stands in the placeholders as the site itself; a
        // line without placeholders is still followed by the site as written.
        TargetCase{"SiteWithSchemeInPlaceholders",
                   "http://a.test/?d={{DOMAIN}}&u={{URL}}&n={{ENCODE_NOPROTOCOL_URL}}",
                   "http://f.test:8080/x",
                   "http://a.test/?d=f.test&u=http://f.test:8080/x&n=f.test%3A8080%2Fx"},
        TargetCase{"SiteWithSecureSchemeKeepsItInUrl", "http://a.test/?d={{DOMAIN}}&u={{ENCODE_URL}}",
                   "HTTPS://F.test", "http://a.test/?d=F.test&u=https%3A%2F%2FF.test"},
        TargetCase{"SiteWithBlanksInPlaceholders", "http://a.test/?d={{ENCODE_DOMAIN}}", " f.test ",
                   "http://a.test/?d=f.test"},
        TargetCase{"SiteWithSchemeAfterAPrefix", "http://a.test/?q=", "http://f.test",
                   "http://a.test/?q=http://f.test"},
        TargetCase{"EncodeKeepsUnreservedOnly", "?q={{ENCODE_NOPROTOCOL_URL}}", "a-b.c_d~e/f g+h%i",
                   "?q=a-b.c_d~e%2Ff%20g%2Bh%25i"},
        TargetCase{"CyrillicSite",
                   "http://a.test/{{DOMAIN}}?d={{ENCODE_DOMAIN}}&u={{ENCODE_URL}}&n={{NOPROTOCOL_URL}}",
                   "пример.рф/блог",
                   "http://a.test/пример.рф?d="s + kCyrillicDomainEncoded + "&u=http%3A%2F%2F" +
                       kCyrillicDomainEncoded + "%2F%D0%B1%D0%BB%D0%BE%D0%B3&n=пример.рф/блог"},
        TargetCase{"CyrillicSiteWithoutPlaceholder", "http://a.test/?q=", "пример.рф",
                   "http://a.test/?q=пример.рф"},
        TargetCase{"PlaceholderInSiteNotReplacedAgain", "http://a.test/{{NOPROTOCOL_URL}}", "x.test/{{URL}}",
                   "http://a.test/x.test/{{URL}}"},
        TargetCase{"EmptySite", "http://a.test/{{DOMAIN}}/{{ENCODE_URL}}", "",
                   "http://a.test//http%3A%2F%2F"}),
    [](const testing::TestParamInfo<TargetCase>& row) { return row.param.name; });

}  // namespace
}  // namespace tav
