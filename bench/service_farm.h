#pragma once

// Made-up web services on loopback for the benchmarks of several pages in flight, and what their log
// tells about the load the program put on each of them.
//
// A ServiceFarm listens on one port of several loopback addresses (127.0.0.0/8: each address is a host
// of its own) and answers by the path of each request:
//   /svc/<id>/page/<ms>    200, a page of about `page_bytes` after <ms> milliseconds (at most 30000)
//   /svc/<id>/heavy/<ms>   200, HeavyServicePage, after <ms> milliseconds
//   /svc/<id>/heavy-text/<ms>  the same, its document of paragraphs only
//   /svc/<id>/error/<ms>   500, a small page, after <ms> milliseconds
//   /svc/<id>/close/<ms>   no answer: the connection is closed after <ms> milliseconds
//   /svc/<id>/silent       no answer until the client closes the connection (at most 600 s)
//   anything else          200, a small page titled with the path (the end page of a run)
// A request in proxy form ("GET http://HOST[:PORT]/path HTTP/1.1") is answered the same way by its path
// and logged under HOST, so that one farm on 127.0.0.1 is also a proxy that answers every made-up
// address itself and reaches nothing. Every answer closes its connection; the query is not looked at.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tav::bench {

// One request the farm saw: the host it was for, its path and query, when (on Now()) its head had
// arrived, and when it ended: its answer handed to the system in full, its connection closed by the
// farm, or its connection closed by the client.
struct ServedRequest {
  std::string host;
  std::string path;
  double arrived = 0;
  double ended = 0;
};

class ServiceFarm {
 public:
  // Listens on one port, the same on every address of `addresses` (dotted loopback addresses); throws
  // std::runtime_error if that cannot be done.
  ServiceFarm(const std::vector<std::string>& addresses, std::size_t page_bytes);
  ~ServiceFarm();
  ServiceFarm(const ServiceFarm&) = delete;
  ServiceFarm& operator=(const ServiceFarm&) = delete;

  int port() const { return port_; }
  // "http://ADDRESS:PORT" followed by `path`.
  std::string Url(const std::string& address, const std::string& path) const;
  // Every request whose head had arrived, in order of arrival; one still open has `ended` 0.
  std::vector<ServedRequest> Requests() const;
  // How many requests have arrived whose path begins with `prefix`.
  std::size_t Count(const std::string& prefix) const;

 private:
  void Serve();
  void Answer(int connection, std::string local_host);
  // Waits `seconds` on `connection`: true when they have passed, false as soon as the client closes
  // the connection (or it fails) or the farm is stopping.
  bool Pause(double seconds, int connection);

  std::vector<int> listeners_;
  std::vector<std::string> addresses_;
  int port_ = 0;
  std::size_t page_bytes_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable handlers_done_;
  std::size_t handlers_ = 0;
  std::vector<ServedRequest> requests_;
  std::thread thread_;
};

// A page of about `bytes` (at least a few hundred) that looks like a service's page: a style sheet, a
// header, paragraphs, a table, a form, and a script that builds a list and runs a timer, all in the
// page itself.
std::string ServicePage(const std::string& title, std::size_t bytes);

// A heavy page: a service page of 5 MB (a large document of sections and tables; with `text_only`, of
// paragraphs of text only), whose script keeps 200 MB of arrays and then keeps the processor busy
// for 2 s.
std::string HeavyServicePage(const std::string& title, bool text_only);

// The load the requests put on their hosts: the most requests any one host had open at once, and the
// shortest time between the arrivals of two requests on one host (infinity when no host had two).
struct HostLoad {
  std::size_t hosts = 0;
  std::size_t most_in_flight = 0;
  std::string most_in_flight_host;
  double shortest_gap = 0;
  std::string shortest_gap_host;
  std::string shortest_gap_paths;  // of the two requests, "first then second"
};

// The program spaces two requests on one host from the moments it asks its browser for them; each
// reaches the service a moment later, and that moment varies (by up to 0.24 s on the test machine in a
// one-slot run), so the service's log may show two requests that much closer together than one wait.
// The benchmarks' checks allow for it.
inline constexpr double kRequestJitter = 0.3;

HostLoad LoadOnHosts(const std::vector<ServedRequest>& requests);

// Writes the requests to `file`, one a line: host, path, arrival and end in seconds after `origin`,
// separated by tabs (an end of -1: still open). Throws std::runtime_error if it cannot be written.
void WriteRequestLog(const std::vector<ServedRequest>& requests, double origin, const std::string& file);

}  // namespace tav::bench
