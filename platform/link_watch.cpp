#include "platform/link_watch.h"

#include <string>
#include <utility>

#include "platform/glib_holders.h"

namespace tav {

namespace {

// The check's world, where the watch runs.
constexpr const char* kCheckWorld = "tav-check";

std::string Text(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return std::string();
  GCharPtr chars(jsc_value_to_string(value.get()));
  return std::string(chars ? chars.get() : "");
}

std::string LowerCase(std::string text) {
  for (char& c : text) c = g_ascii_tolower(c);
  return text;
}

// How good a finding is: a followed link, a nofollow link, a mention, nothing.
int Rank(const PageCompletion& page) {
  switch (page.finding) {
    case LinkFinding::kLinked:
      return LowerCase(page.rel).find("nofollow") == std::string::npos ? 3 : 2;
    case LinkFinding::kMentioned:
      return 1;
    case LinkFinding::kNone:
    case LinkFinding::kNotChecked:
      break;
  }
  return 0;
}

}  // namespace

void ReadCheckAnswer(JSCValue* answer, PageCompletion& completion) {
  if (answer == nullptr || !jsc_value_is_object(answer)) return;
  const std::string outcome = Text(answer, "outcome");
  completion.note = Text(answer, "reason");
  // The engine's own title stops at a NUL; the check's is whole.
  completion.title = Text(answer, "title");
  completion.link.clear();
  completion.rel.clear();
  if (outcome == "linked") {
    completion.finding = LinkFinding::kLinked;
    completion.link = Text(answer, "link");
    completion.rel = Text(answer, "rel");
  } else if (outcome == "mentioned") {
    completion.finding = LinkFinding::kMentioned;
  } else if (outcome == "loaded") {
    completion.finding = LinkFinding::kNone;
  }
}

LinkWatch::LinkWatch(WebKitWebView* view, std::function<void(const PageCompletion&)> on_left)
    : manager_(webkit_web_view_get_user_content_manager(view)), on_left_(std::move(on_left)) {
  handler_id_ =
      g_signal_connect(manager_, (std::string("script-message-received::") + kLinkWatchHandler).c_str(),
                       G_CALLBACK(OnMessage), this);
  webkit_user_content_manager_register_script_message_handler(manager_, kLinkWatchHandler, kCheckWorld);
}

LinkWatch::~LinkWatch() {
  g_signal_handler_disconnect(manager_, handler_id_);
  webkit_user_content_manager_unregister_script_message_handler(manager_, kLinkWatchHandler, kCheckWorld);
}

void LinkWatch::Watch(unsigned request, const PageCompletion& completion, std::string site,
                      std::string host) {
  watching_ = true;
  request_ = request;
  page_ = completion;
  page_.watched = false;
  site_ = std::move(site);
  host_ = std::move(host);
}

void LinkWatch::Offer(unsigned request, JSCValue* answer, const std::string& address) {
  if (!watching_ || request != request_ || !jsc_value_is_object(answer)) return;
  PageCompletion found = page_;
  ReadCheckAnswer(answer, found);
  found.final_address = address;
  if (Rank(found) >= Rank(page_)) page_ = std::move(found);
}

void LinkWatch::Leave() {
  if (!watching_) return;
  watching_ = false;
  if (on_left_) on_left_(page_);
}

// A message of a page left earlier, or of another request, comes too late and is dropped.
void LinkWatch::OnMessage(WebKitUserContentManager*, JSCValue* value, LinkWatch* self) {
  if (!self->watching_ || value == nullptr || !jsc_value_is_object(value)) return;
  GObjectPtr<JSCValue> request(jsc_value_object_get_property(value, "request"));
  if (!request || !jsc_value_is_number(request.get()) ||
      jsc_value_to_double(request.get()) != static_cast<double>(self->request_)) {
    return;
  }
  PageCompletion found = self->page_;
  ReadCheckAnswer(value, found);
  if (Rank(found) > Rank(self->page_)) self->page_ = std::move(found);
}

}  // namespace tav
