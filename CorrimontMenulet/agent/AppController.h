#pragma once
// The agent's one controller: the status item and its menu, the event stream from the local
// service, the balloons, the console commands and the 30-second timer. It decides; the
// platform objects it is given only carry out. Every call comes from the main run loop.
// Operations by topic: AppController.cpp (start), +Stream, +Messages, +Console, +Balloon,
// +Timer. Public are the entry points: what the wiring and the platform's delegates call, and
// the operations a line, the timer or a user's choice starts; the steps they take are private.
// Kept as the product's own names, spelling included: showBaloon, runBaloonTimerTask,
// baloonWindow, baloowWindowFlag, getQsnCloudSend_, requestNookdirServiceStatus.

#include "CorrimontMenulet/agent/Host.h"
#include "CorrimontMenulet/protocol/ConsoleCommand.h"
#include "CorrimontMenulet/protocol/LineCutter.h"
#include "CorrimontMenulet/protocol/ReconnectPolicy.h"
#include "platform/bundle/ProductPaths.h"
#include "platform/net/ClientStream.h"
#include "platform/net/StreamSocket.h"
#include "platform/notify/Notifications.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Workspace.h"
#include "platform/ui/balloon/Balloon.h"
#include "platform/ui/statusitem/StatusItem.h"
#include "platform/ui/statusitem/StatusMenu.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace menulet::agent {

class AppController : public platform::net::StreamDelegate, public platform::ui::BalloonDelegate {
  public:
    struct Platform {
        platform::runloop::RunLoop& runLoop;
        platform::net::StreamOpener& streams;
        std::function<std::unique_ptr<platform::net::StreamSocket>()> makeSocket;
        Host& host;
        platform::ui::StatusItem& statusItem;
        platform::ui::BalloonFactory& balloons; // makes balloons around the `view` outlet
        platform::ui::Workspace& workspace;
        std::string statusImagePath;     // the bundle's "KRVT_mac_icons2.png"
        std::function<bool()> splashDue; // the daily splash schedule's decision per tick
        // Where no tray shows the item, or do-not-disturb is on, balloons are notifications.
        platform::notify::Notifications& notifications;
        platform::notify::DoNotDisturb& doNotDisturb;
        // Made once the session has been told that it has no tray, so that it is told once;
        // empty: once per run.
        std::string noTrayToldMarker;
        // The user the agent runs for: a peer on the service's port is the service only when
        // this user or root owns it.
        uid_t userId;
    };
    // The interface file's outlets (the balloon's content view is behind Platform::balloons).
    struct Outlets {
        platform::ui::StatusMenu& statusMenu;
        platform::ui::TextField& textField;
    };

    AppController(Platform platform, Outlets outlets);
    ~AppController() override;
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    // Start: status item, the repeating timer, the first connection of the event stream.
    void awakeFromNib();

    // Menu actions: one console command each.
    void launchConsole();
    void recoverFiles();
    void backupFiles();
    void aboutKV();
    void onlineDocumentation();
    void settings();
    void liveSupport();

    // The status menu is about to open; the synced-folder item's action.
    void menuNeedsUpdate();
    void nookdirAction();

    // The 30-second timer's tick.
    void fireTimer();

    // One line from the service, without its line feed.
    void processMessage(const std::string& line);

    // Balloons: open one with a text; close the open one and turn down a pending update offer.
    void showBaloon(const std::string& text);
    void closeBalloonTask();

    // The status menu's way to a showing update offer without a pointer: answer it as a
    // click on it does, or close it as its close button does. Nothing when none shows.
    void answerUpdateOffer();
    void closeUpdateOffer();

    // The event stream's and the balloon's delegates.
    void handleStreamEvent(platform::net::ClientStream& stream,
                           platform::net::StreamEvent event) override;
    void mouseDown() override;
    void balloonWillClose() override { baloonWindowWillClose(); }
    void balloonTimedOut() override { runBaloonTimerTask(); }

