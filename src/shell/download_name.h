#pragma once
// The names a download is saved under in the user's download folder. Qt-free.

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

// The suggested name as one plain, visible file name of at most 255 bytes: its last path
// part, each run of control characters made one space, leading dots and spaces and trailing
// dots and spaces dropped, the stem cut before the extension when too long; "download" when
// nothing usable is left. A name that is already plain stays as it is.
std::string download_base_name(std::string_view suggested);

// The last number tried, for staging names and for numbered names alike.
inline constexpr int MAX_DOWNLOAD_NUMBER = 999;

// The n-th name to try for a base name: the name itself for 0, then "stem (n).ext" (a
// ".tar.*" pair stays one extension). The stem is cut, at a character boundary, so that
// the name fits a file name's 255 bytes.
std::string numbered_download_name(std::string_view base, int n);

// The hidden name a download arrives under, claimed empty: ".lumivaro-download-<id>-<n>".
// The engine writes beside it, under the same name with DOWNLOAD_PART_SUFFIX, until the file
// is whole and replaces the claim.
std::string download_staging_name(std::uint32_t id, int n);
inline constexpr std::string_view DOWNLOAD_PART_SUFFIX = ".download";

enum class StagingName { None, Claim, Part };
// Whether a name in the download folder is exactly one of download_staging_name's (n up to
// MAX_DOWNLOAD_NUMBER), or the engine's part file beside one.
StagingName staging_name_kind(std::string_view name);

}  // namespace shell
