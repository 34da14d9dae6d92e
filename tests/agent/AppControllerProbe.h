#pragma once
// The tests' view of a controller's state, which the controller keeps private. Reads only.

#include "CorrimontMenulet/agent/AppController.h"

namespace menulet::agent {

class AppControllerProbe {
  public:
    explicit AppControllerProbe(const AppController& controller) : controller_(controller) {}

    static constexpr int nookdirTag = AppController::nookdirTag;

    bool balloonOpen() const { return controller_.baloonWindow != nullptr; }
    bool baloowWindowFlag() const { return controller_.baloowWindowFlag; }
    bool updateAvailable() const { return controller_.updateAvailableFlag; }
    bool statusRequestSent() const { return controller_.getQsnCloudSend_; }

  private:
    const AppController& controller_;
};

} // namespace menulet::agent
