#include "transfer/StopSignals.h"

#include <climits>
#include <cstring>
#include <iterator>
#include <pthread.h>
#include <unistd.h>

namespace haulquill {

namespace {

// An unnamed temporary file needs no such care: the kernel drops it with the process,
// whatever the signal.
constexpr int stoppingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
int guardedFolder = -1;
char guardedName[NAME_MAX + 1];
volatile std::sig_atomic_t guarded = 0;
struct sigaction previousActions[std::size(stoppingSignals)];

void RemoveAndStop(int signal) {
    if (guarded)
        ::unlinkat(guardedFolder, guardedName, 0);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

void GuardTemporary(int folder, const std::string& name) {
    if (name.size() > NAME_MAX)
        return;
    guardedFolder = folder;
    std::memcpy(guardedName, name.c_str(), name.size() + 1);
    guarded = 1;
    struct sigaction action {};
    action.sa_handler = &RemoveAndStop;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(stoppingSignals); ++i)
        ::sigaction(stoppingSignals[i], &action, &previousActions[i]);
}

void ReleaseTemporary() {
    if (!guarded)
        return;
    for (std::size_t i = 0; i < std::size(stoppingSignals); ++i)
        ::sigaction(stoppingSignals[i], &previousActions[i], nullptr);
    guarded = 0;
}

SignalsHeld::SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : stoppingSignals)
        sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld() {
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace haulquill
