#include "shell/relocation_tables.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>

// No library walks the loader's tables; the C library's program-header walk is the interface.

namespace shell {
namespace {

struct TableTags {
  ElfW(Sxword) address;
  ElfW(Sxword) size;
};

// The eager tables; DT_JMPREL is left out, the loader reads it as functions are first called.
constexpr std::array<TableTags, 3> TABLES = {{{DT_RELA, DT_RELASZ}, {DT_REL, DT_RELSZ}, {DT_RELR, DT_RELRSZ}}};

struct Walk {
  std::size_t page_size = 0;
  std::vector<PageRange> pages;
};

int add_library_tables(dl_phdr_info* info, std::size_t, void* data) {
  auto& walk = *static_cast<Walk*>(data);
  const ElfW(Dyn)* dynamic = nullptr;
  std::vector<LoadSegment> segments;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the loader gives a library's addresses as integers.
    if (header.p_type == PT_DYNAMIC) dynamic = reinterpret_cast<const ElfW(Dyn)*>(begin);
    if (header.p_type == PT_LOAD) segments.push_back({begin, begin + header.p_memsz, (header.p_flags & PF_W) != 0});
  }
  if (dynamic == nullptr) return 0;
  std::array<std::uintptr_t, TABLES.size()> address{};
  std::array<std::size_t, TABLES.size()> size{};
  for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
    if (entry->d_tag == DT_TEXTREL || (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL) != 0)) return 0;
    for (std::size_t t = 0; t < TABLES.size(); ++t) {
      if (entry->d_tag == TABLES[t].address) address[t] = entry->d_un.d_ptr;
      if (entry->d_tag == TABLES[t].size) size[t] = entry->d_un.d_val;
    }
  }
  for (std::size_t t = 0; t < TABLES.size(); ++t) {
    if (address[t] == 0 || size[t] == 0) continue;
    // The C library turns these entries into addresses where the dynamic section is writable;
    // elsewhere they stay offsets from the library's base.
    const std::uintptr_t table = address[t] < info->dlpi_addr ? info->dlpi_addr + address[t] : address[t];
    if (auto pages = releasable_pages(table, size[t], segments, walk.page_size)) walk.pages.push_back(*pages);
  }
  return 0;
}

}  // namespace

std::optional<PageRange> releasable_pages(std::uintptr_t table, std::size_t size, std::span<const LoadSegment> segments,
                                          std::size_t page_size) {
  if (page_size == 0 || size == 0 || table + size < table) return std::nullopt;
  const std::uintptr_t end = table + size;
  for (const LoadSegment& segment : segments) {
    if (table < segment.begin || end > segment.end) continue;
    if (segment.writable) return std::nullopt;
    const std::uintptr_t first = (table + page_size - 1) / page_size * page_size;
    const std::uintptr_t last = end / page_size * page_size;
    if (last <= first) return std::nullopt;
    return PageRange{first, last};
  }
  return std::nullopt;
}

std::vector<PageRange> relocation_table_pages() {
  Walk walk;
  walk.page_size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  ::dl_iterate_phdr(add_library_tables, &walk);
  return walk.pages;
}

void release_relocation_tables() {
  for (const PageRange& range : relocation_table_pages()) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the ranges are page arithmetic on those addresses.
    (void)::madvise(reinterpret_cast<void*>(range.begin), range.end - range.begin, MADV_DONTNEED);
  }
}

}  // namespace shell
