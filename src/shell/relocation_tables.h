#pragma once
// The dynamic loader's relocation tables of the libraries in the process. The loader reads them
// once, while it loads, and their pages would stay mapped for the process's whole life: about
// 11 MiB for the engine's library alone, in the program and again in the engine's zygote.
// Internal to the shell.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace shell {

struct PageRange {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  bool operator==(const PageRange&) const = default;
};

struct LoadSegment {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  bool writable = false;
};

// The whole pages of a table that lies inside one read-only segment of its library, or none.
// Such pages only ever hold the file's bytes, so dropping them loses nothing: a later read
// brings them back from the file.
std::optional<PageRange> releasable_pages(std::uintptr_t table, std::size_t size, std::span<const LoadSegment> segments,
                                          std::size_t page_size);

// The releasable pages of every loaded library's relocation tables, except those the loader
// still reads on a function's first call. A library that patches its own code is left alone.
std::vector<PageRange> relocation_table_pages();

// Hands those pages back to the page cache.
void release_relocation_tables();

}  // namespace shell
