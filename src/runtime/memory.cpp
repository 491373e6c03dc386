/*
 * Sets glibc's heap thresholds through mallopt once per process, on the first call only.
 */
#include "runtime/memory.h"

#include <malloc.h>

void TuneMemoryAllocator()
{
    static const bool done = [] {
        mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
        mallopt(M_TOP_PAD, 64 * 1024 * 1024);
        mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
        return true;
    }();
    (void)done;
}
