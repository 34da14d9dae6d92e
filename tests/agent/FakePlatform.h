/*
 * Gives tests a controller whose whole surroundings are plain objects with public fields. A test
 * fills in a Platform, makes the controller from it, then drives it by moving the clock with
 * RunLoop::advance(), feeding the current Stream or switching DoNotDisturb. Host and Socket write
 * to the shared journal, where order matters; the other fakes keep their last values or lists in
 * fields of their own. Nothing runs by itself: timers and stream events happen inside the test's
 * own calls, on its thread.
 */
#pragma once
// Stand-ins for everything the controller is given, recording what it does in one journal so
// tests can check the order (marker before console start, connect before write, ...). The run
// loop keeps a virtual clock: tests advance it instead of waiting.

#include "CorrimontMenulet/agent/AppController.h"

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fake {

using Journal = std::vector<std::string>;
using std::chrono::milliseconds;

// Timers are kept by id and belong to the handles returned by addTimer(), so a handle thrown away
// at once cancels its timer.
class RunLoop : public platform::runloop::RunLoop {
  public:
    struct Timer {
        // due is a point on the virtual clock, interval a length of time; a timer of 50 ms added
        // at 200 has due 250.
        milliseconds due, interval;
        bool repeats;
        platform::runloop::Action action;
    };
    std::unique_ptr<platform::runloop::Source> addTimer(milliseconds interval, bool repeats,
                                                        platform::runloop::Action action) override;
    // Descriptors are not watched: the action is dropped and the caller gets no handle.
    std::unique_ptr<platform::runloop::Source> watchFd(int, platform::runloop::FdCondition,
                                                       platform::runloop::Action) override {
        return nullptr;
    }
    // The virtual clock starts at the steady clock's epoch, so these times compare with one
    // another but not with the real steady_clock::now().
    std::chrono::steady_clock::time_point monotonicTime() const override {
        return std::chrono::steady_clock::time_point(now);
    }
    // Runs every timer that falls due within d, in time order.
    void advance(milliseconds d);
    // Time until the next timer, or nullopt.
    std::optional<milliseconds> nextDue() const;
    // A one-shot timer that has fired still counts until its handle is destroyed, which shows
    // whether the controller let go of it.
    std::size_t timerCount() const { return timers_.size(); }

    milliseconds now{0};

  private:
    // The handle's destructor erases its entry from timers_.
    friend class TimerSource;
    std::map<std::uint64_t, Timer> timers_;
    std::uint64_t lastId_ = 0;
};

// A connection of the event stream whose events the test emits.
class Stream : public platform::net::ClientStream {
  public:
    // The alive flag is shared with the opener, which needs it to tell whether its plain pointer
    // to this stream still holds.
    Stream(platform::net::StreamDelegate& delegate, std::shared_ptr<bool> alive,
           std::optional<uid_t> owner)
        : delegate_(delegate), alive_(std::move(alive)), owner_(owner) {}
    ~Stream() override { *alive_ = false; }
    ssize_t read(char* buffer, std::size_t max) override;
    std::optional<uid_t> peerOwner() const override { return owner_; }
    // The delegate may destroy the stream during this call, so nothing of it may be used
    // afterwards without checking that it is still alive.
    void emit(platform::net::StreamEvent event) { delegate_.handleStreamEvent(*this, event); }
    // Queues bytes and signals bytes available until the controller has read them all.
    void deliver(const std::string& bytes);

    // Bytes delivered but not yet read.
    std::string waiting;
    // Counts read calls, including those that found nothing.
    int reads = 0;

  private:
    platform::net::StreamDelegate& delegate_;
    std::shared_ptr<bool> alive_;
    std::optional<uid_t> owner_;
};

class StreamOpener : public platform::net::StreamOpener {
  public:
    std::unique_ptr<platform::net::ClientStream> open(const std::string& host, int port,
                                                      platform::net::StreamDelegate& d) override;
    // The controller owns the stream, so the pointer is given out only while the flag says the
    // stream lives. A failed open() leaves the earlier stream as the current one.
    Stream* current() const { return current_ && *alive_ ? current_ : nullptr; }
    int opens = 0;
    // Makes open() return null, as when no stream can be created at all.
    bool failCreation = false;
    std::optional<uid_t> owner = 1000; // of the peer of the connections opened from now on
    std::string host;
    int port = 0;

  private:
    Stream* current_ = nullptr;
    std::shared_ptr<bool> alive_;
};

// What the peer of one short connection does.
struct Peer {
    bool refuse = false;               // connect fails
    std::vector<std::string> reads;    // one receive each
    bool closeAfterReads = true;       // then the end of the stream; else the wait runs out
    std::optional<uid_t> owner = 1000; // of the peer's socket; nullopt: cannot be found
};

// Plays one Peer's script against the controller. A timeout leaves it connected, so the close that
// follows is journalled, whereas the end of the stream clears the connection first.
class Socket : public platform::net::StreamSocket {
  public:
    Socket(Journal& journal, Peer peer) : journal_(journal), peer_(std::move(peer)) {}
    void connect(const std::string& host, int port) override;
    void write(std::string_view text) override;
    void readInto(std::string& buffer) override;
    bool isConnected() const override { return connected_; }
    std::optional<uid_t> peerOwner() const override { return peer_.owner; }
    void close() override;

  private:
    Journal& journal_;
    Peer peer_;
    // Index of the next scripted piece; once it reaches the size of reads, closeAfterReads decides
    // what happens.
    std::size_t nextRead_ = 0;
    bool connected_ = false;
};

class Host : public menulet::agent::Host {
  public:
    explicit Host(Journal& journal) : journal_(journal) {}
    std::string runTask(const std::string& program, const std::vector<std::string>& args) override;
    // Only the journal learns of the marker: no file is made and present is not changed, so
    // exists() stays false for it unless the test adds the path.
    void createMarker(const std::string& path) override { journal_.push_back("marker " + path); }
    bool exists(const std::string& path) override { return present.contains(path); }
    std::string expandTilde(const std::string& path) override {
        // "~/a" becomes "/home/user/a"; a lone "~" or "~name/a" is returned unchanged.
        return path.starts_with("~/") ? "/home/user" + path.substr(1) : path;
    }
    void log(const std::string& text) override { logged.push_back(text); }

    std::set<std::string> present;
    std::vector<std::string> logged;
    // Makes runTask() throw, after the attempt has been journalled.
    bool taskFails = false;
    std::string taskOutput;

  private:
    Journal& journal_;
};

class StatusItem : public platform::ui::StatusItem {
  public:
    // The path is kept even when readable is false, so a test can see which picture was tried and
    // then how the refusal is handled.
    bool setImage(const std::string& path) override {
        image = path;
        return readable;
    }
    bool setAlternateImage(const std::string& path) override {
        alternateImage = path;
        return readable;
    }
    // Keeps a plain pointer, so the menu must outlive its use here.
    void setMenu(platform::ui::StatusMenu& m) override { menu = &m; }
    void setToolTip(const std::string& text) override { toolTip = text; }
    void setHighlightMode(bool on) override { highlight = on; }
    platform::ui::Rect frame() const override { return itemFrame; }

    bool readable = true;
    std::string image, alternateImage, toolTip;
    platform::ui::StatusMenu* menu = nullptr;
    bool highlight = false;
    platform::ui::Rect itemFrame{100, 0, 24, 22};
    bool tray = true;
    bool inTray() const override { return tray; }
};

class StatusMenu : public platform::ui::StatusMenu {
  public:
    struct Item {
        std::string title;
        int tag;
        std::function<void()> action;
    };
    bool hasItemWithTag(int tag) const override;
    void insertItem(const std::string& title, int tag, std::function<void()> action,
                    int index) override;
    void removeItemWithTag(int tag) override;
    // Touches only the set of names, not items: an item inserted by tag is followed through
    // countTag() instead.
    void setItemShown(const std::string& name, bool on) override {
        if (on)
            shown.insert(name);
        else
            shown.erase(name);
    }
    int countTag(int tag) const;

    std::set<std::string> shown; // the interface file's items now shown by setItemShown

    // Both items have tag 0 and an empty action, so countTag(0) starts at 2 and calling either
    // action would throw.
    std::vector<Item> items{{"Back Up Now", 0, {}}, {"Settings", 0, {}}};
};

// One balloon as the test sees it. The flags are only ever set, so shown stays true after hide():
// test hidden or released to learn that it has gone.
struct BalloonRecord {
    std::optional<platform::ui::Rect> itemFrame;
    double distance;
    bool closable;
    bool shown = false;
    bool hidden = false;
    bool released = false;
    // Lets a test play the balloon's part and report back to the controller; valid only as long as
    // the delegate lives.
    platform::ui::BalloonDelegate* delegate;
};

class BalloonFactory : public platform::ui::BalloonFactory {
  public:
    std::unique_ptr<platform::ui::Balloon> make(std::optional<platform::ui::Rect> itemFrame,
                                                double distance, bool closable,
                                                platform::ui::BalloonDelegate& d) override;
    // Needs at least one balloon made before.
    BalloonRecord& last() { return *made.back(); }
    // Keeps the records of released balloons too, so its size tells how many were ever made.
    std::vector<std::shared_ptr<BalloonRecord>> made;
};

// It has no shown flag, as a record exists only for a notice that was shown.
struct NoticeRecord {
    std::string text;
    bool offer;
    bool hidden = false;
    bool released = false;
    platform::ui::BalloonDelegate* delegate;
};

class Notifications : public platform::notify::Notifications {
  public:
    // Set service to false to play a desktop without a notification service.
    bool available() const override { return service; }
    std::unique_ptr<platform::ui::Balloon> show(const std::string& text, bool offer,
                                                platform::ui::BalloonDelegate& d) override;
    // Posted texts have no balloon object and no delegate, so they are kept apart from shown.
    void post(const std::string& text) override { posted.push_back(text); }
    NoticeRecord& last() { return *shown.back(); }

    bool service = true;
    std::vector<std::shared_ptr<NoticeRecord>> shown;
    std::vector<std::string> posted;
};

class DoNotDisturb : public platform::notify::DoNotDisturb {
  public:
    bool on() const override { return value; }
    void setChangeHandler(std::function<void()> h) override { handler = std::move(h); }
    void set(bool on) {
        // The value changes before the handler runs, so a handler that calls on() sees the new
        // state. The handler runs on each call, even when the value stays the same.
        value = on;
        if (handler)
            handler();
    }
    bool value = false;
    std::function<void()> handler;
};

class TextField : public platform::ui::TextField {
  public:
    void setTextColor(platform::ui::Color c) override { color = c; }
    void setText(const std::string& t) override { text = t; }
    platform::ui::Color color{};
    std::string text;
};

class Workspace : public platform::ui::Workspace {
  public:
    // Opens nothing and reports success.
    bool openFile(const std::string& path) override {
        opened.push_back(path);
        return true;
    }
    std::vector<std::string> opened;
};

// The whole set, and a controller made from it (not started).
struct Platform {
    // The host holds a reference to this journal, so a copied Platform's host would go on writing
    // to the original's.
    Journal journal;
    RunLoop runLoop;
    StreamOpener streams;
    std::deque<Peer> peers; // one per short connection, in order; refused when none left
    Host host{journal};
    StatusItem statusItem;
    StatusMenu menu;
    BalloonFactory balloons;
    TextField textField;
    Workspace workspace;
    Notifications notifications;
    DoNotDisturb doNotDisturb;
    std::string noTrayToldMarker = "/run/user/1000/corrimont-no-tray-told";
    uid_t userId = 1000;
    int splashTicks = 0;
    // What the controller is told at its next splash check; splashTicks counts those checks.
    bool splashDue = false;

    std::unique_ptr<menulet::agent::AppController> makeController();
};

} // namespace fake