    // Do-not-disturb went on or off: an offer that waited for it shows when it is off.
    void doNotDisturbChanged();

  private:
    // Reads the state for the tests (tests/agent); it changes nothing.
    friend class AppControllerProbe;

    static constexpr std::chrono::milliseconds timerInterval{30000};
    static constexpr std::chrono::milliseconds creationRetry{5000};
    static constexpr std::chrono::milliseconds balloonTime{5000};
    // A session with no tray this long after the start is told where the commands are.
    static constexpr std::chrono::milliseconds trayWait{30000};
    static constexpr double balloonDistance = 5.0;
    static constexpr std::string_view noTrayText =
        "The Skelvane Dede icon needs a panel with a system tray, which this desktop does not "
        "have; its commands are in the Skelvane Dede entry among your applications.";
    static constexpr int nookdirTag = 12345;
    static constexpr const char* nookdirTitle = "Open Skelvane";
    // The interface file's items for answerUpdateOffer and closeUpdateOffer.
    static constexpr const char* answerOfferItem = "answerUpdateOffer";
    static constexpr const char* closeOfferItem = "closeUpdateOffer";
    static constexpr std::string_view presenceFile = platform::bundle::product::nookdirPresenceFile;

    // Event stream.
    void createStream();
    void closeStream();
    void requestNookdirServiceStatus();
    void processStreamData(std::string_view bytes);
    void streamLost();

    // Balloons.
    void baloonWindowWillClose();
    void runBaloonTimerTask();
    void startCloseTimer();
    void closeTimerFired();
    void showBalloonWindow(const std::string& text);
    bool showAsNotification() const;
    void tellNoTray();
    bool offerShowing() const { return baloonWindow && updateAvailableFlag; }
    void showOfferItems();

    // The synced-folder item.
    void addNookdirItem();
    void removeNookdirItem();

    // Console commands.
    void runConsoleCommand(const protocol::ConsoleCommand& command);
    bool readResponseFromSocket(platform::net::StreamSocket& socket);
    void createPIDFile(const std::string& path);
    void executeTask(const std::string& program, const std::vector<std::string>& args);
    void sendUpdateAnswer(std::string_view line);
    void startConsole(std::optional<std::string_view> marker);
    // Every connection to the service's port, before its first byte: the log line saying why
    // the peer is not the service (someone else's, or an owner not found), or none.
    std::optional<std::string> notTheService(std::optional<uid_t> owner) const;

    void log(const std::string& text) { platform_.host.log(text); }

    Platform platform_;
    platform::ui::StatusMenu& statusMenu;
    platform::ui::TextField& textField;

    bool getQsnCloudSend_ = false;
    bool baloowWindowFlag = false;
    bool updateAvailableFlag = false;
    // The event stream: one duplex connection stands for the input and output pair.
    std::unique_ptr<platform::net::ClientStream> stream_;
    std::optional<protocol::LineCutter> streamData_;
    std::unique_ptr<platform::ui::Balloon> baloonWindow;

    std::unique_ptr<platform::runloop::Source> timer_;
    std::unique_ptr<platform::runloop::Source> retry_;
    // Runs while the stream is open; when it fires the connection counts as having lived.
    std::unique_ptr<platform::runloop::Source> livedTimer_;
    // Why the stream's last attempt was refused: a squatter met at every attempt is logged once.
    std::string streamRefusal_;
    protocol::ReconnectPolicy reconnect_;
    // Close timers run until they fire, whichever balloon is open then; never cancelled.
    // Their due times wait in order, each millisecond once, and one run-loop timer stands
    // for the earliest: a burst of balloons costs neither a timer each nor a growing list.
    std::deque<std::chrono::steady_clock::time_point> closeTimes_;
    std::unique_ptr<platform::runloop::Source> closeTimer_;
    // The update offer's text while do-not-disturb holds it back.
    std::optional<std::string> waitingOffer_;
    std::unique_ptr<platform::runloop::Source> trayCheck_;
};

} // namespace menulet::agent
