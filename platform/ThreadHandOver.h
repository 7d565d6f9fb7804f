// Hand-overs between threads that a race detector built into this program
// cannot see: GStreamer starts a pipeline's streaming threads after its
// set-up, and set_state(NULL) returns after their last callback, ordering
// these with GLib's locks; Qt's thread pool hands a task to a thread under
// its own. HandOver(what) on the giving side, TakeOver(what) on the taking
// side tell ThreadSanitizer; in other builds they do nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define CHIMORA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CHIMORA_THREAD_SANITIZER 1
#endif
#endif

#if CHIMORA_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
inline void HandOver(const void* what) { __tsan_release(const_cast<void*>(what)); }
inline void TakeOver(const void* what) { __tsan_acquire(const_cast<void*>(what)); }
#else
inline void HandOver(const void*) {}
inline void TakeOver(const void*) {}
#endif
