#pragma once
// The id by which this installation presents itself to the notification service.

#include <cstdint>
#include <string>

namespace lumivaro {

// 100-ns intervals since 1601-01-01 00:00 UTC.
std::int64_t wall_clock_filetime_now();

// A version-4-shaped id derived from the clock reading and the process id alone.
std::string device_id_from(std::int64_t filetime, std::uint32_t pid);

std::string new_device_id();

}  // namespace lumivaro
