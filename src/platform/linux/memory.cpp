#include <malloc.h>

#include "platform/linux/linux_factories.h"

namespace qado::platform::linux_desktop {

namespace {
// Blocks this large get a mapping of their own, given back when freed; a heap keeps at most this
// much free space at its top.
constexpr int KEPT_BYTES = 1 << 20;
}  // namespace

void keep_little_free_memory() {
  // By itself glibc raises both thresholds after every large block freed (up to 32 MiB, and twice
  // that): after one large page call, the next large blocks come from the heaps, and each thread's
  // heap keeps tens of MiB of free top, which malloc_trim does not reach for a thread's heap.
  ::mallopt(M_MMAP_THRESHOLD, KEPT_BYTES);
  ::mallopt(M_TRIM_THRESHOLD, KEPT_BYTES);
}

void release_free_memory() {
  // The free pages between blocks in use stay with the process until this, in every heap.
  ::malloc_trim(0);
}

}  // namespace qado::platform::linux_desktop
