/*
 * Serves one HTTP response whose body is fed piece by piece from a timer, so that a client meets a
 * page of gigabytes while the server keeps little in memory. ServeEndlessPage sets the headers and
 * hands an Endless object to a timer source on the calling thread's default main context. From
 * then on the ticks and the signal handlers share that object: a tick sends one chunk, and the
 * next waits until the message reports it written. The source owns the object and frees it through
 * Release when it ends.
 */
#include "tests/gui/endless_response.h"

#include <cstdint>
#include <string>

#include "platform/glib_holders.h"

namespace tav::testing {
namespace {

constexpr std::uint64_t kAnnouncedBytes = std::uint64_t{2} << 30;
constexpr std::uint64_t kMostBytes = std::uint64_t{3} << 30;
constexpr guint kChunkMilliseconds = 20;  // a megabyte each time: 50 MB a second at most

const std::string& Chunk() {
  static const std::string chunk = [] {
    std::string text;
    // 1008 bytes, so the loop below stops after 1041 of them, at 1049328 bytes, just past the 1
    // MiB it asks for.
    const std::string paragraph = "<p>" + std::string(1000, 'w') + "</p>\n";
    while (text.size() < (std::size_t{1} << 20)) text += paragraph;
    return text;
  }();
  return chunk;
}

// A chunk goes on each tick of a timer on the server's context, once the one before is written, so
// that the server holds one at a time, until the client goes or the bound is reached.
struct Endless {
  GObjectPtr<SoupServerMessage> msg;
  std::uint64_t total = 0;
  std::uint64_t sent = 0;
  bool written = true;
  bool gone = false;

  static void MarkWritten(SoupServerMessage*, Endless* endless) { endless->written = true; }
  static void MarkGone(SoupServerMessage*, Endless* endless) { endless->gone = true; }

  static gboolean Tick(gpointer data) {
    auto* endless = static_cast<Endless*>(data);
    if (endless->gone) return G_SOURCE_REMOVE;
    if (!endless->written) return G_SOURCE_CONTINUE;
    SoupMessageBody* body = soup_server_message_get_response_body(endless->msg.get());
    const std::string& chunk = Chunk();
    const std::uint64_t left = endless->total - endless->sent;
    const std::size_t size = left < chunk.size() ? static_cast<std::size_t>(left) : chunk.size();
    // The bytes are handed over without a copy, which holds because the chunk is a static that
    // lives until the program exits.
    soup_message_body_append(body, SOUP_MEMORY_STATIC, chunk.data(), size);
    endless->sent += size;
    endless->written = false;
    const bool last = endless->sent >= endless->total;
    if (last) soup_message_body_complete(body);
    soup_server_message_unpause(endless->msg.get());
    return last ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  }

  static void Release(gpointer data) {
    auto* endless = static_cast<Endless*>(data);
    // The handlers carry this pointer as their data, so they must go before the object does.
    g_signal_handlers_disconnect_by_data(endless->msg.get(), endless);
    delete endless;
  }
};

}  // namespace

void ServeEndlessPage(SoupServerMessage* msg, bool announce_length) {
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_set_content_type(headers, "text/html", nullptr);
  auto* endless = new Endless{GObjectPtr<SoupServerMessage>(SOUP_SERVER_MESSAGE(g_object_ref(msg)))};
  if (announce_length) {
    soup_message_headers_set_content_length(headers, static_cast<goffset>(kAnnouncedBytes));
    endless->total = kAnnouncedBytes;
  } else {
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    endless->total = kMostBytes;
  }
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  soup_message_body_set_accumulate(body, FALSE);  // what is written is dropped
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(Endless::MarkWritten), endless);
  g_signal_connect(msg, "finished", G_CALLBACK(Endless::MarkGone), endless);
  g_signal_connect(msg, "disconnected", G_CALLBACK(Endless::MarkGone), endless);
  GSourcePtr timer(g_timeout_source_new(kChunkMilliseconds));
  g_source_set_callback(timer.get(), Endless::Tick, endless, Endless::Release);
  g_source_attach(timer.get(), g_main_context_get_thread_default());
  // The context took its own reference at the attach, and so keeps the timer running.
  g_source_unref(timer.release());
}

}  // namespace tav::testing
