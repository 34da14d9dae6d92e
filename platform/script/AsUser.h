#pragma once
// Doing one thing as another user, from a process that runs as root.

#include <functional>
#include <optional>
#include <sys/types.h>

namespace platform::script {

// The user who asked for administrator rights when this process got them through pkexec
// (PKEXEC_UID); nullopt otherwise.
std::optional<uid_t> askingUser();

// Runs work in a child that has become user (groups, ids, HOME) and waits for it. work's
// Error comes back as an Error here; other failures as an Error with their reason.
void runAsUser(uid_t user, const std::function<void()>& work);

} // namespace platform::script
