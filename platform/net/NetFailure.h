#pragma once
// The one failure type of the socket layer: what went wrong, as a reason text.

#include <stdexcept>

namespace platform::net {

class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A bounded wait ran out (connecting, or waiting for the peer's bytes).
class Timeout : public Failure {
  public:
    using Failure::Failure;
};

} // namespace platform::net
