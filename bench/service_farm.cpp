/*
 * Runs a small HTTP server inside the benchmark's own process, which hands out made-up service
 * pages and logs when requests came and ended. One thread polls the listening sockets, which share
 * one port, and gives each accepted connection to a detached thread of its own. That thread takes
 * the kind of page and its delay from the path, waits, answers and closes the connection. The log
 * and the number of running handlers are shared between threads and guarded by `mutex_`;
 * `stopping_` tells them all to end. The free functions at the end build the pages and work out
 * from a copy of the log how hard each host was loaded.
 */
#include "bench/service_farm.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

#include "bench/bench_support.h"

namespace tav::bench {

namespace {

// In seconds. It caps the delay a path may ask for: 45000 ms in the path still gives 30 s.
constexpr double kLongestDelay = 30.0;
// A silent page whose client holds on this long does get an answer in the end, the small default
// page.
constexpr double kLongestSilence = 600.0;

// Returns a listening socket that the caller must close, or -1 with nothing left open. Port 0 lets
// the system choose a free port, which PortOf then reads back.
int Listen(const std::string& address, int port) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return -1;
  const int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(port));
  // Only loopback addresses: the farm must never be reachable from another machine.
  if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1 ||
      (ntohl(where.sin_addr.s_addr) >> 24) != 127 ||
      bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || listen(listener, 128) != 0) {
    close(listener);
    return -1;
  }
  return listener;
}

int PortOf(int listener) {
  sockaddr_in where{};
  socklen_t length = sizeof where;
  getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length);
  return ntohs(where.sin_port);
}

