/*
 * Each row of the table here is a scripted list of browser engine events, run in order against a
 * fresh request tracker, and the test compares everything the tracker asked for with the phrases
 * the row expects. The small functions at the top build the steps, closures that call one tracker
 * method and return its answer, or an empty one where the method gives none. After each step the
 * answer is turned into words at once, because some phrases read the tracker's present state. The
 * order of steps is the substance of a row: the same event means something else before the
 * navigation is asked about, after the load starts, after the commit and while a check is running.
 * The phrases are compared as one list at the end, so a missing, extra or misplaced answer fails
 * the row.
 */
#include "tracking/request_tracker.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tav {
namespace {

// A row drives one tracker through the events the engine sends, and lists what the bridge is told to
// do in answer, in order; events that ask for nothing add nothing.
using Step = std::function<Next(RequestTracker&)>;

// The login rows depend on this address: a login asked by a.test on port 80, the default of http,
// counts as the page's own, and one on port 8080 does not. Another host here needs the same change
// in those rows.
constexpr char kPage[] = "http://a.test/page";
constexpr char kOther[] = "http://b.test/other";
// This differs from the plain page in its scheme alone, so the rows of dropped loads show what
// https changes: dropped after 10 s, the secure load fails as a TLS handshake timeout, while the
// plain one is asked again.
constexpr char kSecure[] = "https://a.test/page";
// A request that carries this site has its page checked once it has loaded, and its delivery is
// described in full. Requests asked without a site are delivered without a check.
constexpr char kSite[] = "example.org";

// Turns seconds into whole microseconds, so that rows can write times such as 0.2, which becomes
// 200000. The cast drops what is left below a microsecond.
Microseconds Seconds(double seconds) { return Microseconds(static_cast<long long>(seconds * 1e6)); }

// The step copies its strings, because the table keeps it and runs it after this function has
// returned; a capture by reference would dangle. The answer of Begin is passed on, since a new
// request can itself ask for something: it tells the bridge to leave a page that is still watched.
Step Ask(std::string address, std::string site = "") {
  return [=](RequestTracker& tracker) { return tracker.Begin({address, address, false, "", site}); };
}
// A page given as markup is loaded as about:blank, and the true flag is what sets it apart. An
// ordinary request that ends on about:blank fails as "port blocked", while this one must be
// delivered as loaded.
Step AskInline() {
  return [](RequestTracker& tracker) {
    return tracker.Begin({"about:blank", "about:blank", true, "<p>ours</p>", ""});
  };
}
// Comes before the request in the row that uses it. With a proxy set, a refused connection is
// reported as "proxy refused" instead of "connection refused". The empty answer adds no phrase.
Step Proxy() {
  return [](RequestTracker& tracker) {
    tracker.SetThroughProxy(true);
    return Next{};
  };
}
// The engine asks the navigation policy about `address`, `at` seconds into the test.
Step Policy(std::string address, double at = 0) {
  // The false flag says that this is no redirect by the server. The answer matters here, as it can
  // refuse the navigation. The time counts in the rows of dropped loads, which set it against the
  // time of the failure, for example 0 here and 10 there.
  return [=](RequestTracker& tracker) { return tracker.OnNavigation(address, false, Seconds(at)); };
}
// The same call as for an ordinary navigation, with the redirect flag set and the time fixed at 0.
// The flag decides the answer: between the start and the commit, a navigation to another address
// is refused, but a server redirect to one is let through.
Step ServerRedirect(std::string address) {
  return [=](RequestTracker& tracker) { return tracker.OnNavigation(address, true, Seconds(0)); };
}
// A response only leaves its status and download flag with the tracker and adds no phrase. They
// take effect at a later event: a 404 fails the request when the load finishes, and a 204 when the
// interrupted load has failed and finished.
Step Response(int status, bool download = false) {
  return [=](RequestTracker& tracker) {
    tracker.OnResponse(status, download);
    return Next{};
  };
}
// The status is reported first and the size after it, because an error status outranks the size:
// with 500 the request fails as "HTTP 500", with 200 as "page larger than 100 MB".
Step TooLarge(int status) {
  return [=](RequestTracker& tracker) {
    tracker.OnResponse(status, false);
    tracker.OnResponseTooLarge();
    return Next{};
  };
}
// A login adds no phrase by itself; it explains the cancelled load that follows. With a matching
// login the request fails with that status, such as "HTTP 401", and without one the cancelled load
// is asked again. Host names match in any case, "A.test" for a.test, and a 407 counts although its
// host is the proxy's and not the page's.
Step Login(int status, std::string host, int port) {
  return [=](RequestTracker& tracker) {
    tracker.OnLoginAsked({status, host, port});
    return Next{};
  };
}
// A start that comes after the commit, with no new request between them, stands for a page that
// goes on to another load by itself. In the early check row such a start also clears the status,
// which is then delivered as 0.
Step Started() {
  return [](RequestTracker& tracker) { return tracker.OnLoadStarted(); };
}
// Carries no address, since only the number of redirects matters to the row that repeats it. That
// row takes the number from RequestTracker::kRedirectLimit, so it follows a change of the limit.
Step Redirected() {
  return [](RequestTracker& tracker) {
    tracker.OnLoadRedirected();
    return Next{};
  };
}
// A commit of a page on `host`, which is the site's host with `on_site`.
Step Committed(std::string host = "", bool on_site = false) {
  // Rows about a page that goes on by itself must name the host. After a commit on a.test, a
  // second one on a.test is followed or checked where it ends, and one on b.test is not. An empty
  // host is never taken for the page's own: two commits without a host end in "leave page".
  return [=](RequestTracker& tracker) { return tracker.OnLoadCommitted(host, on_site); };
}
// The false flag says that the engine has stopped loading, so the tracker can judge the request
// now. The view's address is part of that judgement: about:blank after a commit means a blocked
// port, and after a redirect it is the address that is delivered.
Step Finished(std::string view_address) {
  return [=](RequestTracker& tracker) { return tracker.OnLoadFinished(false, view_address); };
}
// A finish while the engine still loads: a newer load cancelled this one.
Step Superseded(std::string view_address) {
  return [=](RequestTracker& tracker) { return tracker.OnLoadFinished(true, view_address); };
}
// A load of `failing` fails with `error`, named `failure`, `at` seconds into the test. The host and
// port are taken from an address of the form scheme://host[:port]/...
Step Failed(std::string failing, LoadError error, Failure failure, double at = 0) {
  // Fills in the failure as the bridge would report it, worked out from the address, so that a row
  // names only the address, the error and the failure.
  return [=](RequestTracker& tracker) {
    LoadFailure load;
    load.failing_address = failing;
    // A search backwards from position 0 can match at the very beginning only, so this tests the
    // scheme and not a later "https:" inside the address.
    load.https = failing.rfind("https:", 0) == 0;
    // Both schemes must be tested, as "http:" does not match the beginning of "https:". For data:
    // and about: addresses this stays false, the host and port keep their defaults, and the
    // request fails as a redirect to a non-web address.
    load.web_address = load.https || failing.rfind("http:", 0) == 0;
    if (load.web_address) {
      const size_t begin = failing.find("//") + 2;
      const size_t end = failing.find('/', begin);
      load.host = failing.substr(begin, end - begin);
      // The scheme's own port stands unless the address names one.
      load.port = load.https ? 443 : 80;
      // For a host part of a.test:8080 the colon is at 6: the port is read as 8080 and the host is
      // then cut to its first six characters. The port must be read before the cut, which removes
      // it.
      if (const size_t colon = load.host.find(':'); colon != std::string::npos) {
        load.port = std::stoi(load.host.substr(colon + 1));
        load.host.resize(colon);
      }
    }
    load.error = error;
    load.failure = failure;
    // How long the load took decides what a dropped connection means. A secure load dropped after
    // 1 s is asked again, while one dropped after 10 s has failed.
    load.now = Seconds(at);
    tracker.OnLoadFailed(load);
    // The failure itself asks for nothing. The tracker answers at the finish that follows it, so
    // each row sends a finish after this step.
    return Next{};
  };
}
// Stands in place of a failed load: the row sends no failure after it, only the finish, where the
// request is then delivered as "TLS error".
Step TlsError(std::string failing) {
  return [=](RequestTracker& tracker) {
    tracker.OnTlsError(failing);
    return Next{};
  };
}
// For a change of the fragment alone, which brings no start, commit or finish. The stop that comes
// before the policy is asked belongs to the page before and adds nothing; the one after it
// completes the request as loaded.
Step StoppedLoading(std::string view_address) {
  return [=](RequestTracker& tracker) { return tracker.OnLoadingStopped(view_address); };
}
// The answer depends on the moment. While the page loads, the request fails with this reason;
// during the check, the page is delivered as loaded but not checked; a watched page is left; and
// after a restart that the tracker asked for, the request is loaded again.
Step ProcessEnded(FailureKind why) {
  return [=](RequestTracker& tracker) { return tracker.OnProcessEnded(why); };
}
// The tracker answers at once by ending the process and delivering the failure. The end of the
// process and the finish that follow in the row must add nothing, or the request would be
// delivered twice.
Step OverMemoryLimit() {
  return [](RequestTracker& tracker) { return tracker.OnProcessOverMemoryLimit(); };
}
// One look at the web process. With both flags false it can start an early check of a shown page,
// but no second one while the first is unanswered. A held process is restarted before the load
// begins, and ended with a failure once the server has answered. After the commit, being held is
// not enough: the process must also not be responding.
Step Watch(bool held, bool not_responding) {
  return [=](RequestTracker& tracker) { return tracker.OnWatch(held, not_responding); };
}
// The link check answers for the request in progress, or for the one before it.
Step Answer(LinkFinding finding, std::string link = "", std::string rel = "", bool stale = false) {
  // The check's number is read when the step runs, not when the row is built, so the answer goes
  // to whichever check is current at that point of the row. A stale answer carries the number
  // before it, which the tracker must drop without a phrase.
  return [=](RequestTracker& tracker) {
    LinkAnswer answer;
    answer.finding = finding;
    answer.link = link;
    answer.rel = rel;
    return tracker.OnCheckAnswered(tracker.check_number() - (stale ? 1 : 0), answer);
  };
}
// An answer with the check's note on the page and the title it read.
Step AnswerWithNote(LinkFinding finding, std::string note, std::string title) {
  // Leaves the link and its rel empty, so a "linked" finding given this way is described without
  // an address. The answer is for the current check.
  return [=](RequestTracker& tracker) {
    LinkAnswer answer;
    answer.finding = finding;
    answer.note = note;
    answer.title = title;
    return tracker.OnCheckAnswered(tracker.check_number(), answer);
  };
}
// The request is given up `at` seconds into the test.
Step Abandon(std::string why, double at = 60) {
  // The time shows in the note on a page given up while it was still loading. With the navigation
  // at 0.2 and the end at 60.9, the note says 61 s, so the seconds are rounded and not cut. Given
  // up after its delivery, a request adds nothing.
  return [=](RequestTracker& tracker) { return tracker.Abandon(why, Seconds(at)); };
}

// The ordinary load of `address` once the engine navigates there.
std::vector<Step> Loads(const std::string& address) {
  // The policy question is left to the rows, as many of them put refused or repeated navigations
  // around it. The commit names no host, so rows that depend on the host write out these events
  // themselves.
  return {Started(), Response(200), Committed(), Finished(address)};
}

// There is no default case, so that a compiler which checks switches over enumerations can point
// out a finding added later without a name.
const char* FindingName(LinkFinding finding) {
  switch (finding) {
    case LinkFinding::kNotChecked:
      return "not checked";
    case LinkFinding::kLinked:
      return "linked";
    case LinkFinding::kMentioned:
      return "mentioned";
    case LinkFinding::kNone:
      return "no link";
  }
  // Reached only by a value outside the enumeration; without it the function could end without
  // returning a string.
  return "";
}

// Puts a delivery into one line that shows each part that is set, so that a flag or note nobody
// expected fails the row as surely as a missing one.
std::string Describe(const Delivery& delivery) {
  const PageCompletion& completion = delivery.completion;
  std::string text = "deliver " + completion.address;
  text += completion.failed ? ", failed: " + completion.reason : ", loaded";
  // The details are written only when the delivery says that the page is to be described. Where it
  // does not, the phrase ends at "loaded" or the reason, and the row says nothing about the status
  // or the finding.
  if (delivery.describe_page) {
    text += ", status " + std::to_string(completion.http_status);
    if (delivery.page_shown) text += ", shown";
    text += std::string(", ") + FindingName(completion.finding);
    if (!completion.link.empty()) text += " " + completion.link + " rel=" + completion.rel;
    if (!completion.note.empty()) text += ", note: " + completion.note;
    // The flag is tested and not the text, so that a title that was read but is empty would still
    // show.
    if (delivery.title_read) text += ", title read: " + completion.title;
    if (completion.watched) text += ", watched";
    // Set in the row where the page goes to another host during its check: the page is delivered
    // as not checked, with the address it had finished at.
    if (!completion.final_address.empty()) text += ", final " + completion.final_address;
  }
  return text;
}

// What the bridge is told to do, in words.
void Record(const Next& next, const RequestTracker& tracker, std::vector<std::string>& said) {
  // A refusal stands apart from the action, so one answer can add two phrases, the refusal first.
  // A reload that replaces the request before its start is refused in this way, and the request is
  // loaded again.
  if (next.refuse_navigation) said.push_back("refuse");
  switch (next.action) {
    case Action::kNothing:
      break;
    case Action::kLoadAgain:
      said.push_back("load again");
      break;
    case Action::kStartCheck:
      // The site comes from the tracker and not from the answer, so this must run before the next
      // step can change the request.
      said.push_back("check " + tracker.request().check_site);
      break;
    case Action::kStartEarlyCheck:
      said.push_back("early check " + tracker.request().check_site);
      break;
    case Action::kDeliver:
      said.push_back(Describe(next.delivery));
      break;
    // The word before the delivery is the only sign of what the bridge must do first, stop the
    // load here or end the process below, so a change from one to the other fails the row.
    case Action::kStopAndDeliver:
      said.push_back("stop, " + Describe(next.delivery));
      break;
    case Action::kRestartProcess:
      said.push_back("restart process");
      break;
    case Action::kEndProcessAndDeliver:
      said.push_back("end process, " + Describe(next.delivery));
      break;
    case Action::kLeavePage:
      said.push_back("leave page");
      break;
    case Action::kCheckFollowed:
      // A followed page belongs to a request that has been delivered already, and its site is
      // asked of the tracker separately from the request's own.
      said.push_back("check followed page for " + tracker.checked_site());
      break;
    case Action::kFollowedAnswer:
      // The answer for a followed page fills in what the check found, but no address and no
      // status, so the expected phrase reads "deliver , loaded, status 0".
      said.push_back("followed page: " + Describe(next.delivery));
      break;
  }
}

// One row of the table. The name becomes part of the test's name, so it must be unique in the
// table and hold only letters, digits and underscores, as GoogleTest requires.
struct Sequence {
  std::string name;
  std::vector<std::vector<Step>> steps;  // in groups, so that common runs of events can be spliced in
  // Every phrase of the whole row in order, not only the last; events that must be ignored are
  // tested by leaving them out of this list.
  std::vector<std::string> said;
};

// GoogleTest finds this by its name and argument types when it prints a parameter. Without it, it
// would print the bytes of the structure, which say nothing about the row.
void PrintTo(const Sequence& sequence, std::ostream* out) { *out << sequence.name; }

// Holds no state of its own: what a test needs is in its row, and the tracker is made in the test
// body.
class RequestTracking : public testing::TestWithParam<Sequence> {};

TEST_P(RequestTracking, SaysWhatToDo) {
  RequestTracker tracker;
  std::vector<std::string> said;
  for (const std::vector<Step>& group : GetParam().steps) {
    // Each answer is recorded before the next step runs. The steps of all groups share the one
    // tracker, so the borders between groups mean nothing to it.
    for (const Step& step : group) Record(step(tracker), tracker, said);
  }
  EXPECT_EQ(said, GetParam().said);
}

// Fits requests for this page that were asked without a site. With a site the phrase goes on with
// the status and the finding, so those rows write it out.
const std::string kLoaded = std::string("deliver ") + kPage + ", loaded";

// Each row gives its name, its steps and the phrases expected. The steps are groups in braces with
// shared runs such as Loads(kPage) between them, and they run from left to right. The function at
// the end names each test after its row, as in Engine/RequestTracking.SaysWhatToDo/OrdinaryLoad,
// so that a single row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(
    Engine, RequestTracking,
    testing::Values(
        Sequence{"OrdinaryLoad", {{Ask(kPage), Policy(kPage)}, Loads(kPage)}, {kLoaded}},
        Sequence{
            "LoadOfThePageBeforeIsIgnored",
            {{Ask(kPage), Started(), Failed(kOther, LoadError::kCancelled, FailureKind::kRequestCancelled),
              Finished(kOther), Policy(kPage)},
             Loads(kPage)},
            {kLoaded}},
        Sequence{"NewRequestReplacesTheOneInProgress",
                 {{Ask(kOther), Policy(kOther), Started(), Ask(kPage),
                   Failed(kOther, LoadError::kCancelled, FailureKind::kRequestCancelled), Superseded(kOther),
                   Policy(kPage)},
                  Loads(kPage)},
                 {kLoaded}},
        Sequence{"SupersededFinishWaitsForTheNewerLoad",
                 {{Ask(kPage), Policy(kPage), Started(), Superseded(kOther)}, Loads(kPage)},
                 {kLoaded}},
        Sequence{"HttpError",
                 {{Ask(kPage), Policy(kPage), Started(), Response(404), Committed(), Finished(kPage)}},
                 {std::string("deliver ") + kPage + ", failed: HTTP 404"}},
        Sequence{"NoContent",
                 {{Ask(kPage), Policy(kPage), Started(), Response(204),
                   Failed(kPage, LoadError::kOther, FailureKind::kLoadInterrupted), Finished(kOther)}},
                 {std::string("deliver ") + kPage + ", failed: HTTP 204"}},
        // A redirect that the program held back fails the request with the words it gave.
        Sequence{"RedirectHeldBack",
                 {{Ask(kPage), Policy(kPage), Started(), ServerRedirect(kOther),
                   [](RequestTracker& tracker) {
                     // The words are given between the redirect and the failure, as the engine
                     // then reports only an interrupted load. They must replace that reason in the
                     // delivery, which names the address the redirect led to and not the one asked
                     // for.
                     tracker.OnRedirectHeld("held back on its way to " + std::string(kOther));
                     return Next{};
                   },
                   Failed(kOther, LoadError::kOther, FailureKind::kLoadInterrupted), Finished(kPage)}},
                 {std::string("deliver ") + kOther + ", failed: held back on its way to " + kOther}},
        Sequence{"Download",
                 {{Ask(kPage), Policy(kPage), Started(), Response(200, true),
                   Failed(kPage, LoadError::kOther, FailureKind::kDownloadRefused), Finished("")}},
                 {std::string("deliver ") + kPage + ", failed: download refused"}},
        Sequence{"ResponseTooLarge",
                 {{Ask(kPage), Policy(kPage), Started(), TooLarge(200),
                   Failed(kPage, LoadError::kOther, FailureKind::kLoadInterrupted), Finished("")}},
                 {std::string("deliver ") + kPage + ", failed: page larger than 100 MB"}},
        Sequence{"ErrorStatusOfAResponseTooLarge",
                 {{Ask(kPage), Policy(kPage), Started(), TooLarge(500),
                   Failed(kPage, LoadError::kOther, FailureKind::kLoadInterrupted), Finished("")}},
                 {std::string("deliver ") + kPage + ", failed: HTTP 500"}},
        Sequence{
            "RefusedConnectionNamesTheFailingAddress",
            {{Ask(kPage), Policy(kPage), Started(),
              Failed("http://a.test/moved", LoadError::kConnectionRefused, FailureKind::kConnectionRefused),
              Finished(kOther)}},
            {"deliver http://a.test/moved, failed: connection refused"}},
        Sequence{
            "ThroughAProxyARefusedConnectionIsTheProxys",
            {{Proxy(), Ask(kPage), Policy(kPage), Started(),
              Failed(kPage, LoadError::kConnectionRefused, FailureKind::kConnectionRefused), Finished("")}},
            {std::string("deliver ") + kPage + ", failed: proxy refused"}},
        Sequence{"TlsError",
                 {{Ask(kSecure), Policy(kSecure), Started(), TlsError(kSecure), Finished("")}},
                 {std::string("deliver ") + kSecure + ", failed: TLS error"}},
        Sequence{"RestrictedPortCommitsAboutBlank",
                 {{Ask(kPage), Policy(kPage), Started(), Committed(), Finished("about:blank")}},
                 {std::string("deliver ") + kPage + ", failed: port blocked"}},
        Sequence{"InlinePageIsAboutBlank",
                 {{AskInline(), Policy("about:blank")}, Loads("about:blank")},
                 {"deliver about:blank, loaded"}},
        Sequence{"PageThatStopsItselfOnceShownLoaded",
                 {{Ask(kPage), Policy(kPage), Started(), Committed(),
                   Failed(kPage, LoadError::kCancelled, FailureKind::kRequestCancelled), Finished(kPage)}},
                 {kLoaded}},
        Sequence{"FragmentOnlyChangeCompletesAsLoaded",
                 {{Ask("http://a.test/page#part"), StoppedLoading(kPage), Policy("http://a.test/page#part"),
                   StoppedLoading("http://a.test/page#part")}},
                 {"deliver http://a.test/page#part, loaded"}},
        Sequence{"ReloadBeforeTheStartIsRefusedAndTheRequestAskedAgain",
                 {{Ask(kPage), Policy(kPage), Policy(kOther), Policy(kPage)}, Loads(kPage)},
                 {"refuse", "load again", kLoaded}},
        Sequence{"ReloadThatCancelsTheStartedLoadIsAskedAgain",
                 {{Ask(kPage), Policy(kPage), Started(),
                   Failed(kPage, LoadError::kCancelled, FailureKind::kRequestCancelled), Finished(kOther),
                   Policy(kOther), Policy(kPage)},
                  Loads(kPage)},
                 {"load again", "refuse", kLoaded}},
        Sequence{"CancelledLoadIsAskedAgainThreeTimesAtMost",
                 {{Ask(kPage)},
                  {Policy(kPage), Started(),
                   Failed(kPage, LoadError::kCancelled, FailureKind::kRequestCancelled), Finished(kOther)},
                  {Policy(kPage), Started(),
                   Failed(kPage, LoadError::kCancelled, FailureKind::kRequestCancelled), Finished(kOther)},
                  {Policy(kPage), Started(),
                   Failed(kPage, LoadError::kCancelled, FailureKind::kRequestCancelled), Finished(kOther)},
                  {Policy(kPage), Started(),
                   Failed(kPage, LoadError::kCancelled, FailureKind::kRequestCancelled), Finished(kOther)}},
                 {"load again", "load again", "load again",
                  std::string("deliver ") + kPage + ", failed: request cancelled"}},
        Sequence{"NavigationsOfThePageShownAreRefusedUntilTheCommit",
                 {{Ask(kPage), Policy(kOther), Policy(kPage), Started(), Policy(kOther),
                   ServerRedirect("http://a.test/moved"), Redirected(), Committed(), Policy(kOther),
                   Finished("http://a.test/moved"), Policy(kOther)}},
                 {"refuse", "refuse", "deliver http://a.test/moved, loaded"}},
        Sequence{"RedirectToData",
                 {{Ask(kPage), Policy(kPage), Started(),
                   Failed("data:text/html,hi", LoadError::kOther, FailureKind::kPortBlocked), Finished("")}},
                 {std::string("deliver ") + kPage + ", failed: redirect to a non-web address"}},
        Sequence{"RedirectToAboutBlank",
                 {{Ask(kPage), Policy(kPage), Started(),
                   Failed("about:blank", LoadError::kOther, FailureKind::kPortBlocked), Finished(kOther)}},
                 {std::string("deliver ") + kPage + ", failed: redirect to a non-web address"}},
        Sequence{
            "TooManyRedirects",
            {{Ask(kPage), Policy(kPage), Started()},
             std::vector<Step>(RequestTracker::kRedirectLimit, Redirected()),
             {Failed(kPage, LoadError::kOther, Failure::InOwnWords("Too many redirects")), Finished("")}},
            {std::string("deliver ") + kPage + ", failed: too many redirects"}},
        Sequence{"LoginNoteBeforeTheLoadStart",
                 {{Ask(kPage), Policy(kPage), Login(401, "A.test", 80), Started(),
                   Failed(kPage, LoadError::kCancelled, FailureKind::kRequestCancelled), Finished("")}},
                 {std::string("deliver ") + kPage + ", failed: HTTP 401"}},
        Sequence{"LoginOfTheProxy",
                 {{Ask(kPage), Policy(kPage), Started(), Login(407, "127.0.0.2", 3128),
                   Failed(kPage, LoadError::kCancelled, FailureKind::kRequestCancelled), Finished("")}},
                 {std::string("deliver ") + kPage + ", failed: HTTP 407"}},
        Sequence{"LoginOfAnotherPortIsNotThePages",
                 {{Ask(kPage), Policy(kPage), Login(401, "a.test", 8080), Started(),
                   Failed(kPage, LoadError::kCancelled, FailureKind::kRequestCancelled), Finished(""),
                   Policy(kPage)},
                  Loads(kPage)},
                 {"load again", kLoaded}},
        Sequence{
            "LoginNoteIsForgottenWithTheNextRequest",
            {{Ask(kOther), Policy(kOther), Login(401, "a.test", 80), Started(), Ask(kPage), Policy(kPage),
              Started(), Failed(kPage, LoadError::kCancelled, FailureKind::kRequestCancelled), Finished(""),
              Policy(kPage)},
             Loads(kPage)},
            {"load again", kLoaded}},
        Sequence{"ProcessEndsWhileLoading",
                 {{Ask(kPage), Policy(kPage), Started(), ProcessEnded(FailureKind::kWebProcessCrashed),
                   Finished(kPage)}},
                 {std::string("deliver ") + kPage + ", failed: web process crashed"}},
        Sequence{"ProcessEndsBeforeTheRequestIsReached",
                 {{Ask(kPage), ProcessEnded(FailureKind::kWebProcessOutOfMemory)}},
                 {std::string("deliver ") + kPage + ", failed: page used more than 1000 MB of memory"}},
        Sequence{"CheckAnswers",
                 {{Ask(kPage, kSite), Policy(kPage)},
                  Loads(kPage),
                  {Answer(LinkFinding::kLinked, "http://example.org/", "nofollow")}},
                 {"check example.org",
                  std::string("deliver ") + kPage +
                      ", loaded, status 200, shown, linked http://example.org/ rel=nofollow, watched"}},
        Sequence{"CheckAnswersWithANoteAndTheTitleItRead",
                 {{Ask(kPage, kSite), Policy(kPage)},
                  Loads(kPage),
                  {AnswerWithNote(LinkFinding::kNone, "forwarded to the site", "A title")}},
                 {"check example.org", std::string("deliver ") + kPage +
                                           ", loaded, status 200, shown, no link, note: forwarded to the "
                                           "site, title read: A title, watched"}},
        // A checked page that goes on by itself shows where to at the commit: until then its answer
        // stands; a page of its own host is checked where it ends, another host's leaves it unchecked.
        Sequence{
            "PageThatBeginsToLeaveDuringTheCheckKeepsItsAnswer",
            {{Ask(kPage, kSite), Policy(kPage)},
             Loads(kPage),
             {Started(), Answer(LinkFinding::kLinked), Committed("b.test")}},
            {"check example.org",
             std::string("deliver ") + kPage + ", loaded, status 200, shown, linked, watched", "leave page"}},
        Sequence{"PageThatGoesToAnotherHostDuringTheCheckIsNotChecked",
                 {{Ask(kPage, kSite), Policy(kPage), Started(), Response(200), Committed("a.test"),
                   Finished(kPage)},
                  {Started(), Committed("b.test"), Answer(LinkFinding::kLinked)}},
                 {"check example.org",
                  std::string("deliver ") + kPage + ", loaded, status 200, not checked, final " + kPage}},
        Sequence{"PageThatGoesToItsOwnHostDuringTheCheckIsCheckedWhereItEnds",
                 {{Ask(kPage, kSite), Policy(kPage), Started(), Response(200), Committed("a.test"),
                   Finished(kPage)},
                  {Started(), Committed("a.test"), Answer(LinkFinding::kLinked),
                   Finished("http://a.test/result"), Answer(LinkFinding::kMentioned)}},
                 {"check example.org", "check example.org",
                  std::string("deliver ") + kPage + ", loaded, status 200, shown, mentioned, watched"}},
        Sequence{"WatchedPageThatGoesOnToItsOwnHostIsFollowed",
                 {{Ask(kPage, kSite), Policy(kPage), Started(), Response(200), Committed("a.test"),
                   Finished(kPage), Answer(LinkFinding::kNone)},
                  {Started(), Committed("a.test"), Finished("http://a.test/result"),
                   Answer(LinkFinding::kLinked, "http://example.org/", ""), Ask(kOther)}},
                 {"check example.org",
                  std::string("deliver ") + kPage + ", loaded, status 200, shown, no link, watched",
                  "check followed page for example.org",
                  "followed page: deliver , loaded, status 0, shown, linked http://example.org/ rel=",
                  "leave page"}},
        // A page that sends the browser on to the site by script is followed as a redirect to it is:
        // the check of the site's page says so.
        Sequence{"WatchedPageThatGoesOnToTheSiteIsFollowed",
                 {{Ask(kPage, kSite), Policy(kPage), Started(), Response(200), Committed("a.test"),
                   Finished(kPage), Answer(LinkFinding::kNone)},
                  {Started(), Committed("example.org", true), Finished("http://example.org/"),
                   AnswerWithNote(LinkFinding::kNone, "forwarded to the site", "Home"), Ask(kOther)}},
                 {"check example.org",
                  std::string("deliver ") + kPage + ", loaded, status 200, shown, no link, watched",
                  "check followed page for example.org",
                  "followed page: deliver , loaded, status 0, shown, no link, note: forwarded to the site, "
                  "title read: Home",
                  "leave page"}},
        Sequence{"PageThatGoesToTheSiteDuringTheCheckIsCheckedWhereItEnds",
                 {{Ask(kPage, kSite), Policy(kPage), Started(), Response(200), Committed("a.test"),
                   Finished(kPage)},
                  {Started(), Committed("www.example.org", true), Answer(LinkFinding::kLinked),
                   Finished("http://www.example.org/"),
                   AnswerWithNote(LinkFinding::kNone, "forwarded to the site", "Home")}},
                 {"check example.org", "check example.org",
                  std::string("deliver ") + kPage +
                      ", loaded, status 200, shown, no link, note: forwarded to the site, title read: Home, "
                      "watched"}},
        Sequence{"ProcessEndsDuringTheCheck",
                 {{Ask(kPage, kSite), Policy(kPage)},
                  Loads(kPage),
                  {ProcessEnded(FailureKind::kWebProcessCrashed)}},
                 {"check example.org",
                  std::string("deliver ") + kPage + ", loaded, status 200, shown, not checked"}},
        Sequence{"AnswerForTheRequestBeforeIsDropped",
                 {{Ask(kPage, kSite), Policy(kPage)},
                  Loads(kPage),
                  {Answer(LinkFinding::kLinked, "", "", true), Answer(LinkFinding::kMentioned)}},
                 {"check example.org",
                  std::string("deliver ") + kPage + ", loaded, status 200, shown, mentioned, watched"}},
        // A page the check answered for is watched until it is left: by the next request, by a load
        // of its own, or by its process ending. It is left once, and nothing else of it counts.
        Sequence{"ShownPageIsLeftByTheNextRequest",
                 {{Ask(kPage, kSite), Policy(kPage)},
                  Loads(kPage),
                  {Answer(LinkFinding::kNone), Watch(true, true), Abandon("late"), Ask(kOther), Ask(kPage)}},
                 {"check example.org",
                  std::string("deliver ") + kPage + ", loaded, status 200, shown, no link, watched",
                  "leave page"}},
        Sequence{"ShownPageThatGoesElsewhereIsLeft",
                 {{Ask(kPage, kSite), Policy(kPage)},
                  Loads(kPage),
                  {Answer(LinkFinding::kMentioned), Policy(kOther), Started(), Committed(), Finished(kOther),
                   ProcessEnded(FailureKind::kWebProcessCrashed)}},
                 {"check example.org",
                  std::string("deliver ") + kPage + ", loaded, status 200, shown, mentioned, watched",
                  "leave page"}},
        Sequence{"ShownPageWhoseProcessEndsIsLeft",
                 {{Ask(kPage, kSite), Policy(kPage)},
                  Loads(kPage),
                  {Answer(LinkFinding::kLinked, "http://example.org/", ""),
                   ProcessEnded(FailureKind::kWebProcessCrashed), Started()}},
                 {"check example.org",
                  std::string("deliver ") + kPage +
                      ", loaded, status 200, shown, linked http://example.org/ rel=, watched",
                  "leave page"}},
        Sequence{"PageTheCheckCouldNotAnswerForIsNotWatched",
                 {{Ask(kPage, kSite), Policy(kPage)},
                  Loads(kPage),
                  {Answer(LinkFinding::kNotChecked), Ask(kOther)}},
                 {"check example.org",
                  std::string("deliver ") + kPage + ", loaded, status 200, shown, not checked"}},
        Sequence{"FailedPageIsNotChecked",
                 {{Ask(kPage, kSite), Policy(kPage), Started(), Response(500), Committed(), Finished(kPage)}},
                 {std::string("deliver ") + kPage + ", failed: HTTP 500, status 500, shown, not checked"}},
        Sequence{
            "Abandon",
            {{Ask(kPage, kSite), Policy(kPage), Started(), Response(200), Abandon("no answer in 60 s"),
              Committed(), Finished(kPage), Abandon("again")}},
            {std::string("stop, deliver ") + kPage + ", failed: no answer in 60 s, status 200, not checked"}},
        Sequence{"AbandonDuringTheCheck",
                 {{Ask(kPage, kSite), Policy(kPage)}, Loads(kPage), {Abandon("no answer in 60 s")}},
                 {"check example.org",
                  std::string("stop, deliver ") + kPage + ", loaded, status 200, shown, not checked"}},
        // A checked page shown while it still loads is looked at once a second; given up, it is judged
        // by the latest early answer that found anything. Never shown, or replaced by a new load, it
        // fails as before.
        Sequence{"GivenUpShownPageIsJudgedByWhatItShowed",
                 {{Ask(kPage, kSite), Policy(kPage, 0.2), Started(), Response(200), Committed("a.test"),
                   Watch(false, false), Watch(false, false), Answer(LinkFinding::kMentioned),
                   Watch(false, false), Answer(LinkFinding::kNotChecked), Watch(false, false),
                   AnswerWithNote(LinkFinding::kLinked, "forwarded to the site", "A title"),
                   Abandon("no answer in 60 s", 60.9), Watch(false, false), Ask(kOther)}},
                 {"early check example.org", "early check example.org", "early check example.org",
                  std::string("stop, deliver ") + kPage +
                      ", loaded, status 200, shown, linked, note: still loading after 61 s; forwarded to "
                      "the site, title read: A title, watched",
                  "leave page"}},
        Sequence{
            "GivenUpPageNeverShownFails",
            {{Ask(kPage, kSite), Policy(kPage), Started(), Response(200), Watch(false, false),
              Abandon("no answer in 60 s")}},
            {std::string("stop, deliver ") + kPage + ", failed: no answer in 60 s, status 200, not checked"}},
        Sequence{
            "EarlyAnswerOfAReplacedDocumentIsDropped",
            {{Ask(kPage, kSite), Policy(kPage), Started(), Response(200), Committed("a.test"),
              Watch(false, false), Started(), Answer(LinkFinding::kLinked, "", "", true),
              Abandon("no answer in 60 s")}},
            {"early check example.org", std::string("stop, deliver ") + kPage +
                                            ", failed: no answer in 60 s, status 0, shown, not checked"}},
        Sequence{"CheckAtTheLoadTakesOverFromTheEarlyCheck",
                 {{Ask(kPage, kSite), Policy(kPage), Started(), Response(200), Committed("a.test"),
                   Watch(false, false), Finished(kPage), Answer(LinkFinding::kLinked, "", "", true),
                   Answer(LinkFinding::kMentioned), Abandon("late")}},
                 {"early check example.org", "check example.org",
                  std::string("deliver ") + kPage + ", loaded, status 200, shown, mentioned, watched"}},
        Sequence{"EarlyDroppedLoadIsAskedAgain",
                 {{Ask(kSecure), Policy(kSecure, 0), Started(),
                   Failed(kSecure, LoadError::kConnectionCancelled,
                          Failure::InOwnWords("Operation was cancelled"), 1),
                   Finished(""), Policy(kSecure, 1)},
                  Loads(kSecure)},
                 {"load again", std::string("deliver ") + kSecure + ", loaded"}},
        Sequence{"LateDroppedSecureLoadIsATlsHandshakeTimeout",
                 {{Ask(kSecure), Policy(kSecure, 0), Started(),
                   Failed(kSecure, LoadError::kConnectionCancelled,
                          Failure::InOwnWords("Operation was cancelled"), 10),
                   Finished("")}},
                 {std::string("deliver ") + kSecure + ", failed: TLS handshake timed out"}},
        Sequence{"LateDroppedPlainLoadIsAskedAgain",
                 {{Ask(kPage), Policy(kPage, 0), Started(),
                   Failed(kPage, LoadError::kConnectionCancelled,
                          Failure::InOwnWords("Operation was cancelled"), 10),
                   Finished(""), Policy(kPage, 10)},
                  Loads(kPage)},
                 {"load again", kLoaded}},
        Sequence{"ProcessHeldByThePageBeforeIsRestarted",
                 {{Ask(kPage), Watch(false, false), Watch(true, false),
                   ProcessEnded(FailureKind::kWebProcessEnded), Policy(kPage)},
                  Loads(kPage)},
                 {"restart process", "load again", kLoaded}},
        Sequence{"ProcessHeldBeforeTheLoadBeginsIsRestarted",
                 {{Ask(kPage), Policy(kPage), Watch(true, false), ProcessEnded(FailureKind::kWebProcessEnded),
                   Policy(kPage)},
                  Loads(kPage)},
                 {"restart process", "load again", kLoaded}},
        // A page of the same site loads in the process of the page before, whose handlers of its
        // leaving hold it once the new page's answer has come: a fresh process would ask again.
        Sequence{
            "ProcessHeldAfterTheLoadBeganFailsAskedOnce",
            {{Ask(kPage), Policy(kPage), Started(), Response(200), Watch(true, false),
              ProcessEnded(FailureKind::kWebProcessEnded), Policy(kPage)}},
            {std::string("end process, deliver ") + kPage + ", failed: web process held by the page before"}},
        Sequence{"ShownPageThatStopsAnsweringEndsItsProcess",
                 {{Ask(kPage), Policy(kPage), Started(), Response(200), Committed(), Watch(true, false),
                   Watch(true, true), ProcessEnded(FailureKind::kWebProcessEnded)}},
                 {std::string("end process, deliver ") + kPage + ", failed: web process not responding"}},
        Sequence{"ProcessOverTheMemoryLimitIsEndedWithItsRequest",
                 {{Ask(kPage), Policy(kPage), Started(), Response(200), Committed(), OverMemoryLimit(),
                   ProcessEnded(FailureKind::kWebProcessEnded), Finished(kPage)}},
                 {std::string("end process, deliver ") + kPage +
                  ", failed: page used more than 1000 MB of memory"}}),
    [](const testing::TestParamInfo<Sequence>& row) { return row.param.name; });

}  // namespace
}  // namespace tav
