#pragma once
// The signals that stop a run (SIGTERM, SIGINT, SIGHUP, SIGQUIT) and the download's named
// temporary file: a run stopped mid-transfer removes that file rather than leaving a partial
// one behind, and the few steps that must not be cut in two hold the signals back. This is
// process-wide state, so one temporary file is guarded at a time.

#include <csignal>
#include <string>

namespace haulquill {

// Until ReleaseTemporary(), a stopping signal removes the file name in folder (a descriptor)
// and then ends the process as the signal would have. A name longer than a file name can be
// is not guarded.
void GuardTemporary(int folder, const std::string& name);

// The signals' earlier actions back; nothing when no file is guarded.
void ReleaseTemporary();

// Holds the stopping signals back while it lives: a run stopped between giving the new file a
// name and renaming it over the old one would leave that name behind, and one stopped halfway
// through copying the reply over the old file would leave part of each.
class SignalsHeld {
  public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous_;
};

} // namespace haulquill
