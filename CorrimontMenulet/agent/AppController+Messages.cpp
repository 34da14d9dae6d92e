// What the service's lines ask for, and the status menu's synced-folder item.
#include "CorrimontMenulet/agent/AppController.h"
#include "CorrimontMenulet/protocol/ServiceMessage.h"
#include "platform/bundle/ProductPaths.h"

#include <variant>

namespace menulet::agent {

namespace message = protocol::message;

void AppController::processMessage(const std::string& line) {
    // The generic lambda is compiled once per message type, and a type without a branch here is
    // silently ignored.
    std::visit(
        [this](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, message::ShowText>) {
                showBaloon(m.text);
            } else if constexpr (std::is_same_v<M, message::UpdateAvailable>) {
                // Set first: it makes the balloon an update offer.
                updateAvailableFlag = true;
                showBaloon(std::string(protocol::updateOfferText));
            } else if constexpr (std::is_same_v<M, message::NookdirOffer>) {
                if (m.offered)
                    addNookdirItem();
                else
                    removeNookdirItem();
            }
        },
        protocol::classify(line));
}

void AppController::addNookdirItem() {
    // Offer lines and menu openings both lead here, so the tag check keeps a repeated call from
    // inserting a second item.
    if (statusMenu.hasItemWithTag(nookdirTag))
        return;
    statusMenu.insertItem(
        nookdirTitle, nookdirTag, [this] { nookdirAction(); }, 0);
}

void AppController::removeNookdirItem() {
    statusMenu.removeItemWithTag(nookdirTag);
}

// Runs each time the menu is about to open, so the presence file overrides the last offer line: an
// item added by an offer goes again if the file is absent.
void AppController::menuNeedsUpdate() {
    if (platform_.host.exists(std::string(presenceFile)))
        addNookdirItem();
    else
        removeNookdirItem();
}

void AppController::nookdirAction() {
    const std::string shared(platform::bundle::product::sharedNookdir);
    // The shared folder wins when both exist; the one in the home folder is only a fallback, and
    // with neither the command does nothing.
    if (platform_.host.exists(shared)) {
        platform_.workspace.openFile(shared);
        return;
    }
    // The tilde is shell notation, so it is expanded before the path is tested or opened.
    const std::string home = platform_.host.expandTilde("~/Skelvane");
    if (platform_.host.exists(home))
        platform_.workspace.openFile(home);
}

} // namespace menulet::agent
