/*
 * Rewrites a view's history by a round trip: the session state is serialized, decoded as a
 * GVariant, cut down to one entry, encoded again and restored into the same view. Every check
 * returns before the restore, so a state that fails one leaves the view as it was.
 */
#include "engine/fresh_history.h"

#include <memory>
#include <string>

#include "platform/glib_holders.h"

namespace tav {
namespace {

// The engine's saved form of a view's history (webkit_web_view_session_state_serialize, version 2):
// the version, the entries (each a title, the main frame's state and the policy for external
// addresses) and the index of the current one.
constexpr const char* kEntriesType = "a(s(ssssasmayxx(ii)dm(sa(uaysxmxmds))av)u)";

struct StateUnref {
  void operator()(WebKitWebViewSessionState* state) const { webkit_web_view_session_state_unref(state); }
};
using StatePtr = std::unique_ptr<WebKitWebViewSessionState, StateUnref>;

}  // namespace

void KeepOnlyTheCurrentEntry(WebKitWebView* view) {
  if (webkit_back_forward_list_get_length(webkit_web_view_get_back_forward_list(view)) <= 1) return;
  StatePtr state(webkit_web_view_get_session_state(view));
  if (!state) return;
  GBytesPtr bytes(webkit_web_view_session_state_serialize(state.get()));
  const std::string type = std::string("(q") + kEntriesType + "mu)";
  GVariantPtr saved(
      g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(type.c_str()), bytes.get(), FALSE)));
  // The bytes were loaded as not trusted (FALSE above). GVariant gives default values for parts
  // that do not fit the type, so without this check a damaged state could be restored as an
  // empty-looking entry.
  if (!g_variant_is_normal_form(saved.get())) return;
  guint16 version = 0;
  GVariantPtr entries(g_variant_get_child_value(saved.get(), 1));
  GVariantPtr current_index(g_variant_get_child_value(saved.get(), 2));
  g_variant_get_child(saved.get(), 0, "q", &version);
  GVariantPtr index(g_variant_get_maybe(current_index.get()));
  if (!index) return;
  const guint32 current = g_variant_get_uint32(index.get());
  if (current >= g_variant_n_children(entries.get())) return;
  GVariantPtr entry(g_variant_get_child_value(entries.get(), current));
  GVariant* children[] = {entry.get()};
  // The array starts with a floating reference, which the "@" in the format below takes over, so
  // it needs no holder.
  GVariant* only = g_variant_new_array(nullptr, children, 1);
  const std::string format = std::string("(q@") + kEntriesType + "mu)";
  // "mu" takes two arguments, TRUE for present and then the value: entry 2 of 3 becomes entry 0 of
  // 1.
  GVariantPtr trimmed(g_variant_ref_sink(g_variant_new(format.c_str(), version, only, TRUE, guint32{0})));
  GBytesPtr trimmed_bytes(g_variant_get_data_as_bytes(trimmed.get()));
  StatePtr fresh(webkit_web_view_session_state_new(trimmed_bytes.get()));
  if (fresh) webkit_web_view_restore_session_state(view, fresh.get());
}

}  // namespace tav
