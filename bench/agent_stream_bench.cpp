// The event stream's throughput through the real controller, run loop and socket: a writer
// on loopback sends short lines that are ignored, or one long line without a line feed, then
// a line that adds the synced-folder item, which ends the run. Sizes double so the times
// show whether the cost grows linearly with the bytes.
#include "CorrimontMenulet/agent/AppController.h"
#include "platform/net/TcpClientStream.h"
#include "platform/runloop/QtRunLoop.h"

#include <QCoreApplication>
#include <QTimer>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using menulet::agent::AppController;
using menulet::agent::Host;

namespace {

using Clock = std::chrono::steady_clock;

// The controller connects to the service's port; here the opener sends it to the writer.
struct Redirect : platform::net::StreamOpener {
    // Held by reference, so the real opener has to outlive this one; run declares it first.
    platform::net::StreamOpener& inner;
    int port;
    Redirect(platform::net::StreamOpener& i, int p) : inner(i), port(p) {}
    std::unique_ptr<platform::net::ClientStream> open(const std::string& host, int,
                                                      platform::net::StreamDelegate& d) override {
        // Only the port is replaced. The host passes through, and the writer listens on IPv4
        // loopback alone, so the controller has to ask for a host that leads there.
        return inner.open(host, port, d);
    }
};

// Starts no task, touches no file and prints nothing, so that the measured time is not spent on
// such side effects.
struct QuietHost : Host {
    std::string runTask(const std::string&, const std::vector<std::string>&) override { return {}; }
    void createMarker(const std::string&) override {}
    bool exists(const std::string&) override { return false; }
    std::string expandTilde(const std::string& p) override { return p; }
    void log(const std::string&) override {}
};

struct Item : platform::ui::StatusItem {
    bool setImage(const std::string&) override { return false; }
    bool setAlternateImage(const std::string&) override { return false; }
    void setMenu(platform::ui::StatusMenu&) override {}
    void setToolTip(const std::string&) override {}
    void setHighlightMode(bool) override {}
    platform::ui::Rect frame() const override { return {}; }
};

// The end line adds an item: the run is over.
struct Menu : platform::ui::StatusMenu {
    bool added = false;
    bool hasItemWithTag(int) const override { return added; }
    void insertItem(const std::string&, int, std::function<void()>, int) override {
        added = true;
        QCoreApplication::exit(0);
    }
    void removeItemWithTag(int) override {}
    void setItemShown(const std::string&, bool) override {}
};

struct NoBalloons : platform::ui::BalloonFactory {
    std::unique_ptr<platform::ui::Balloon> make(std::optional<platform::ui::Rect>, double, bool,
                                                platform::ui::BalloonDelegate&) override {
        return nullptr;
    }
};
// Reports itself as unavailable and hands out no balloon, so nothing is shown on the desktop
// during a run.
struct NoNotifications : platform::notify::Notifications {
    bool available() const override { return false; }
    std::unique_ptr<platform::ui::Balloon> show(const std::string&, bool,
                                                platform::ui::BalloonDelegate&) override {
        return nullptr;
    }
    void post(const std::string&) override {}
};
// The handler is dropped, so the state stays off for the whole run.
struct NeverQuiet : platform::notify::DoNotDisturb {
    bool on() const override { return false; }
    void setChangeHandler(std::function<void()>) override {}
};
struct NoText : platform::ui::TextField {
    void setTextColor(platform::ui::Color) override {}
    void setText(const std::string&) override {}
};
struct NoWorkspace : platform::ui::Workspace {
    bool openFile(const std::string&) override { return false; }
};

// Seconds from the start of the controller to the end line.
double run(const std::string& payload) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);

    std::thread writer([&] {
        const int c = accept(listener, nullptr, nullptr);
        std::size_t off = 0;
        while (off < payload.size()) {
            const ssize_t n = write(c, payload.data() + off, payload.size() - off);
            if (n <= 0)
                break;
            off += static_cast<std::size_t>(n);
        }
        char b;
        [[maybe_unused]] const ssize_t closed = read(c, &b, 1); // until the agent closes
        close(c);
    });

    platform::runloop::QtRunLoop loop;
    platform::net::TcpStreamOpener tcp(loop);
    Redirect streams(tcp, ntohs(a.sin_port));
    QuietHost host;
    Item item;
    Menu menu;
    NoBalloons balloons;
    NoText text;
    NoWorkspace workspace;
    NoNotifications notifications;
    NeverQuiet doNotDisturb;
    auto controller = std::make_unique<AppController>(
        AppController::Platform{loop,
                                streams,
                                [] { return std::unique_ptr<platform::net::StreamSocket>(); },
                                host,
                                item,
                                balloons,
                                workspace,
                                "",
                                {},
                                notifications,
                                doNotDisturb,
                                "",
                                getuid()},
        AppController::Outlets{menu, text});
    const auto start = Clock::now();
    controller->awakeFromNib();
    QCoreApplication::exec();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    controller.reset();
    writer.join();
    close(listener);
    return seconds;
}

// Ends every payload. The item inserted for it stops the event loop, so without this line a run
// would not finish.
const std::string endLine = "qsn_cloud:1\n";

} // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before any event loop runs; this one serves all six runs,
    // each with its own exec.
    QCoreApplication app(argc, argv);
    std::printf("short ignored lines (\"ignored status line nnnnnnn\\n\", 30 bytes):\n");
    for (std::size_t mib : {16, 32, 64}) {
        std::string payload;
        payload.reserve(mib << 20);
        std::size_t lines = 0;
        char line[64];
        while (payload.size() + 30 <= (mib << 20)) {
            // The remainder keeps the number within seven digits, so all these lines have the same
            // length.
            std::snprintf(line, sizeof line, "ignored status line %07zu\n", lines++ % 10000000);
            payload += line;
        }
        payload += endLine;
        const double s = run(payload);
        // The rates leave out the end line: lines counts the ignored ones, and mib is the nominal
        // size.
        std::printf("  %3zu MiB: %.2f s, %.1f MiB/s, %.0f lines/s\n", mib, s,
                    static_cast<double>(mib) / s, static_cast<double>(lines) / s);
    }
    std::printf("one line without a line feed until its end:\n");
    // If 4 MiB took 1 s, linear cost would give about 2 s and 4 s for the next sizes, while
    // searching the whole buffer again at each arrival would give about 4 s and 16 s.
    for (std::size_t mib : {4, 8, 16}) {
        std::string payload(mib << 20, 'x');
        // The line feed closes the long line first; otherwise the end text would be the tail of
        // the x's and not a line of its own.
        payload += "\n" + endLine;
        const double s = run(payload);
        std::printf("  %3zu MiB: %.2f s, %.1f MiB/s\n", mib, s, static_cast<double>(mib) / s);
    }
    return 0;
}
