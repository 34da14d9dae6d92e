/*
 * Carries out the fakes' behaviour that takes more than a line: virtual timers, scripted
 * connections, the menu's item list and the records of balloons and notices. Objects handed to the
 * controller are owned by it, so what a test must still see afterwards is kept elsewhere: in the
 * journal, in shared records or in a shared alive flag. Platform::makeController ties the fakes
 * together by reference.
 */
#include "tests/agent/FakePlatform.h"

#include <algorithm>
#include <stdexcept>

namespace fake {

using menulet::agent::AppController;

// The handle the controller holds for a timer: destroying it cancels the timer, whether or not it
// has fired. It refers to the loop, which must therefore outlive it.
class TimerSource : public platform::runloop::Source {
  public:
    TimerSource(RunLoop& loop, std::uint64_t id) : loop_(loop), id_(id) {}
    ~TimerSource() override { loop_.timers_.erase(id_); }
    TimerSource(const TimerSource&) = delete;
    TimerSource& operator=(const TimerSource&) = delete;

  private:
    RunLoop& loop_;
    std::uint64_t id_;
};

std::unique_ptr<platform::runloop::Source> RunLoop::addTimer(milliseconds interval, bool repeats,
                                                             platform::runloop::Action action) {
    // Ids only grow, which lets advance() run timers due at the same moment in the order they were
    // added.
    const auto id = ++lastId_;
    timers_[id] = Timer{now + interval, interval, repeats, std::move(action)};
    return std::make_unique<TimerSource>(*this, id);
}

std::optional<milliseconds> RunLoop::nextDue() const {
    std::optional<milliseconds> next;
    for (const auto& [id, t] : timers_)
        if (!next || t.due < *next)
            next = t.due;
    if (next)
        return *next - now;
    return std::nullopt;
}

// With a timer repeating every 100 ms from time 0, advance(250) runs it at 100 and 200, then
// leaves the clock at 250 and the timer due at 300. A repeating timer needs an interval above
// zero, or the loop would not end.
void RunLoop::advance(milliseconds d) {
    const milliseconds end = now + d;
    for (;;) {
        // The earliest timer is sought afresh each round, because an action may add or cancel
        // timers; one it adds within the span still runs in this call.
        auto it = std::min_element(timers_.begin(), timers_.end(), [](auto& a, auto& b) {
            return a.second.due < b.second.due ||
                   (a.second.due == b.second.due && a.first < b.first);
        });
        if (it == timers_.end() || it->second.due > end)
            break;
        // The clock moves first, so an action that asks for the time sees the moment its timer was
        // due.
        now = it->second.due;
        auto action = it->second.action; // the source may go away while it runs
        // The due time is settled before the action runs, since the action may destroy the handle
        // and with it the entry behind this iterator.
        if (it->second.repeats)
            it->second.due += it->second.interval;
        else
            it->second.due = milliseconds::max(); // fired; its handle removes it
        action();
    }
    now = end;
}

ssize_t Stream::read(char* buffer, std::size_t max) {
    ++reads;
    // Hands over at most max bytes and keeps the rest for the next read; with nothing waiting it
    // returns 0.
    const std::size_t n = std::min(max, waiting.size());
    std::copy_n(waiting.data(), n, buffer);
    waiting.erase(0, n);
    return static_cast<ssize_t>(n);
}

void Stream::deliver(const std::string& bytes) {
    waiting += bytes;
    // The delegate may destroy this stream while handling an event. The local copy of the flag
    // outlives it and is tested before the member waiting is touched. Ten bytes read four at a
    // time take three events.
    auto alive = alive_;
    while (*alive && !waiting.empty())
        emit(platform::net::StreamEvent::hasBytesAvailable);
}

std::unique_ptr<platform::net::ClientStream> StreamOpener::open(const std::string& h, int p,
                                                                platform::net::StreamDelegate& d) {
    // Attempts that fail are counted too, and their host and port recorded.
    ++opens;
    host = h;
    port = p;
    if (failCreation)
        return nullptr;
    // Each stream gets its own flag, so an older stream destroyed after this one was opened does
    // not mark the new one dead.
    alive_ = std::make_shared<bool>(true);
    auto stream = std::make_unique<Stream>(d, alive_, owner);
    current_ = stream.get();
    return stream;
}

void Socket::connect(const std::string& host, int port) {
    if (peer_.refuse) {
        journal_.push_back("refused");
        throw platform::net::Failure("connect failed: Connection refused");
    }
    // Journalled only for a connection that succeeds; a refused one leaves "refused" and stays
    // unconnected.
    journal_.push_back("connect " + host + ":" + std::to_string(port));
    connected_ = true;
}

void Socket::write(std::string_view text) {
    journal_.push_back("write " + std::string(text));
}

void Socket::readInto(std::string& buffer) {
    // One scripted piece for each call, so a test can split an answer where it likes. After the
    // last one the peer either ends the stream, leaving the buffer as it was, or lets the wait run
    // out.
    if (nextRead_ < peer_.reads.size()) {
        buffer += peer_.reads[nextRead_++];
        return;
    }
    if (!peer_.closeAfterReads)
        throw platform::net::Timeout("no answer in time");
    connected_ = false; // end of stream
}

void Socket::close() {
    // A connection the peer has already ended, or a second close, leaves no entry.
    if (connected_)
        journal_.push_back("close");
    connected_ = false;
}

std::string Host::runTask(const std::string& program, const std::vector<std::string>& args) {
    std::string line = "run " + program;
    for (const auto& a : args)
        line += " " + a;
    // Journalled before the failure is thrown, so an attempt to start a program shows even when it
    // fails.
    journal_.push_back(line);
    if (taskFails)
        throw std::runtime_error("cannot start " + program);
    return taskOutput;
}

bool StatusMenu::hasItemWithTag(int tag) const {
    return countTag(tag) > 0;
}

int StatusMenu::countTag(int tag) const {
    return static_cast<int>(
        std::count_if(items.begin(), items.end(), [tag](auto& i) { return i.tag == tag; }));
}

void StatusMenu::insertItem(const std::string& title, int tag, std::function<void()> action,
                            int index) {
    // The index must lie between 0 and the number of items; that number itself appends.
    items.insert(items.begin() + index, Item{title, tag, std::move(action)});
}

void StatusMenu::removeItemWithTag(int tag) {
    // Removes the first match only, so an item inserted twice remains visible to countTag().
    auto it = std::find_if(items.begin(), items.end(), [tag](auto& i) { return i.tag == tag; });
    if (it != items.end())
        items.erase(it);
}

namespace {

// Writes into a record shared with BalloonFactory, so a test can still read released once the
// controller has dropped the balloon.
class Balloon : public platform::ui::Balloon {
  public:
    explicit Balloon(std::shared_ptr<BalloonRecord> r) : record_(std::move(r)) {}
    ~Balloon() override { record_->released = true; }
    platform::ui::Color borderColor() const override { return {1, 1, 1, 1}; }
    void makeKeyAndOrderFront() override { record_->shown = true; }
    void hide() override { record_->hidden = true; }

