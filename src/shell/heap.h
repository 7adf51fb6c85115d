#pragma once
// The process's heap as the C library's allocator keeps it. Internal to the shell.

namespace shell {

// At most two allocator arenas from now on: the engine's many threads would each get one, and
// the free space left in each stays with the process. Made before the first thread starts.
void limit_heap_arenas();

// Gives the heap's free pages back to the system, as after a window and its pages are gone.
void release_free_heap();

}  // namespace shell
