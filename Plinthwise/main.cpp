// Plinthwise: finishes the product's installation on this machine. Takes no arguments
// (any given are ignored) and ends with status 0 whatever happened.

#include "Plinthwise/PostInstall.h"

int main() {
    try {
        plinthwise::runPostInstall();
    } catch (...) {
    }
    return 0;
}
