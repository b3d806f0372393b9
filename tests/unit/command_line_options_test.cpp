#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "options/option_check.h"
#include "options/proxy_address.h"
#include "options/proxy_file.h"

namespace tav {
namespace {

template <typename Row>
std::string RowName(const testing::TestParamInfo<Row>& row) {
  return row.param.name;
}

// Options as the parser would fill them, and the usage error they must give ("" for none).
struct UsageCase {
  std::string name;
  std::function<void(GivenOptions&)> fill;
  std::string error;
};

void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class ValidatesOptions : public testing::TestWithParam<UsageCase> {};

// The usage error of `given`, or "" for none.
std::string UsageErrorOf(const GivenOptions& given) {
  const auto checked = CheckOptions(given);
  const auto* error = std::get_if<std::string>(&checked);
  return error != nullptr ? *error : "";
}

// The options `given` checked, which must hold no usage error.
CommandLineOptions Checked(const GivenOptions& given) {
  return std::get<CommandLineOptions>(CheckOptions(given));
}

TEST_P(ValidatesOptions, GivingTheUsageError) {
  GivenOptions options;
  GetParam().fill(options);
  EXPECT_EQ(UsageErrorOf(options), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Combinations, ValidatesOptions,
    testing::Values(
        UsageCase{"NoOptions", [](GivenOptions&) {}, ""},
        UsageCase{"EveryOptionOfASingleSiteRun",
                  [](GivenOptions& o) {
                    o.report = "run.csv";
                    o.resume = true;
                    o.site = "example.org";
                    o.extra_slow = o.start = o.exit_when_done = true;
                    o.page_timeout = "120";
                    o.proxies = {"socks5://u:p@127.0.0.1:1080"};
                  },
                  ""},
        UsageCase{"MultiSiteStart", [](GivenOptions& o) { o.multi_site = o.start = true; }, ""},
        UsageCase{"SiteWithoutStart", [](GivenOptions& o) { o.site = "example.org"; }, ""},
        UsageCase{"ResumeAlone", [](GivenOptions& o) { o.resume = true; }, "--resume needs --report FILE"},
        UsageCase{"RecheckAlone", [](GivenOptions& o) { o.recheck = true; }, "--recheck needs --report FILE"},
        UsageCase{"RecheckResumed",
                  [](GivenOptions& o) {
                    o.report = "run.csv";
                    o.recheck = o.resume = true;
                  },
                  ""},
        UsageCase{"EmptyReport", [](GivenOptions& o) { o.report = ""; }, "--report needs a file name"},
        UsageCase{"SiteWithMultiSite",
                  [](GivenOptions& o) {
                    o.site = "example.org";
                    o.multi_site = true;
                  },
                  "--site and --multi-site cannot be used together"},
        UsageCase{"SiteWithItsScheme", [](GivenOptions& o) { o.site = "http://example.org"; },
                  "--site \"http://example.org\": a site is written without \"http://\", for example --site "
                  "example.org"},
        UsageCase{"SiteWithAnotherScheme", [](GivenOptions& o) { o.site = "HTTPS://example.org/blog"; },
                  "--site \"HTTPS://example.org/blog\": a site is written without \"HTTPS://\", for example "
                  "--site example.org/blog"},
        UsageCase{"SiteWithOneSlashOfTheScheme", [](GivenOptions& o) { o.site = "http:/example.org"; },
                  "--site \"http:/example.org\": a site is written without \"http:/\", for example --site "
                  "example.org"},
        UsageCase{"SiteWithNoSlashOfTheScheme", [](GivenOptions& o) { o.site = "Https:example.org/blog"; },
                  "--site \"Https:example.org/blog\": a site is written without \"Https:\", for example "
                  "--site example.org/blog"},
        UsageCase{
            "SiteWithBackslashesForTheSlashes", [](GivenOptions& o) { o.site = "http:\\\\x.test"; },
            "--site \"http:\\\\x.test\": a site is written without \"http:\\\\\", for example --site x.test"},
        UsageCase{"SiteWithAPort", [](GivenOptions& o) { o.site = "example.org:8080/blog"; }, ""},
        UsageCase{"SiteNamedHttpWithAPort", [](GivenOptions& o) { o.site = "http:8080/blog"; }, ""},
        UsageCase{"SiteWithAPathNamingAnAddress",
                  [](GivenOptions& o) { o.site = "example.org/go?to=http://x.test"; }, ""},
        UsageCase{"StartAlone", [](GivenOptions& o) { o.start = true; },
                  "--start needs --site SITE or --multi-site"},
        UsageCase{"StartWithExitOnly", [](GivenOptions& o) { o.start = o.exit_when_done = true; },
                  "--start needs --site SITE or --multi-site"},
        UsageCase{"PageTimeoutLowest", [](GivenOptions& o) { o.page_timeout = "1"; }, ""},
        UsageCase{"PageTimeoutHighest", [](GivenOptions& o) { o.page_timeout = "86400"; }, ""},
        UsageCase{"PageTimeoutZero", [](GivenOptions& o) { o.page_timeout = "0"; },
                  "--page-timeout \"0\" is not a whole number of seconds from 1 to 86400"},
        UsageCase{"PageTimeoutAboveRange", [](GivenOptions& o) { o.page_timeout = "86401"; },
                  "--page-timeout \"86401\" is not a whole number of seconds from 1 to 86400"},
        UsageCase{"PageTimeoutNegative", [](GivenOptions& o) { o.page_timeout = "-5"; },
                  "--page-timeout \"-5\" is not a whole number of seconds from 1 to 86400"},
        UsageCase{"PageTimeoutFraction", [](GivenOptions& o) { o.page_timeout = "1.5"; },
                  "--page-timeout \"1.5\" is not a whole number of seconds from 1 to 86400"},
        UsageCase{"PageTimeoutWord", [](GivenOptions& o) { o.page_timeout = "ten"; },
                  "--page-timeout \"ten\" is not a whole number of seconds from 1 to 86400"},
        UsageCase{"PageTimeoutEmpty", [](GivenOptions& o) { o.page_timeout = ""; },
                  "--page-timeout \"\" is not a whole number of seconds from 1 to 86400"},
        UsageCase{"PageTimeoutBlankAfter", [](GivenOptions& o) { o.page_timeout = "30 "; },
                  "--page-timeout \"30 \" is not a whole number of seconds from 1 to 86400"},
        UsageCase{"PageTimeoutPlusSign", [](GivenOptions& o) { o.page_timeout = "+30"; },
                  "--page-timeout \"+30\" is not a whole number of seconds from 1 to 86400"},
        UsageCase{"PageTimeoutTooBigForANumber",
                  [](GivenOptions& o) { o.page_timeout = "99999999999999999999"; },
                  "--page-timeout \"99999999999999999999\" is not a whole number of seconds from 1 to 86400"},
        UsageCase{"ParallelLowest", [](GivenOptions& o) { o.parallel = "1"; }, ""},
        UsageCase{"ParallelHighest", [](GivenOptions& o) { o.parallel = "32"; }, ""},
        UsageCase{"ParallelZero", [](GivenOptions& o) { o.parallel = "0"; },
                  "--parallel \"0\" is not a whole number of pages from 1 to 32"},
        UsageCase{"ParallelAboveRange", [](GivenOptions& o) { o.parallel = "33"; },
                  "--parallel \"33\" is not a whole number of pages from 1 to 32"},
        UsageCase{"ParallelNegative", [](GivenOptions& o) { o.parallel = "-1"; },
                  "--parallel \"-1\" is not a whole number of pages from 1 to 32"},
        UsageCase{"ParallelWord", [](GivenOptions& o) { o.parallel = "abc"; },
                  "--parallel \"abc\" is not a whole number of pages from 1 to 32"},
        UsageCase{"ParallelEmpty", [](GivenOptions& o) { o.parallel = ""; },
                  "--parallel \"\" is not a whole number of pages from 1 to 32"},
        UsageCase{"MalformedProxyMasksItsPassword",
                  [](GivenOptions& o) { o.proxies = {"ftp://user:secret@proxy.test"}; },
                  "--proxy \"ftp://user:***@proxy.test\" is not a proxy address: its scheme is none of http, "
                  "https, socks5, socks4, socks4a and socks"}),
    RowName<UsageCase>);

TEST(PageTimeoutSeconds, IsTheNumberOrTheDefault) {
  GivenOptions options;
  EXPECT_EQ(Checked(options).PageTimeoutSeconds(), 60);
  options.page_timeout = "007";
  EXPECT_EQ(Checked(options).PageTimeoutSeconds(), 7);
  options.page_timeout = "86400";
  EXPECT_EQ(Checked(options).PageTimeoutSeconds(), 86400);
}

TEST(Slots, IsTheNumberOrOne) {
  GivenOptions options;
  EXPECT_EQ(Checked(options).Slots(), 1);
  options.parallel = "04";
  EXPECT_EQ(Checked(options).Slots(), 4);
  options.parallel = "32";
  EXPECT_EQ(Checked(options).Slots(), 32);
}

// A proxy address and what it must be read as.
struct ProxyCase {
  std::string name;
  std::string text;
  ProxyAddress proxy;
  std::string without_credentials;
};

void PrintTo(const ProxyCase& c, std::ostream* out) { *out << c.name; }

class ReadsProxy : public testing::TestWithParam<ProxyCase> {};

TEST_P(ReadsProxy, IntoItsParts) {
  const auto parsed = ParseProxyAddress(GetParam().text);
  ASSERT_TRUE(std::holds_alternative<ProxyAddress>(parsed)) << std::get<std::string>(parsed);
  const ProxyAddress& proxy = std::get<ProxyAddress>(parsed);
  const ProxyAddress& expected = GetParam().proxy;
  EXPECT_EQ(proxy.scheme, expected.scheme);
  EXPECT_EQ(proxy.host, expected.host);
  EXPECT_EQ(proxy.port, expected.port);
  EXPECT_EQ(proxy.user, expected.user);
  EXPECT_EQ(proxy.password, expected.password);
  EXPECT_EQ(proxy.has_credentials, expected.has_credentials);
  EXPECT_EQ(proxy.WithoutCredentials(), GetParam().without_credentials);
}

INSTANTIATE_TEST_SUITE_P(Good, ReadsProxy,
                         testing::Values(ProxyCase{"HttpWithPort",
                                                   "http://proxy.test:3128",
                                                   {"http", "proxy.test", 3128, "", "", false},
                                                   "http://proxy.test:3128"},
                                         ProxyCase{"Https",
                                                   "https://proxy.test:8443",
                                                   {"https", "proxy.test", 8443, "", "", false},
                                                   "https://proxy.test:8443"},
                                         ProxyCase{"Socks5WithCredentials",
                                                   "socks5://user:pa55@127.0.0.1:1080",
                                                   {"socks5", "127.0.0.1", 1080, "user", "pa55", true},
                                                   "socks5://127.0.0.1:1080"},
                                         ProxyCase{"Socks4",
                                                   "socks4://gw.test:1080",
                                                   {"socks4", "gw.test", 1080, "", "", false},
                                                   "socks4://gw.test:1080"},
                                         ProxyCase{"SocksAnyVersion",
                                                   "socks://gw.test:1080",
                                                   {"socks", "gw.test", 1080, "", "", false},
                                                   "socks://gw.test:1080"},
                                         ProxyCase{"SchemeInCapitals",
                                                   "HTTP://Proxy.Test:80/",
                                                   {"http", "Proxy.Test", 80, "", "", false},
                                                   "http://Proxy.Test:80"},
                                         ProxyCase{"TrailingSlash",
                                                   "http://proxy.test:8080/",
                                                   {"http", "proxy.test", 8080, "", "", false},
                                                   "http://proxy.test:8080"},
                                         ProxyCase{"UserWithoutPassword",
                                                   "http://user@proxy.test:3128",
                                                   {"http", "proxy.test", 3128, "user", "", true},
                                                   "http://proxy.test:3128"},
                                         ProxyCase{"PercentEncodedPassword",
                                                   "http://me:p%40ss%3Aw%2Frd%25@proxy.test:8080",
                                                   {"http", "proxy.test", 8080, "me", "p@ss:w/rd%", true},
                                                   "http://proxy.test:8080"},
                                         ProxyCase{"SubDelimsInPassword",
                                                   "http://me:a!$&'()*+,;=b@proxy.test:3128",
                                                   {"http", "proxy.test", 3128, "me", "a!$&'()*+,;=b", true},
                                                   "http://proxy.test:3128"},
                                         ProxyCase{"Ipv6",
                                                   "http://[::1]:8080",
                                                   {"http", "[::1]", 8080, "", "", false},
                                                   "http://[::1]:8080"},
                                         ProxyCase{"HighestPort",
                                                   "http://proxy.test:65535",
                                                   {"http", "proxy.test", 65535, "", "", false},
                                                   "http://proxy.test:65535"}),
                         RowName<ProxyCase>);

// A proxy address that must be refused, and why.
struct BadProxyCase {
  std::string name;
  std::string text;
  std::string why;
};

void PrintTo(const BadProxyCase& c, std::ostream* out) { *out << c.name; }

class RefusesProxy : public testing::TestWithParam<BadProxyCase> {};

TEST_P(RefusesProxy, SayingWhy) {
  const auto parsed = ParseProxyAddress(GetParam().text);
  ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
  EXPECT_EQ(std::get<std::string>(parsed), GetParam().why);
  EXPECT_EQ(std::get<std::string>(parsed).find("secret"), std::string::npos);
}

constexpr char kNoScheme[] = "it has no scheme (such as http://)";
constexpr char kBadScheme[] = "its scheme is none of http, https, socks5, socks4, socks4a and socks";
constexpr char kMore[] = "it holds more than a host and a port";
constexpr char kBadPort[] = "its port is not a number from 1 to 65535";
constexpr char kNoPort[] = "it has no port (such as :3128 after the host)";
constexpr char kNoHost[] = "it has no host";
constexpr char kBadHost[] = "its host is not a host name or address";
constexpr char kEncode[] = "its user or password holds a character that must be percent-encoded";

INSTANTIATE_TEST_SUITE_P(
    Bad, RefusesProxy,
    testing::Values(BadProxyCase{"Empty", "", kNoScheme},
                    BadProxyCase{"HostOnly", "proxy.test:3128", kNoScheme},
                    BadProxyCase{"CredentialsWithoutScheme", "user:secret@proxy.test", kNoScheme},
                    BadProxyCase{"Ftp", "ftp://proxy.test", kBadScheme},
                    BadProxyCase{"EmptyScheme", "://proxy.test", kBadScheme},
                    BadProxyCase{"Path", "http://proxy.test/path", kMore},
                    BadProxyCase{"Query", "http://proxy.test?x=1", kMore},
                    BadProxyCase{"Fragment", "http://proxy.test:80#x", kMore},
                    BadProxyCase{"TwoSlashes", "http://proxy.test//", kMore},
                    BadProxyCase{"RawSlashInPassword", "http://u:se/cret@proxy.test", kMore},
                    BadProxyCase{"PortZero", "http://proxy.test:0", kBadPort},
                    BadProxyCase{"PortTooHigh", "http://proxy.test:65536", kBadPort},
                    BadProxyCase{"PortEmpty", "http://proxy.test:", kBadPort},
                    BadProxyCase{"PortWord", "http://proxy.test:http", kBadPort},
                    BadProxyCase{"PortSigned", "http://proxy.test:+80", kBadPort},
                    BadProxyCase{"NoPort", "http://u:secret@127.0.0.1", kNoPort},
                    BadProxyCase{"NoPortHttps", "https://proxy.test/", kNoPort},
                    BadProxyCase{"NoPortSocks5", "socks5://u:secret@127.0.0.1", kNoPort},
                    BadProxyCase{"NoPortIpv6", "socks5://u:secret@[2001:db8::7]", kNoPort},
                    BadProxyCase{"NoHost", "http://", kNoHost},
                    BadProxyCase{"PortWithoutHost", "http://:80", kNoHost},
                    BadProxyCase{"CredentialsWithoutHost", "http://u:secret@", kNoHost},
                    BadProxyCase{"BlankInHost", "http://proxy test", kBadHost},
                    BadProxyCase{"UnclosedIpv6", "http://[::1:80", kBadHost},
                    BadProxyCase{"BracketsWithoutIpv6", "http://[proxy.test]", kBadHost},
                    BadProxyCase{"RawAtInPassword", "http://u:se@cret@proxy.test", kEncode},
                    BadProxyCase{"BadPercent", "http://u:secret%4@proxy.test", kEncode},
                    BadProxyCase{"BlankInPassword", "http://u:sec ret@proxy.test", kEncode},
                    BadProxyCase{"EmptyUser", "http://:secret@proxy.test", "its user name is empty"}),
    RowName<BadProxyCase>);

// A text given as a proxy, the password in it (what the process list must never show) and what a
// message may show of it.
struct MaskCase {
  std::string name;
  std::string text;
  std::optional<std::string> password;
  std::string masked;
};

void PrintTo(const MaskCase& c, std::ostream* out) { *out << c.name; }

class MasksProxy : public testing::TestWithParam<MaskCase> {};

TEST_P(MasksProxy, FindingThePasswordBeforeTheHost) {
  const std::optional<std::string_view> found = FindProxyPassword(GetParam().text);
  EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, GetParam().password);
}

TEST_P(MasksProxy, HidingThePassword) { EXPECT_EQ(MaskedProxyAddress(GetParam().text), GetParam().masked); }

INSTANTIATE_TEST_SUITE_P(
    Texts, MasksProxy,
    testing::Values(
        MaskCase{"NoCredentials", "http://proxy.test:3128", std::nullopt, "http://proxy.test:3128"},
        MaskCase{"UserOnly", "http://user@proxy.test:3128", std::nullopt, "http://user@proxy.test:3128"},
        MaskCase{"Password", "socks5://user:secret@proxy.test:1080", "secret",
                 "socks5://user:***@proxy.test:1080"},
        MaskCase{"EmptyPassword", "http://user:@proxy.test", "", "http://user:***@proxy.test"},
        MaskCase{"EmptyUser", "http://:secret@proxy.test", "secret", "http://:***@proxy.test"},
        MaskCase{"RawAtInPassword", "http://u:se@cret@proxy.test", "se@cret", "http://u:***@proxy.test"},
        MaskCase{"RawAtsAndColonInPassword", "http://u:a@b:c@d@proxy.test:80/", "a@b:c@d",
                 "http://u:***@proxy.test:80/"},
        MaskCase{"RawSlashInPassword", "http://u:se/cret@proxy.test/", "se/cret", "http://u:***@proxy.test/"},
        MaskCase{"AtInPath", "http://u:secret@proxy.test/x@y", "secret", "http://u:***@proxy.test/x@y"},
        MaskCase{"ColonAndAtInPathOnly", "http://proxy.test/a:b@c", std::nullopt, "http://proxy.test/a:b@c"},
        MaskCase{"WithoutScheme", "user:secret@proxy.test", "secret", "user:***@proxy.test"},
        MaskCase{"Ipv6WithPassword", "http://u:secret@[::1]:8080", "secret", "http://u:***@[::1]:8080"},
        MaskCase{"Ipv6WithoutCredentials", "http://[::1]:8080", std::nullopt, "http://[::1]:8080"}),
    RowName<MaskCase>);

// A file given to --proxy-file: its bytes and mode, and the address it gives or why it is refused.
struct ProxyFileCase {
  std::string name;
  std::optional<std::string> bytes;  // none: no file at all
  mode_t mode;
  std::string address;
  std::string why;                            // the start of the reason
  std::optional<uid_t> owner = std::nullopt;  // none: the user running the test
};

void PrintTo(const ProxyFileCase& c, std::ostream* out) { *out << c.name; }

class ReadsProxyFile : public testing::TestWithParam<ProxyFileCase> {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::path(testing::TempDir()) / "proxy_file_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::filesystem::path folder_;
};

TEST_P(ReadsProxyFile, OnlyWhenItIsTheUsersAlone) {
  const ProxyFileCase& row = GetParam();
  const std::filesystem::path file = folder_ / "proxy.txt";
  if (row.bytes) {
    std::ofstream(file, std::ios::binary) << *row.bytes;
    ASSERT_EQ(chmod(file.c_str(), row.mode), 0);
  }
  if (row.owner) {
    // Only root may give a file away.
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    ASSERT_EQ(chown(file.c_str(), *row.owner, static_cast<gid_t>(-1)), 0);
  }
  const ProxyFileRead read = ReadProxyFile(file.string());
  EXPECT_EQ(read.address, row.address);
  EXPECT_EQ(read.why.substr(0, row.why.size()), row.why) << read.why;
  EXPECT_EQ(read.why.find("secret"), std::string::npos) << read.why;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadsProxyFile,
    testing::Values(
        ProxyFileCase{"OneLine", "http://u:secret@127.0.0.1:3128\n", 0600, "http://u:secret@127.0.0.1:3128",
                      ""},
        ProxyFileCase{"CrLf", "socks5://u:secret@127.0.0.1:1080\r\n", 0400,
                      "socks5://u:secret@127.0.0.1:1080", ""},
        ProxyFileCase{"NoLineEnd", "http://127.0.0.1:3128", 0600, "http://127.0.0.1:3128", ""},
        ProxyFileCase{
            "ReadableByOthers", "http://u:secret@127.0.0.1:3128\n", 0644, "",
            "others may read or change it (mode 0644); make it readable by you alone with chmod 600"},
        ProxyFileCase{"ReadableByTheGroup", "http://u:secret@127.0.0.1:3128\n", 0640, "",
                      "others may read or change it (mode 0640)"},
        ProxyFileCase{"WritableByOthers", "http://u:secret@127.0.0.1:3128\n", 0602, "",
                      "others may read or change it (mode 0602)"},
        // Its owner could send every request through a proxy of theirs; root owns the system anyway.
        ProxyFileCase{"OwnedByAnotherUser", "http://u:secret@127.0.0.1:3128\n", 0600, "",
                      "it belongs to another user (nobody), who may change where every request goes; use a "
                      "file of your own",
                      65534},
        ProxyFileCase{"Missing", std::nullopt, 0, "", "it cannot be opened (No such file or directory)"},
        ProxyFileCase{"Empty", "", 0600, "", "it holds no proxy address"},
        ProxyFileCase{"OnlyALineEnd", "\n", 0600, "", "it holds no proxy address"},
        ProxyFileCase{"TwoLines", "http://u:secret@127.0.0.1:3128\nhttp://127.0.0.1:3129\n", 0600, "",
                      "it holds more than one line (lines 1 and 2 hold text); keep the proxy address alone "
                      "on one line"},
        // What editors add and the user never sees: a BOM, blank lines, a lone CR, blanks at the ends.
        ProxyFileCase{"Utf8Bom", "\xEF\xBB\xBFhttp://u:secret@127.0.0.1:3128\n", 0600,
                      "http://u:secret@127.0.0.1:3128", ""},
        ProxyFileCase{"AnEmptyLineAfter", "http://u:secret@127.0.0.1:3128\n\n", 0600,
                      "http://u:secret@127.0.0.1:3128", ""},
        ProxyFileCase{"BlankLinesAroundWithCrLf", "\r\n \r\nhttp://u:secret@127.0.0.1:3128\r\n\r\n\t\r\n",
                      0600, "http://u:secret@127.0.0.1:3128", ""},
        ProxyFileCase{"LoneCrLineEnds", "http://u:secret@127.0.0.1:3128\r\r", 0600,
                      "http://u:secret@127.0.0.1:3128", ""},
        ProxyFileCase{"BlanksAroundTheAddress", " \thttp://u:secret@127.0.0.1:3128 \n", 0600,
                      "http://u:secret@127.0.0.1:3128", ""},
        ProxyFileCase{"BomAndBlankLinesOnly", "\xEF\xBB\xBF \n\n", 0600, "", "it holds no proxy address"},
        ProxyFileCase{"TwoLinesWithABlankOneBetween", "http://u:secret@127.0.0.1:3128\n\r\nsecret\n", 0600,
                      "", "it holds more than one line (lines 1 and 3 hold text)"},
        ProxyFileCase{"TwoLinesEndedByCr", "http://u:secret@127.0.0.1:3128\rsecret", 0600, "",
                      "it holds more than one line (lines 1 and 2 hold text)"},
        ProxyFileCase{"Utf16", std::string("\xFF\xFEh\0t\0t\0p\0:\0\n\0", 14), 0600, "",
                      "it is UTF-16 text; save it as UTF-8"}),
    RowName<ProxyFileCase>);

}  // namespace
}  // namespace tav
