// Events per second through the ring: one producer (as the main thread) queues records as fast
// as the ring takes them; the consumer thread drains them as the X server thread does.
#include "ring_probe.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {
std::atomic<long> delivered{0};
void count(const ProbeCall *, void *) { delivered.fetch_add(1, std::memory_order_relaxed); }
} // namespace

int main()
{
    constexpr long kEvents = 5'000'000;
    probe_install(count, nullptr);
    std::atomic<bool> done{false};
    std::thread consumer([&] {
        while (!done.load() || probe_ring_length() > 0)
            probe_drain();
    });
    auto start = std::chrono::steady_clock::now();
    long queued = 0;
    DarwinEventRecord e{};
    e.bytes[0] = 6;   // motion
    while (queued < kEvents) {
        if (probe_ring_length() >= 250)
            continue;
        DarwinEQEnqueue(&e);
        queued++;
    }
    done = true;
    consumer.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("event ring: %ld events delivered in %.3f s = %.0f events/s\n", delivered.load(), seconds,
           delivered.load() / seconds);
    return delivered.load() == kEvents ? 0 : 1;
}
