// The address ranges that Wine needs free in a process it runs in, reserved (no access, no
// memory committed) before anything else of Program Host is mapped, and published to Wine
// through `wine_main_preload_info`, which Wine's library looks up in the executable. Wine maps
// its own memory over these reservations; nothing else ever uses them. A range below the
// lowest address this system lets a process map starts there instead; a range that cannot be
// reserved is not published.
#include <cstddef>
#include <cstdio>
#include <sys/mman.h>

namespace {

struct PreloadRange {
    void *addr;
    size_t size;
};

const struct {
    unsigned long base;
    unsigned long size;
} kReservations[] = {{0x1000, 0x40000000}, {0x7f000000, 0x3000000}};

// The reserved ranges, ended by an empty one.
PreloadRange g_reserved[sizeof kReservations / sizeof kReservations[0] + 1];

unsigned long lowestMappableAddress()
{
    unsigned long lowest = 65536;
    if (FILE *f = fopen("/proc/sys/vm/mmap_min_addr", "re")) {
        if (fscanf(f, "%lu", &lowest) != 1)
            lowest = 65536;
        fclose(f);
    }
    return lowest;
}

} // namespace

extern "C" {
__attribute__((visibility("default"))) PreloadRange *wine_main_preload_info = nullptr;
}

__attribute__((constructor(101))) static void reserveWineAddressRanges()
{
    const unsigned long lowest = lowestMappableAddress();
    int count = 0;
    for (const auto &range : kReservations) {
        unsigned long base = range.base, end = range.base + range.size;
        if (base < lowest)
            base = (lowest + 0xfff) & ~0xffful;
        if (base >= end)
            continue;
        void *want = reinterpret_cast<void *>(base);
        void *got = mmap(want, end - base, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE,
                         -1, 0);
        if (got == want) {
            g_reserved[count++] = {got, end - base};
        } else if (got != MAP_FAILED) {
            munmap(got, end - base); // an old kernel that took the address as a hint
        }
    }
    if (count > 0)
        wine_main_preload_info = g_reserved;
}
