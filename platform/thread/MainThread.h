// The main (GUI) thread: asking where we are, asserting it, and running work there.
#pragma once

#include <functional>

namespace tq {

// True on the thread of the QCoreApplication (or when there is no application object yet).
bool isMainThread();

// Assertion failures with the product's texts:
//   "Main thread method or function called on non-main thread"
//   "Background-only method or function called on main thread"
void assertMainThread(const char *function, const char *file, int line);
void assertBackgroundThread(const char *function, const char *file, int line);

// Runs fn on the main thread.
//  wait = true:  returns after fn has run. Called on the main thread, fn runs at once (a
//                blocking queued call to one's own thread would deadlock). From another thread
//                the caller blocks until the main thread's event loop has run fn; the main
//                thread must therefore never wait for that caller.
//  wait = false: queues fn for the main thread's event loop and returns at once, also when
//                called on the main thread.
// Without an application object fn runs at once on the calling thread.
void runOnMainThread(std::function<void()> fn, bool wait);

} // namespace tq

#define TQ_ASSERT_MAIN_THREAD() ::tq::assertMainThread(Q_FUNC_INFO, __FILE__, __LINE__)
#define TQ_ASSERT_BACKGROUND_THREAD() ::tq::assertBackgroundThread(Q_FUNC_INFO, __FILE__, __LINE__)
