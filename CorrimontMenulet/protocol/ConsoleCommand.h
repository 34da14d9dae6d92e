#pragma once
// The one-line console commands the agent sends to the local service, each with the marker
// file a console started in its place looks for, and the two update answers.

#include "platform/bundle/ProductPaths.h"

#include <optional>
#include <string_view>

namespace menulet::protocol {

struct ConsoleCommand {
    std::string_view line;                  // ends with exactly one "\n"
    std::optional<std::string_view> marker; // created before the console is started
};

namespace commands {
inline constexpr ConsoleCommand status{"gotostatus\n", std::nullopt};
inline constexpr ConsoleCommand restore{"gotorestore\n", "/tmp/orestore.pid"};
inline constexpr ConsoleCommand backup{"gotobackup\n", "/tmp/obackup.pid"};
inline constexpr ConsoleCommand about{"gotoabout\n", "/tmp/oabout.pid"};
inline constexpr ConsoleCommand support{"gotosupport\n", "/tmp/osupport.pid"};
inline constexpr ConsoleCommand settings{"gotosettings\n", "/tmp/osettings.pid"};
inline constexpr ConsoleCommand kvMessage{"gotokvmessage\n", "/tmp/kvmessage.pid"};
inline constexpr ConsoleCommand showSplash{"gotoshow_splash\n", "/tmp/oshowsplash.pid"};
} // namespace commands

namespace updateAnswers {
inline constexpr std::string_view requiresUpdate = "[TRAY]userRequiresUpdate\n";
inline constexpr std::string_view ignoredUpdate = "[TRAY]userIgnoredUpdate\n";
} // namespace updateAnswers

// Where the service listens, and how the console is started when it does not answer.
inline constexpr std::string_view serviceHost = "127.0.0.1";
inline constexpr int servicePort = 9560;
inline constexpr std::string_view consoleOpener = "/usr/bin/open";
inline constexpr std::string_view consoleBundle = platform::bundle::product::bundle;

} // namespace menulet::protocol
