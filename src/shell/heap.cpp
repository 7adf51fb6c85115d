#include "shell/heap.h"

#include <cstdlib>  // names the C library
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace shell {

void limit_heap_arenas() {
#if defined(__GLIBC__)
  (void)::mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace shell
