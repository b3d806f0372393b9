/*
 * Runs the link-check script in the page shown and turns its results into LinkAnswer values. Start
 * sends the arguments and returns without waiting; the script's result comes to OnAnswered, which
 * hands it to the callback under its request number. Later findings are posted as messages, which
 * ReadMessage takes apart. Both ways end in ReadAnswer, so a result and a message share one form.
 */
#include "platform/link_check.h"

#include <memory>
#include <string_view>
#include <utility>

#include "platform/link_check_script.h"

namespace tav {
namespace {

// The script world of the link check: the page's own scripts cannot reach it.
constexpr const char* kLinkCheckWorld = "tav-check";

// Travels with one asynchronous call as its user data: Start allocates it and OnAnswered frees it.
struct CheckTag {
  LinkCheck* check;
  unsigned request;
};

// The script's answer is an object with the outcome, the note on the page, the title and, for a link,
// its href and rel.
LinkAnswer ReadAnswer(JSCValue* answer) {
  LinkAnswer read;
  if (answer == nullptr || !jsc_value_is_object(answer)) return read;
  // A property that is missing or not a string reads as empty text, so the rest of the answer
  // still counts.
  auto text = [&](const char* name) {
    GObjectPtr<JSCValue> value(jsc_value_object_get_property(answer, name));
    if (!value || !jsc_value_is_string(value.get())) return std::string();
    GCharPtr chars(jsc_value_to_string(value.get()));
    return std::string(chars ? chars.get() : "");
  };
  const std::string outcome = text("outcome");
  read.note = text("reason");
  // The engine's own title stops at a NUL; the check's is whole.
  read.title = text("title");
  // An outcome not listed here leaves the finding at its default, while the note and title are
  // kept.
  if (outcome == "linked") {
    read.finding = LinkFinding::kLinked;
    read.link = text("link");
    read.rel = text("rel");
  } else if (outcome == "mentioned") {
    read.finding = LinkFinding::kMentioned;
  } else if (outcome == "loaded") {
    read.finding = LinkFinding::kNone;
  }
  return read;
}

}  // namespace

LinkCheck::LinkCheck(WebKitWebView* view, std::function<void(unsigned, LinkAnswer)> on_answer)
    : view_(view), on_answer_(std::move(on_answer)) {
  webkit_user_content_manager_register_script_message_handler(webkit_web_view_get_user_content_manager(view_),
                                                              kMessageHandler, kLinkCheckWorld);
}

// The view must still be alive here. The member checks_ is destroyed after this body and cancels
// the calls under way.
LinkCheck::~LinkCheck() {
  webkit_user_content_manager_unregister_script_message_handler(
      webkit_web_view_get_user_content_manager(view_), kMessageHandler, kLinkCheckWorld);
}

std::optional<std::pair<unsigned, LinkAnswer>> LinkCheck::ReadMessage(JSCValue* message) {
  if (message == nullptr || !jsc_value_is_object(message)) return std::nullopt;
  GObjectPtr<JSCValue> request(jsc_value_object_get_property(message, "request"));
  // Without a number the message cannot be matched to a page, so it is dropped whole.
  if (!request || !jsc_value_is_number(request.get())) return std::nullopt;
  return std::make_pair(static_cast<unsigned>(jsc_value_to_double(request.get())), ReadAnswer(message));
}

void LinkCheck::Start(const std::string& site, unsigned request, unsigned watch,
                      const std::string& robots_header) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "site", g_variant_new_string(site.c_str()));
  // The number the watch's messages carry.
  g_variant_builder_add(&arguments, "{sv}", "request", g_variant_new_double(watch));
  g_variant_builder_add(&arguments, "{sv}", "robotsHeader", g_variant_new_string(robots_header.c_str()));
  const std::string_view script = LinkCheckScript();
  webkit_web_view_call_async_javascript_function(
      view_, script.data(), static_cast<gssize>(script.size()), g_variant_builder_end(&arguments),
      kLinkCheckWorld, nullptr, checks_.cancellable.get(), OnAnswered, new CheckTag{this, request});
}

void LinkCheck::OnAnswered(GObject* view, GAsyncResult* result, gpointer data) {
  // Takes the tag back first, so that the early return frees it too.
  std::unique_ptr<CheckTag> tag(static_cast<CheckTag*>(data));
  GError* raw_error = nullptr;
  GObjectPtr<JSCValue> answer(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  GErrorPtr error(raw_error);
  // Has to come before tag->check is used, which after a cancellation points to a destroyed
  // LinkCheck. With another error the answer is null, and ReadAnswer makes of it one that found
  // nothing.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the check is gone
  tag->check->on_answer_(tag->request, ReadAnswer(answer.get()));
}

}  // namespace tav