  private:
    std::shared_ptr<BalloonRecord> record_;
};

class Notice : public platform::ui::Balloon {
  public:
    explicit Notice(std::shared_ptr<NoticeRecord> r) : record_(std::move(r)) {}
    ~Notice() override { record_->released = true; }
    platform::ui::Color borderColor() const override { return {1, 1, 1, 1}; }
    // Nothing to record here: a notice counts as shown from the moment Notifications::show() makes
    // it.
    void makeKeyAndOrderFront() override {}
    void hide() override { record_->hidden = true; }

  private:
    std::shared_ptr<NoticeRecord> record_;
};

} // namespace

std::unique_ptr<platform::ui::Balloon> Notifications::show(const std::string& text, bool offer,
                                                           platform::ui::BalloonDelegate& d) {
    shown.push_back(std::make_shared<NoticeRecord>(NoticeRecord{text, offer, false, false, &d}));
    return std::make_unique<Notice>(shown.back());
}

std::unique_ptr<platform::ui::Balloon>
BalloonFactory::make(std::optional<platform::ui::Rect> itemFrame, double distance, bool closable,
                     platform::ui::BalloonDelegate& d) {
    made.push_back(std::make_shared<BalloonRecord>(
        BalloonRecord{itemFrame, distance, closable, false, false, false, &d}));
    return std::make_unique<Balloon>(made.back());
}

std::unique_ptr<AppController> Platform::makeController() {
    // The lambdas capture this and the fakes are passed by reference, so the Platform must stay in
    // place and outlive the controller.
    return std::make_unique<AppController>(
        AppController::Platform{
            .runLoop = runLoop,
            .streams = streams,
            .makeSocket =
                [this] {
                    Peer peer;
                    peer.refuse = true;
                    // A peer is used up when the socket is made, not when it connects. With the
                    // queue empty the refusing peer set up above is used.
                    if (!peers.empty()) {
                        peer = peers.front();
                        peers.pop_front();
                    }
                    return std::make_unique<Socket>(journal, peer);
                },
            .host = host,
            .statusItem = statusItem,
            .balloons = balloons,
            .workspace = workspace,
            .statusImagePath = "/bundle/Resources/KRVT_mac_icons2.png",
            .splashDue =
                [this] {
                    // Counts each time the controller asks; the answer is read at that moment, so
                    // a test may change it between ticks.
                    ++splashTicks;
                    return splashDue;
                },
            .notifications = notifications,
            .doNotDisturb = doNotDisturb,
            .noTrayToldMarker = noTrayToldMarker,
            .userId = userId,
        },
        AppController::Outlets{.statusMenu = menu, .textField = textField});
}

} // namespace fake
