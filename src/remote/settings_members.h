#pragma once

// The readable names under which the controller application sees the stored
// settings keys, for the settings download and the upload, taken from the
// settings registry.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "pipeline/settings_registry.h"

namespace quorvane::remote {

struct SettingsMember {
  std::string_view member;
  std::string_view key;
  // An upload's empty text leaves the setting as it is.
  bool skips_empty_text = false;
};

namespace members_detail {
consteval std::size_t count(bool upload) {
  return static_cast<std::size_t>(std::count_if(
      pipeline::SETTINGS.begin(), pipeline::SETTINGS.end(), [&](const pipeline::Setting& row) {
        return upload ? row.upload_position >= 0 : !row.member.empty();
      }));
}
}  // namespace members_detail

// The settings members of a settings download, in reply order (the registry's).
inline constexpr auto DOWNLOAD_SETTINGS_MEMBERS = [] {
  std::array<SettingsMember, members_detail::count(false)> members{};
  std::size_t next = 0;
  for (const auto& row : pipeline::SETTINGS)
    if (!row.member.empty()) members[next++] = {row.member, row.key};
  return members;
}();

// The settings fields of an upload in the order they are read; the device id,
// the passkey fields and the program name are handled on their own.
inline constexpr auto UPLOAD_SETTINGS_MEMBERS = [] {
  std::array<SettingsMember, members_detail::count(true)> members{};
  for (const auto& row : pipeline::SETTINGS)
    if (row.upload_position >= 0)
      members[static_cast<std::size_t>(row.upload_position)] = {row.member, row.key,
                                                                row.upload_skips_empty_text};
  return members;
}();

static_assert(DOWNLOAD_SETTINGS_MEMBERS.size() == 54);
static_assert(UPLOAD_SETTINGS_MEMBERS.size() == 50);

}  // namespace quorvane::remote
