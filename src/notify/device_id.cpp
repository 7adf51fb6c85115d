#include "notify/device_id.h"

#include <unistd.h>

#include <array>
#include <chrono>

namespace lumivaro {
namespace {

__extension__ typedef unsigned __int128 uint128;

// 1970-01-01 00:00 UTC in 100-ns intervals since 1601-01-01.
inline constexpr std::int64_t UNIX_EPOCH_FILETIME = 116'444'736'000'000'000;
inline constexpr std::int64_t FILETIME_PER_SECOND = 10'000'000;

using FiletimeTicks = std::chrono::duration<std::int64_t, std::ratio<1, FILETIME_PER_SECOND>>;

}  // namespace

std::int64_t wall_clock_filetime_now() {
  const auto since_1970 = std::chrono::floor<FiletimeTicks>(std::chrono::system_clock::now().time_since_epoch());
  return since_1970.count() + UNIX_EPOCH_FILETIME;
}

std::string device_id_from(std::int64_t filetime, std::uint32_t pid) {
  uint128 nanos = 0;
  if (filetime >= UNIX_EPOCH_FILETIME) {
    const auto d = static_cast<std::uint64_t>(filetime - UNIX_EPOCH_FILETIME);
    nanos = static_cast<uint128>(d / FILETIME_PER_SECOND) * 1'000'000'000u +
            static_cast<uint128>(d % FILETIME_PER_SECOND) * 100u;
  }
  std::uint64_t x =
      static_cast<std::uint64_t>(nanos) ^ static_cast<std::uint64_t>(nanos >> 64) ^ static_cast<std::uint64_t>(pid);
  x |= 1;

  std::array<unsigned char, 16> bytes{};
  for (auto& byte : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    byte = static_cast<unsigned char>(x & 0xFF);
    x ^= x << 17;
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);

  static constexpr char HEX[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(HEX[bytes[i] >> 4]);
    id.push_back(HEX[bytes[i] & 0x0F]);
  }
  return id;
}

std::string new_device_id() {
  return device_id_from(wall_clock_filetime_now(), static_cast<std::uint32_t>(::getpid()));
}

}  // namespace lumivaro
