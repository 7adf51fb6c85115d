#pragma once
// The process's heap as the C library's allocator keeps it. Internal to the shell.

namespace shell {

// At most two allocator arenas from now on: the engine's many threads would each get one, and
// the free space left in each stays with the process. Made before the first thread starts.
void limit_heap_arenas();

}  // namespace shell