// `send` may take only part of the bytes, so each round goes on from `done`. MSG_NOSIGNAL matters
// because a client that has already gone would otherwise raise SIGPIPE and end the whole process.
// A client that stops reading makes `send` fail once the timeout set in Serve has passed.
bool SendAll(int connection, const std::string& bytes) {
  std::size_t done = 0;
  for (int i = 0; i < 100000 && done < bytes.size(); ++i) {
    const ssize_t put = send(connection, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return done == bytes.size();
}

// `Connection: close` fits Answer, which serves one request a connection. `no-store` keeps a
// client from answering a repeated load out of its cache, which the log would then miss. A status
// other than 200 gets the words of a 500.
std::string Response(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Internal Server Error") +
         "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

// The parts of "/svc/<id>/<kind>/<ms>", or an empty kind.
struct Route {
  std::string kind;
  // In seconds, though the path gives milliseconds.
  double delay = 0;
};
// For "/svc/7/page/1500?url=x" the query is cut off first, the search for the next slash begins
// after "/svc/" and finds it at 6, so the kind is "page" and the delay 1.5 s. A path of another
// form gives an empty kind and no delay, which Answer serves at once with a small page.
Route RouteOf(const std::string& path_and_query) {
  const std::string path = path_and_query.substr(0, path_and_query.find('?'));
  if (path.rfind("/svc/", 0) != 0) return {};
  const auto kind_at = path.find('/', 5);
  if (kind_at == std::string::npos) return {};
  const auto delay_at = path.find('/', kind_at + 1);
  Route route;
  route.kind =
      path.substr(kind_at + 1, delay_at == std::string::npos ? std::string::npos : delay_at - kind_at - 1);
  if (delay_at != std::string::npos) {
    // `atof` gives 0 for text that is no number, so such a path is answered without a wait.
    route.delay = std::min(kLongestDelay, std::atof(path.c_str() + delay_at + 1) / 1000.0);
  }
  return route;
}

}  // namespace

// The first address is bound with port 0 and the rest must get the same port. If one fails, the
// sockets opened so far are closed and the next attempt starts with a new port.
ServiceFarm::ServiceFarm(const std::vector<std::string>& addresses, std::size_t page_bytes)
    : addresses_(addresses), page_bytes_(page_bytes) {
  if (addresses.empty()) throw std::runtime_error("a farm needs an address");
  // The port the system gives the first address may be taken on another one: then another port.
  for (int attempt = 0; attempt < 20 && listeners_.empty(); ++attempt) {
    int port = 0;
    for (const std::string& address : addresses) {
      const int listener = Listen(address, port);
      if (listener < 0) {
        for (int open : listeners_) close(open);
        listeners_.clear();
        break;
      }
      if (port == 0) port = PortOf(listener);
      listeners_.push_back(listener);
    }
    port_ = port;
  }
  if (listeners_.empty()) throw std::runtime_error("cannot listen on one port of every farm address");
  // Started last, because Serve reads `listeners_` at once and because a throw above must not
  // leave a thread running.
  thread_ = std::thread([this] { Serve(); });
}

// The order matters: once the serving thread is joined no new handler can be counted, so waiting
// for `handlers_` to reach 0 means something. The handlers use the members of this object and
// should be gone before it is.
ServiceFarm::~ServiceFarm() {
  stopping_ = true;
  thread_.join();
  std::unique_lock<std::mutex> lock(mutex_);
  // Every handler looks at `stopping_` at least ten times a second, and its sends time out.
  handlers_done_.wait_for(lock, std::chrono::seconds(30), [this] { return handlers_ == 0; });
  lock.unlock();
  for (int listener : listeners_) close(listener);
}

std::string ServiceFarm::Url(const std::string& address, const std::string& path) const {
  return "http://" + address + ":" + std::to_string(port_) + path;
}

// A copy, since handlers may still be adding to the log. A request still running has `ended` 0 in
// it.
std::vector<ServedRequest> ServiceFarm::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// Compares plain text, so "/svc/1" also counts "/svc/12/page/0"; end the prefix with a slash to
// count one service.
std::size_t ServiceFarm::Count(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(requests_.begin(), requests_.end(),
                    [&](const ServedRequest& r) { return r.path.rfind(prefix, 0) == 0; }));
}

// True only when the whole time has passed; false when the client gave up or the farm is stopping.
// A wait of 0 returns true without a poll.
bool ServiceFarm::Pause(double seconds, int connection) {
  const double end = Now() + seconds;
  for (int i = 0; i < 100000000 && !stopping_; ++i) {
    const double left = end - Now();
    if (left <= 0) return true;
    pollfd readable{connection, POLLIN, 0};
    // Polls at most 51 ms at a time, so that `stopping_` is seen soon. The added 1 keeps a rest
    // below a millisecond from becoming a timeout of 0 and a busy loop.
    if (poll(&readable, 1, static_cast<int>(std::min(left, 0.05) * 1000) + 1) <= 0) continue;
    // Anything more the client sends is dropped; an end or an error means it has given up.
    char buffer[512];
    if (recv(connection, buffer, sizeof buffer, 0) <= 0) return false;
  }
  return false;
}

void ServiceFarm::Serve() {
  std::vector<pollfd> watched;
  // Kept in the order of `addresses_`, so that index i below names both the socket and the address
  // the client connected to.
  for (int listener : listeners_) watched.push_back({listener, POLLIN, 0});
  while (!stopping_) {
    if (poll(watched.data(), watched.size(), 100) <= 0) continue;
    for (std::size_t i = 0; i < watched.size(); ++i) {
      if ((watched[i].revents & POLLIN) == 0) continue;
      const int connection = accept4(watched[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // Without these limits a client that sends no request, or never reads its answer, would hold
      // its handler for good.
      timeval limit{10, 0};
      setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      {
        // Counted before the thread exists: counted inside it, the destructor could see 0 while a
        // handler was about to begin.
        std::lock_guard<std::mutex> lock(mutex_);
        ++handlers_;
      }
      std::thread([this, connection, host = addresses_[i]] { Answer(connection, host); }).detach();
    }
  }
}

void ServiceFarm::Answer(int connection, std::string local_host) {
  const std::string head = ReadRequestHead(connection);
  const auto first = head.find(' ');
  const auto second = first == std::string::npos ? first : head.find(' ', first + 1);
  if (head.find("\r\n\r\n") != std::string::npos && second != std::string::npos) {
    // The path is what stands between the first two spaces of "GET /svc/7/page/0 HTTP/1.1". The
    // last field, `ended`, stays 0 until the request is over.
    ServedRequest request{std::move(local_host), head.substr(first + 1, second - first - 1), Now(), 0};
    if (request.path.rfind("http://", 0) == 0) {
      const auto slash = request.path.find('/', 7);
      const std::string authority = request.path.substr(7, slash == std::string::npos ? slash : slash - 7);
      request.host = authority.substr(0, authority.find(':'));
      request.path = slash == std::string::npos ? "/" : request.path.substr(slash);
    }
    std::size_t index = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // An index and not a pointer, because other handlers append meanwhile and may make the
      // vector move its entries.
      index = requests_.size();
      requests_.push_back(request);
    }
    const Route route = RouteOf(request.path);
    // A silent page waits for the client to give up; every other one waits its delay, or less if the
    // client gives up first, so that the log shows when the request really ended.
    if (Pause(route.kind == "silent" ? kLongestSilence : route.delay, connection)) {
      if (route.kind == "page") {
        SendAll(connection, Response(200, ServicePage(request.path, page_bytes_)));
      } else if (route.kind == "heavy" || route.kind == "heavy-text") {
        SendAll(connection, Response(200, HeavyServicePage(request.path, route.kind == "heavy-text")));
      } else if (route.kind == "error") {
        // The kind "close" matches no branch and ends without a byte sent. Unknown kinds, and an
        // empty one, get the small page with status 200.
        SendAll(connection, Response(500, ServicePage("Server error", 600)));
      } else if (route.kind != "close") {
        SendAll(connection, Response(200, ServicePage(request.path, 600)));
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    requests_[index].ended = Now();
  }
  shutdown(connection, SHUT_RDWR);
  close(connection);
  // Must stay the last use of the members. Notifying with the lock held keeps the destructor from
  // waking and destroying the condition variable before this call is done with it.
  std::lock_guard<std::mutex> lock(mutex_);
  --handlers_;
  handlers_done_.notify_all();
}

std::string ServicePage(const std::string& title, std::size_t bytes) {
  std::string page =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
      "</title><meta name=\"viewport\" content=\"width=device-width\"><style>"
      "body{font:15px/1.5 sans-serif;margin:0;color:#222;background:#fafafa}"
      "header{background:#235;color:#fff;padding:12px 24px}nav a{color:#cde;margin-right:16px}"
      "main{max-width:960px;margin:0 auto;padding:16px}section{margin:24px 0;padding:16px;"
      "background:#fff;border:1px solid #ddd;border-radius:6px;box-shadow:0 1px 3px rgba(0,0,0,.1)}"
      "table{border-collapse:collapse;width:100%}td,th{border:1px solid #ccc;padding:4px 8px}"
      "tr:nth-child(even){background:#f0f4f8}.badge{display:inline-block;padding:2px 6px;"
      "border-radius:4px;background:#4a7;color:#fff;font-size:12px}footer{padding:24px;color:#777}"
      "</style></head><body><header><nav><a href=\"#about\">About</a><a href=\"#stats\">Statistics</a>"
      "<a href=\"#check\">Check a site</a></nav><h1>" +
      title +
      "</h1></header><main><form id=\"check\"><input name=\"url\" size=\"40\"> <button>Check"
      "</button></form><p>Seconds on this page: <span id=\"clock\">0</span></p>";
  const std::string sentence =
      "This service gathers what is known about a site: its title, its description, the words it ranks "
      "for, how fast its pages answer and which other sites link to it. ";
  // Stops when 1200 bytes or fewer are left to fill, so the size comes near `bytes` but is not
  // exact. With 600, as for the error page, there is no section at all and the page is longer than
  // asked.
  for (int section = 1; page.size() + 1200 < bytes; ++section) {
    page += "<section id=\"s" + std::to_string(section) + "\"><h2>Section " + std::to_string(section) +
            " <span class=\"badge\">new</span></h2><p>";
    for (int i = 0; i < 4; ++i) page += sentence;
    page += "</p><table><tr><th>Key</th><th>Value</th><th>Change</th></tr>";
    for (int row = 0; row < 8; ++row) {
      page += "<tr><td>Metric " + std::to_string(row) + "</td><td>" +
              std::to_string(section * 37 + row * 11) + "</td><td>+" + std::to_string(row) + "%</td></tr>";
    }
    page += "</table></section>";
  }
  page +=
      "<ul id=\"list\"></ul></main><footer>Made-up service for a benchmark.</footer><script>"
      "const list=document.getElementById('list');for(let i=0;i<200;i++){const item=document.createElement("
      "'li');item.textContent='Entry '+i;list.appendChild(item);}let seconds=0;setInterval(()=>{"
      "document.getElementById('clock').textContent=++seconds;},1000);</script></body></html>";
  return page;
}

// The script keeps what it allocated for as long as the page is shown.
std::string HeavyServicePage(const std::string& title, bool text_only) {
  std::string page;
  if (text_only) {
    page = "<!DOCTYPE html><html><head><title>" + title + "</title></head><body>";
    while (page.size() < (std::size_t{5} << 20)) page += "<p>" + std::string(200, 'w') + "</p>\n";
    page += "</body></html>";
  } else {
    page = ServicePage(title, std::size_t{5} << 20);
  }
  // Goes in before the last "</body>", which both branches above must therefore contain; `insert`
  // throws if it is not found. The script fills 25 arrays of 1,048,576 elements and then keeps the
  // page's script thread busy for two seconds.
  page.insert(page.rfind("</body>"),
              "<script>const kept=[];for(let i=0;i<25;i++)kept.push(new Array(1<<20).fill(i));"
              "const end=Date.now()+2000;while(Date.now()<end){}</script>");
  return page;
}

// Works host by host on the log. `shortest_gap` stays infinite when no host got two requests.
HostLoad LoadOnHosts(const std::vector<ServedRequest>& requests) {
  struct Span {
    double start = 0;
    double end = 0;
    // Points into `requests`, which outlives the spans.
    const std::string* path = nullptr;
    bool operator<(const Span& other) const { return start < other.start; }
  };
  std::map<std::string, std::vector<Span>> by_host;
  for (const ServedRequest& request : requests) {
    // A request that has not ended counts as open for good, so it overlaps all later ones on its
    // host.
    by_host[request.host].push_back(
        {request.arrived, request.ended > 0 ? request.ended : std::numeric_limits<double>::infinity(),
         &request.path});
  }
  HostLoad load;
  load.hosts = by_host.size();
  load.shortest_gap = std::numeric_limits<double>::infinity();
  for (auto& [host, spans] : by_host) {
    std::sort(spans.begin(), spans.end());
    // The spans are sorted by start, so the shortest gap must lie between neighbours.
    for (std::size_t i = 1; i < spans.size(); ++i) {
      if (spans[i].start - spans[i - 1].start < load.shortest_gap) {
        load.shortest_gap = spans[i].start - spans[i - 1].start;
        load.shortest_gap_host = host;
        load.shortest_gap_paths = *spans[i - 1].path + " then " + *spans[i].path;
      }
    }
    // A sweep over the starts and ends; at the same moment an end comes first.
    std::vector<std::pair<double, int>> events;
    for (const Span& span : spans) {
      events.emplace_back(span.start, 1);
      events.emplace_back(span.end, -1);
    }
    // Pairs sort by time and then by change, -1 before 1. Spans 0 to 20 and 20 to 40 thus give +1,
    // -1, +1, -1 and a peak of 1, not 2.
    std::sort(events.begin(), events.end());
    std::size_t open = 0;
    for (const auto& [when, change] : events) {
      open = change > 0 ? open + 1 : open - 1;
      if (open > load.most_in_flight) {
        load.most_in_flight = open;
        load.most_in_flight_host = host;
      }
    }
  }
  return load;
}

// One line a request, with tabs between host, path, arrival and end. Times are seconds after
// `origin`: 105.25 with origin 100 is written as 5.2500. An end of -1 marks a request that was
// still running.
void WriteRequestLog(const std::vector<ServedRequest>& requests, double origin, const std::string& file) {
  std::FILE* out = std::fopen(file.c_str(), "w");
  if (out == nullptr) throw std::runtime_error("cannot write " + file);
  for (const ServedRequest& request : requests) {
    std::fprintf(out, "%s\t%s\t%.4f\t%.4f\n", request.host.c_str(), request.path.c_str(),
                 request.arrived - origin, request.ended > 0 ? request.ended - origin : -1.0);
  }
  // Checked because buffered output may fail only when it is flushed here, for example on a full
  // disk.
  if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + file);
}

}  // namespace tav::bench
