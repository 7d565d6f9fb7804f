/*
 * Starts GStreamer at most once per process, and searches a bin for the elements one factory made.
 */
#include "gstHandles.h"

#include <atomic>
#include <mutex>

namespace {
// Set once the start has run, whether or not it failed, so GstInitDone tells that EnsureGstInit
// would return without waiting.
std::atomic<bool> initDone{false};
}

std::optional<std::string> EnsureGstInit() {
  static std::once_flag once;
  // Kept across calls: each later call returns the first attempt's failure, and gst_init_check is
  // never retried.
  static std::optional<std::string> failure;
  std::call_once(once, [] {
    GError* raw = nullptr;
    if (!gst_init_check(nullptr, nullptr, &raw)) {
      TGErrorPtr error(raw);
      failure = error ? error->message : "GStreamer could not be initialised.";
    }
    initDone = true;
  });
  return failure;
}

bool GstInitDone() { return initDone; }

bool AnyElementOf(GstBin* bin, const char* factory, const std::function<bool(GstElement*)>& found) {
  TGstIteratorPtr elements(gst_bin_iterate_all_by_element_factory_name(bin, factory));
  if (!elements) return false;
  GValue item = G_VALUE_INIT;
  bool any = false;
  // Ends at the first element found answers true for; a resync restarts the walk, so an element
  // may be seen twice.
  for (bool done = false; !done && !any;) {
    switch (gst_iterator_next(elements.get(), &item)) {
      case GST_ITERATOR_OK:
        any = found(GST_ELEMENT(g_value_get_object(&item)));
        g_value_reset(&item);
        break;
      case GST_ITERATOR_RESYNC:
        gst_iterator_resync(elements.get());
        break;
      default:
        done = true;
    }
  }
  g_value_unset(&item);
  return any;
}
