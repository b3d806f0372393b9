#include "engine/link_check.h"

#include <memory>
#include <string_view>
#include <utility>

#include "engine/link_check_script.h"

namespace tav {
namespace {

// The script world of the link check: the page's own scripts cannot reach it.
constexpr const char* kLinkCheckWorld = "tav-check";

struct CheckTag {
  LinkCheck* check;
  unsigned request;
};

// The script's answer is an object with the outcome, the note on the page, the title and, for a link,
// its href and rel.
LinkAnswer ReadAnswer(JSCValue* answer) {
  LinkAnswer read;
  if (answer == nullptr || !jsc_value_is_object(answer)) return read;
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

// A text as a JavaScript string literal: every character but ASCII letters, digits and a few marks is
// written as a \u escape of its UTF-16 code units, so that nothing in it ends the literal.
std::string ScriptString(const std::string& text) {
  std::string literal = "\"";
  glong length = 0;
  gunichar2* units =
      g_utf8_to_utf16(text.c_str(), static_cast<glong>(text.size()), nullptr, &length, nullptr);
  for (glong i = 0; units != nullptr && i < length; ++i) {
    const gunichar2 unit = units[i];
    if (unit < 0x80 &&
        (g_ascii_isalnum(static_cast<char>(unit)) || unit == '.' || unit == '-' || unit == '/')) {
      literal += static_cast<char>(unit);
    } else {
      char escape[8];
      g_snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
      literal += escape;
    }
  }
  g_free(units);
  return literal + "\"";
}

// A frame's address without its fragment: a fragment names no other document.
std::string WithoutFragment(const std::string& address) { return address.substr(0, address.find('#')); }

// A frame's question for its document's X-Robots-Tag header, by the document's address (read through
// the prototype's accessor, as the check reads everything): a script expression, the promise of the
// answer, or null when it cannot be asked.
std::string AskForHeader() {
  return "(() => {\n"
         "  const url = Object.getOwnPropertyDescriptor(Document.prototype, \"URL\").get;\n"
         "  try {\n"
         "    return window.webkit.messageHandlers." +
         std::string(LinkCheck::kHeaderHandler) +
         ".postMessage(Reflect.apply(url, document, []));\n"
         "  } catch (e) {\n"
         "    return null;\n"
         "  }\n"
         "})()";
}

}  // namespace

LinkCheck::LinkCheck(WebKitWebView* view, std::function<void(unsigned, LinkAnswer)> on_answer)
    : view_(view), on_answer_(std::move(on_answer)) {
  webkit_user_content_manager_register_script_message_handler(webkit_web_view_get_user_content_manager(view_),
                                                              kMessageHandler, kLinkCheckWorld);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      webkit_web_view_get_user_content_manager(view_), kHeaderHandler, kLinkCheckWorld);
}

LinkCheck::~LinkCheck() {
  RemoveFrameCheck();
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  webkit_user_content_manager_unregister_script_message_handler(manager, kMessageHandler, kLinkCheckWorld);
  webkit_user_content_manager_unregister_script_message_handler(manager, kHeaderHandler, kLinkCheckWorld);
}

void LinkCheck::FrameResponded(const std::string& address, const std::string& robots_header) {
  if (robots_header.empty()) {
    frame_headers_.erase(WithoutFragment(address));
  } else {
    frame_headers_[WithoutFragment(address)] = robots_header;
  }
}

// With no value to answer in, the engine's own reply (undefined) leaves the frame's check to run with "".
void LinkCheck::AnswerHeader(JSCValue* address, WebKitScriptMessageReply* reply) const {
  if (address == nullptr) return;
  std::string header;
  if (jsc_value_is_string(address)) {
    GCharPtr chars(jsc_value_to_string(address));
    if (auto found = frame_headers_.find(WithoutFragment(chars ? chars.get() : ""));
        found != frame_headers_.end())
      header = found->second;
  }
  GObjectPtr<JSCValue> value(jsc_value_new_string(jsc_value_get_context(address), header.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

std::optional<LinkCheck::Message> LinkCheck::ReadMessage(JSCValue* message) {
  if (message == nullptr || !jsc_value_is_object(message)) return std::nullopt;
  GObjectPtr<JSCValue> request(jsc_value_object_get_property(message, "request"));
  if (!request || !jsc_value_is_number(request.get())) return std::nullopt;
  Message read;
  read.request = static_cast<unsigned>(jsc_value_to_double(request.get()));
  read.answer = ReadAnswer(message);
  GObjectPtr<JSCValue> frame(jsc_value_object_get_property(message, "frame"));
  if (frame && jsc_value_is_string(frame.get())) {
    GCharPtr address(jsc_value_to_string(frame.get()));
    read.frame = address ? address.get() : "";
  }
  return read;
}

// The script runs at the end of each frame's parsing, as the page's own check runs at its completion;
// the main frame is left to that check, which is given the page's X-Robots-Tag header. A frame's
// script may change its document's address (history.pushState, replaceState) before that, so the
// question for the frame's own header is asked as its document starts, before any script of the
// frame has run; the answer waits in this world's globals, which no script of the page reaches (a
// document the first script missed asks at the end). The check runs with "" when the question cannot
// be asked. The header, once answered, waits there too, for the check of a page of the frame's
// origin, which reads the frame's links with the page's.
void LinkCheck::CheckFrames(const std::string& site, unsigned watch) {
  RemoveFrameCheck();
  frame_headers_.clear();
  if (site.empty()) return;
  const std::string start =
      "if (window !== window.top) {\n"
      "  const asked = " +
      AskForHeader() +
      ";\n"
      "  Object.defineProperty(globalThis, \"tavHeaderAsked\", {value: asked});\n"
      "  if (asked) asked.then((header) => Object.defineProperty(globalThis, \"tavHeader\","
      " {value: String(header)}), () => {});\n"
      "}";
  const std::string source =
      "if (window !== window.top) (function(site, request) {\n"
      "const run = (robotsHeader) => (function(site, request, robotsHeader, frame) {\n" +
      std::string(LinkCheckScript()) +
      "\n})(site, request, typeof robotsHeader === \"string\" ? robotsHeader : \"\", true);\n"
      "const kept = Object.getOwnPropertyDescriptor(globalThis, \"tavHeaderAsked\");\n"
      "const asked = kept ? kept.value : " +
      AskForHeader() +
      ";\n"
      "if (asked) asked.then(run, () => run(\"\")); else run(\"\");\n"
      "})(" +
      ScriptString(site) + ", " + std::to_string(watch) + ");";
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  frame_start_ = webkit_user_script_new_for_world(start.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                  kLinkCheckWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, frame_start_);
  frame_check_ = webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kLinkCheckWorld,
                                                  nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, frame_check_);
}

void LinkCheck::RemoveFrameCheck() {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  for (WebKitUserScript** script : {&frame_start_, &frame_check_}) {
    if (*script == nullptr) continue;
    webkit_user_content_manager_remove_script(manager, *script);
    webkit_user_script_unref(*script);
    *script = nullptr;
  }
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
  std::unique_ptr<CheckTag> tag(static_cast<CheckTag*>(data));
  GError* raw_error = nullptr;
  GObjectPtr<JSCValue> answer(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  GErrorPtr error(raw_error);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the check is gone
  tag->check->on_answer_(tag->request, ReadAnswer(answer.get()));
}

}  // namespace tav
