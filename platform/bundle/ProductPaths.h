#pragma once
// The installed product's fixed places, which the agent, the post-install tool and the
// console agree on: the application bundle, its settings folder and the files there, and
// the synced folder's place shared by every user.

#include <string_view>

namespace platform::bundle::product {

inline constexpr std::string_view bundle = "/Applications/SkelvanePlus.app";
inline constexpr std::string_view resources = "/Applications/SkelvanePlus.app/Contents/Resources";
// Open to every user (the post-install tool makes it so).
inline constexpr std::string_view settings =
    "/Applications/SkelvanePlus.app/Contents/Resources/settings";
inline constexpr std::string_view splashFile =
    "/Applications/SkelvanePlus.app/Contents/Resources/settings/splash";
// Its presence alone tells that the synced folder is set up.
inline constexpr std::string_view nookdirPresenceFile =
    "/Applications/SkelvanePlus.app/Contents/Resources/settings/nookdir.path";
inline constexpr std::string_view sharedNookdir = "/Users/Shared/Skelvane";

} // namespace platform::bundle::product
