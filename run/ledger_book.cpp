/*
 * Turns the ledger's text into a map from host to latest request, and back. Read, Claimed and Left
 * all store through Note, which checks host and time, so bad entries never reach the map. Ages are
 * measured against the now given at construction, so a book stands for one moment.
 */
#include "run/ledger_book.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace tav {
namespace {

constexpr std::string_view kHeading = "tav hosts 1 ";
constexpr std::size_t kLongestHost = 255;
constexpr std::string_view kClaimed = " claimed";
// A time written by another process may be a little ahead of this one's reading of the clock.
constexpr double kAheadAllowed = 1;

// A host as TargetHost writes one: printable ASCII without blanks or capitals.
bool IsHost(std::string_view host) {
  if (host.empty() || host.size() > kLongestHost) return false;
  return std::all_of(host.begin(), host.end(),
                     [](char c) { return c > ' ' && c <= '~' && !(c >= 'A' && c <= 'Z'); });
}

}  // namespace

void LedgerBook::Read(std::string_view text) {
  // A line split by this cut has lost its newline, so the loop below drops it.
  text = text.substr(0, kMostBytes);
  const std::size_t first_end = text.find('\n');
  if (first_end == std::string_view::npos) return;
  if (text.substr(0, first_end) != std::string(kHeading) + boot_id_) return;
  text.remove_prefix(first_end + 1);
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    std::string_view seconds = line.substr(blank + 1);
    Request request;
    // For "12.500 claimed" the suffix comes off and 12.500 is left to parse.
    if (seconds.size() > kClaimed.size() && seconds.substr(seconds.size() - kClaimed.size()) == kClaimed) {
      seconds.remove_suffix(kClaimed.size());
      request.claimed = true;
    }
    const auto [rest, error] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), request.at);
    // The number must fill the whole field: "12.5x" parses as 12.5 but leaves "x", so the line is
    // skipped.
    if (error != std::errc() || rest != seconds.data() + seconds.size()) continue;
    Note(line.substr(0, blank), request);
  }
}

void LedgerBook::Note(std::string_view host, Request request) {
  const double at = request.at;
  if (!IsHost(host) || !std::isfinite(at) || at < 0 || at > now_ + kAheadAllowed) return;
  if (at < now_ - kKeepSeconds) return;
  const auto [it, made] = hosts_.try_emplace(std::string(host), request);
  // On equal times the newer note wins, so Left at the same now as Claimed clears the claimed
  // mark.
  if (!made && at >= it->second.at) it->second = request;
}

std::string LedgerBook::Text() const {
  std::vector<std::pair<double, const std::string*>> latest;
  latest.reserve(hosts_.size());
  for (const auto& [host, request] : hosts_) latest.emplace_back(request.at, &host);
  if (latest.size() > kMostHosts) {
    // This only moves the latest kMostHosts to the front, unsorted; line order is free because
    // Read compares times.
    std::nth_element(latest.begin(), latest.begin() + kMostHosts, latest.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    latest.resize(kMostHosts);
  }
  std::string text = std::string(kHeading) + boot_id_ + "\n";
  for (const auto& [at, host] : latest) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", at);
    // The host pointers stay valid because hosts_ does not change while the text is built.
    text += *host + " " + seconds + (hosts_.find(*host)->second.claimed ? std::string(kClaimed) : "") + "\n";
  }
  return text;
}

LedgerBook::Request LedgerBook::LastRequest(const std::string& host) const {
  const auto it = hosts_.find(host);
  // An unknown host yields the default request, whose time of -1 no stored entry can have.
  return it == hosts_.end() ? Request{} : it->second;
}

}  // namespace tav
