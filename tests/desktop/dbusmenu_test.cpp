// The StatusNotifierItem and its dbusmenu on a private session bus (run under
// dbus-run-session), with a second connection in the process playing the panel: what the
// host reads, what its menu events do to the agent's menu mode, and how the item finds a
// watcher that comes late or comes back.
#include "platform/runloop/QtRunLoop.h"
#include "platform/ui/statusitem/QtStatusMenu.h"
#include "platform/ui/statusitem/ThemedIcon.h"
#include "platform/ui/statusitem/TrayStatusItem.h"
#include "platform/ui/statusitem/sni/DBusMenuExporter.h"
#include "platform/ui/statusitem/sni/StatusNotifierItem.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QtEndian>
#include <functional>
#include <gmock/gmock.h>
#include <sys/prctl.h>
#include <utility>

using namespace platform::ui;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::Ge;

namespace {

// Runs the event loop until done() holds or `limit` has passed.
bool spinUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A panel's own connection to the bus: its unique name is the host the item sees.
class Host {
  public:
    explicit Host(const QString& name)
        : name_(name), bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)) {}
    ~Host() { leave(); }
    void leave() {
        if (left_)
            return;
        bus_ = QDBusConnection(QString()); // the last reference: the connection closes
        QDBusConnection::disconnectFromBus(name_);
        left_ = true;
    }

    QDBusMessage call(const QString& method, const QVariantList& args, int timeoutMs = -1) {
        auto message = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
                                                      sni::StatusNotifierItem::menuPath,
                                                      "com.canonical.dbusmenu", method);
        message.setArguments(args);
        // The item answers on this thread: wait with the event loop running.
        return bus_.call(message, QDBus::BlockWithGui, timeoutMs);
    }
    bool aboutToShow() { return call("AboutToShow", {0}).arguments().value(0).toBool(); }
    void event(int id, const QString& eventId) {
        call("Event", {id, eventId, QVariant::fromValue(QDBusVariant(QString())), 0u});
    }
    // The top level's (id, properties), in order.
    std::vector<std::pair<int, QVariantMap>> layout(const QStringList& propertyNames = {}) {
        const QDBusMessage reply = call("GetLayout", {0, -1, propertyNames});
        sni::DBusMenuLayoutItem root;
        reply.arguments().value(1).value<QDBusArgument>() >> root;
        std::vector<std::pair<int, QVariantMap>> items;
        for (const auto& child : root.children)
            items.emplace_back(child.id, child.properties);
        return items;
    }
    QDBusConnection& bus() { return bus_; }

  private:
    QString name_;
    QDBusConnection bus_;
    bool left_ = false;
};

// The menu offered on the test's own connection, with the agent's wiring: the menu opening
// runs the presence check (here: a callback) and begins the run loop's menu mode.
struct ExportedMenu {
    explicit ExportedMenu(QMenu& menu) : exporter(&menu) {
        sni::registerDBusMenuTypes();
        EXPECT_TRUE(
            exporter.exportOn(QDBusConnection::sessionBus(), sni::StatusNotifierItem::menuPath));
        QObject::connect(&menu, &QMenu::aboutToShow, [this] {
            ++shown;
            if (onShow)
                onShow();
            runLoop.beginTracking();
        });
        QObject::connect(&menu, &QMenu::aboutToHide, [this] {
            ++hidden;
            runLoop.endTracking();
        });
    }
    platform::runloop::QtRunLoop runLoop; // outlives the exporter, which may close the menu
    sni::DBusMenuExporter exporter;
    std::function<void()> onShow;
    int shown = 0;
    int hidden = 0;
};

// The D-Bus interfaces an object offers, as introspection XML.
std::string introspect(QDBusConnection& bus, const QString& service, const QString& path) {
    const auto call = QDBusMessage::createMethodCall(
        service, path, "org.freedesktop.DBus.Introspectable", "Introspect");
    return bus.call(call, QDBus::BlockWithGui).arguments().value(0).toString().toStdString();
}

QString label(const QVariantMap& p) {
    return p.value("type").toString() == "separator" ? "--" : p.value("label").toString();
}

TEST(DBusMenu, HostReadsTitlesMnemonicsSeparatorsStateAndSubmenus) {
    QMenu menu;
    menu.addAction("&Open Skelvane");
    menu.addAction("Back_up && restore");
    menu.addSeparator();
    menu.addAction("Gone")->setEnabled(false);
    menu.addMenu("More")->addAction("Inside");
    ExportedMenu exported(menu);
    Host host("panel");

    const auto items = host.layout();
    std::vector<QString> labels;
    for (const auto& [id, p] : items)
        labels.push_back(label(p));
    EXPECT_THAT(labels, ElementsAre("_Open Skelvane", "Back__up & restore", "--", "Gone", "More"));
    EXPECT_FALSE(items[3].second.value("enabled").toBool());
    EXPECT_TRUE(items[0].second.value("enabled").toBool());
    EXPECT_EQ(items[4].second.value("children-display").toString(), "submenu");
    // Ids stay with their items from one read to the next.
    EXPECT_EQ(host.layout()[4].first, items[4].first);
    // The interface's signals reach the host; the item's own Qt signals stay off the bus.
    const std::string xml = introspect(host.bus(), QDBusConnection::sessionBus().baseService(),
                                       sni::StatusNotifierItem::menuPath);
    EXPECT_THAT(xml, testing::HasSubstr("<signal name=\"LayoutUpdated\""));
    EXPECT_THAT(xml, testing::HasSubstr("<signal name=\"ItemsPropertiesUpdated\""));
    EXPECT_THAT(xml, testing::Not(testing::HasSubstr("layoutRequested")));
}

TEST(DBusMenu, PresenceCheckRunsBeforeTheHostReadsAndTheChangeIsReported) {
    QMenu menu;
    menu.addAction("Back Up Now");
    ExportedMenu exported(menu);
    QtStatusMenu statusMenu(&menu);
    bool present = false;
    exported.onShow = [&] {
        if (present && !statusMenu.hasItemWithTag(12345))
            statusMenu.insertItem(
                "Open Skelvane", 12345, [] {}, 0);
        else if (!present)
            statusMenu.removeItemWithTag(12345);
    };
    Host host("panel");
    int layoutSignals = 0;
    QObject::connect(&exported.exporter, &sni::DBusMenuExporter::LayoutUpdated,
                     [&] { ++layoutSignals; });

    EXPECT_FALSE(host.aboutToShow()) << "nothing changed";
    host.event(0, "closed");
    present = true;
    EXPECT_TRUE(host.aboutToShow());
    EXPECT_EQ(label(host.layout().front().second), "Open Skelvane");
    EXPECT_GE(layoutSignals, 1);
    host.event(0, "closed");
    EXPECT_FALSE(host.aboutToShow()) << "the item is there already";
    host.event(0, "closed");
    present = false;
    EXPECT_TRUE(host.aboutToShow());
    EXPECT_EQ(label(host.layout().front().second), "Back Up Now");
}

TEST(DBusMenu, ItemsShownByNameReachTheHostAndTheirChoiceRunsThem) {
    QMenu menu;
    QAction* offer = menu.addAction("Install Update");
    offer->setObjectName("answerUpdateOffer");
    offer->setVisible(false);
    menu.addAction("Back Up Now");
    menu.addSeparator();
    ExportedMenu exported(menu);
    QtStatusMenu statusMenu(&menu);
    int chosen = 0;
    QObject::connect(offer, &QAction::triggered, [&] { ++chosen; });
    std::vector<bool> told; // the shown state of each item in ItemsPropertiesUpdated
    QObject::connect(&exported.exporter, &sni::DBusMenuExporter::ItemsPropertiesUpdated,
                     [&](const sni::DBusMenuItemList& items, const auto&) {
                         for (const auto& item : items)
                             told.push_back(item.properties.value("visible").toBool());
                     });
    int layouts = 0;
    QObject::connect(&exported.exporter, &sni::DBusMenuExporter::LayoutUpdated, [&] { ++layouts; });
    Host host("panel");
    // As GNOME's extension reads the layout when it opens a menu that changed while closed:
    // asking for the two properties whose news makes it build an item anew.
    const QStringList keptItems{"type", "children-display"};
    auto shown = [&] { return host.layout(keptItems).front().second.value("visible").toBool(); };

    EXPECT_FALSE(shown());
    statusMenu.setItemShown("answerUpdateOffer", true);
    EXPECT_TRUE(spinUntil([&] { return layouts == 1; }));
    EXPECT_TRUE(shown());
    const auto items = host.layout(keptItems);
    EXPECT_EQ(items[0].second.value("label").toString(), "Install Update");
    EXPECT_FALSE(items[0].second.contains("type")) << "a standard item's type is not news";
    EXPECT_EQ(items[2].second.value("type").toString(), "separator");
    QCoreApplication::processEvents();
    EXPECT_TRUE(told.empty()) << "a closed menu's change comes with its layout alone";

    // While the host shows the menu, the change itself is news too.
    host.event(0, "opened");
    statusMenu.setItemShown("answerUpdateOffer", false);
    EXPECT_TRUE(spinUntil([&] { return told == std::vector<bool>{false}; }));
    EXPECT_FALSE(shown());
    statusMenu.setItemShown("answerUpdateOffer", true);
    EXPECT_TRUE(spinUntil([&] { return told == std::vector<bool>{false, true}; }));
    host.event(host.layout().front().first, "clicked");
    EXPECT_TRUE(spinUntil([&] { return chosen == 1; }));
    statusMenu.setItemShown("noSuchItem", true); // nothing
}

// Host events in order, and what the agent saw: the menu opening and closing, and the
// action's runs.
struct EventCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> events; // (item: "root" or "action", id)
    int shown;
    int hidden;
    int triggered;
    bool openAfter;
};

void PrintTo(const EventCase& c, std::ostream* out) {
    *out << c.name;
}

class MenuEvents : public testing::TestWithParam<EventCase> {};

TEST_P(MenuEvents, DriveTheMenuMode) {
    const EventCase& c = GetParam();
    QMenu menu;
    QAction* action = menu.addAction("Back Up Now");
    int triggered = 0;
    QObject::connect(action, &QAction::triggered, [&] { ++triggered; });
    ExportedMenu exported(menu);
    Host host("panel");
    const int actionId = host.layout().front().first;
    for (const auto& [item, eventId] : c.events) {
        if (std::string(eventId) == "AboutToShow")
            host.aboutToShow();
        else if (std::string(eventId) == "AboutToShowGroup")
            host.call("AboutToShowGroup", {QVariant::fromValue(QList<int>{0})});
        else
            host.event(std::string(item) == "root" ? 0 : actionId, eventId);
    }
    spinUntil([&] { return triggered >= c.triggered; });
    QCoreApplication::processEvents();
    EXPECT_EQ(exported.shown, c.shown);
    EXPECT_EQ(exported.hidden, c.hidden);
    EXPECT_EQ(triggered, c.triggered);
    EXPECT_EQ(exported.exporter.isOpen(), c.openAfter);
    EXPECT_EQ(exported.runLoop.tracking(), c.openAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Host, MenuEvents,
    testing::Values(
        EventCase{"OpenedThenClosed", {{"root", "opened"}, {"root", "closed"}}, 1, 1, 0, false},
        // A layout request runs the presence check but opens no menu: hosts send it when
        // they take the item, or open the menu without ever saying so.
        EventCase{"AboutToShowAlone", {{"root", "AboutToShow"}}, 1, 1, 0, false},
        EventCase{"AboutToShowGroupAlone", {{"root", "AboutToShowGroup"}}, 1, 1, 0, false},
        EventCase{
            "AboutToShowThenOpened", {{"root", "AboutToShow"}, {"root", "opened"}}, 2, 1, 0, true},
        EventCase{
            "AboutToShowWhileOpen", {{"root", "opened"}, {"root", "AboutToShow"}}, 2, 0, 0, true},
        EventCase{"ClickClosesAndRunsOnce",
                  {{"root", "opened"}, {"action", "clicked"}, {"root", "closed"}},
                  1,
                  1,
                  1,
                  false},
        EventCase{"HoverKeepsItOpen", {{"root", "opened"}, {"action", "hovered"}}, 1, 0, 0, true},
        EventCase{"ClosedWithoutOpened", {{"root", "closed"}}, 0, 0, 0, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DBusMenu, GetPropertyAnswersAtOnceAlsoForWhatIsNotThere) {
    QMenu menu;
    menu.addAction("Back Up Now");
    ExportedMenu exported(menu);
    Host host("panel");
    const int id = host.layout().front().first;
    const QDBusMessage label = host.call("GetProperty", {id, "label"}, 2000);
    EXPECT_EQ(label.arguments().value(0).value<QDBusVariant>().variant().toString(), "Back Up Now");
    // No property, no item: an error reply, not a silence the host waits out.
    for (const auto& [item, name] : {std::pair{id, "icon-name"}, {-1, "label"}, {0, "label"}}) {
        QElapsedTimer clock;
        clock.start();
        const QDBusMessage reply = host.call("GetProperty", {item, name}, 2000);
        EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.InvalidArgs")
            << item << " " << name << ": " << reply.errorMessage().toStdString();
        EXPECT_LT(clock.elapsed(), 1000);
    }
}

// A request naming one id a million times costs what naming it once does: each distinct id
// is handled once, and answered once.
TEST(DBusMenu, GroupRequestsHandleEachIdOnce) {
    QMenu menu;
    menu.addAction("Back Up Now");
    ExportedMenu exported(menu);
    Host host("panel");
    const int id = host.layout().front().first;
    QList<int> ids;
    for (int i = 0; i < 1000; ++i)
        ids << 0 << -1 << id;

    const QDBusMessage shown = host.call("AboutToShowGroup", {QVariant::fromValue(ids)});
    ASSERT_EQ(shown.type(), QDBusMessage::ReplyMessage) << shown.errorMessage().toStdString();
    EXPECT_EQ(exported.shown, 1);
    EXPECT_THAT(qdbus_cast<QList<int>>(shown.arguments().value(1)), ElementsAre(-1, id));

    const QDBusMessage read =
        host.call("GetGroupProperties", {QVariant::fromValue(ids), QStringList{"label"}});
    ASSERT_EQ(read.type(), QDBusMessage::ReplyMessage) << read.errorMessage().toStdString();
    sni::DBusMenuItemList items;
    read.arguments().value(0).value<QDBusArgument>() >> items;
    std::vector<std::pair<int, std::string>> answered;
    for (const auto& item : items)
        answered.emplace_back(item.id, item.properties.value("label").toString().toStdString());
    EXPECT_THAT(answered, ElementsAre(std::pair<int, std::string>{0, ""},
                                      std::pair<int, std::string>{id, "Back Up Now"}));
}

TEST(DBusMenu, SilentHostEndsTheMenuModeAndHeldWorkRuns) {
    EXPECT_EQ(sni::DBusMenuExporter::menuSilenceLimit, 60s);
    QMenu menu;
    ExportedMenu exported(menu);
    exported.exporter.setSilenceLimit(200ms);
    Host host("panel");
    host.event(0, "opened");
    ASSERT_TRUE(exported.runLoop.tracking());
    int fired = 0;
    auto timer = exported.runLoop.addTimer(10ms, false, [&] { ++fired; });
    EXPECT_TRUE(spinUntil([&] { return fired == 1; })) << "held for ever";
    EXPECT_FALSE(exported.exporter.isOpen());
    EXPECT_EQ(exported.hidden, 1);
}

TEST(DBusMenu, HostLeavingTheBusEndsTheMenuMode) {
    QMenu menu;
    ExportedMenu exported(menu);
    Host host("panel");
    host.event(0, "opened");
    ASSERT_TRUE(exported.exporter.isOpen());
    host.leave();
    EXPECT_TRUE(spinUntil([&] { return !exported.runLoop.tracking(); }));
    EXPECT_EQ(exported.hidden, 1);
}

// A panel's StatusNotifierWatcher on its own connection, recording the items it is told of
// and when. It lists them by bus name and path, as real watchers do, and can drop them
// again. Its first registration can be answered otherwise than at once.
class FakeWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
  public:
    explicit FakeWatcher(const QString& connection)
        : name_(connection),
          bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection)) {
        clock.start();
        bus_.registerObject("/StatusNotifierWatcher", this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties);
        bus_.registerService(sni::watcherService);
    }
    ~FakeWatcher() override { QDBusConnection::disconnectFromBus(name_); }
    QStringList registered; // what each registration named
    QString sender;         // the first registering connection's unique name
    std::vector<qint64> registeredAtMs;
    QElapsedTimer clock;

    // Held: listed, the answer kept back (GNOME's while the shell starts); NoReply: an
    // answer that never came, not listed; Refused: an error, not listed.
    enum class FirstAnswer { AtOnce, Held, NoReply, Refused, NotReady };
    FirstAnswer firstAnswer = FirstAnswer::AtOnce;
    // How RegisteredStatusNotifierItems names an item registered by path: BUS/PATH as most
    // hosts, BUS@PATH as GNOME's extension up to 59, the bare path (empty) as its 66.
    QString pathSeparator = "/";

    // The bus name to reach the registered item on, as a host works it out.
    QString itemBus() const {
        return registered.front().startsWith('/') ? sender : registered.front();
    }

    QStringList items() const { return items_; }
    // Forgets every item (or the first one listed as `only`), with the signal or without it.
    void drop(bool say, const QString& only = {}) {
        QStringList gone;
        if (only.isEmpty())
            gone = std::exchange(items_, {});
        else if (items_.removeOne(only))
            gone << only;
        if (say)
            for (const QString& item : gone)
                emit StatusNotifierItemUnregistered(item);
    }
    // What the listing says of an item registered by `path` from `connection`.
    QString listed(const QString& connection, const QString& path) const {
        if (pathSeparator.isEmpty())
            return path;
        return connection + (pathSeparator == "@" ? "@" : "") + path;
    }

  public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service) {
        if (registered.isEmpty())
            sender = message().service();
        registered << service;
        registeredAtMs.push_back(clock.elapsed());
        const FirstAnswer answer = registered.size() == 1 ? firstAnswer : FirstAnswer::AtOnce;
        if (answer == FirstAnswer::NoReply)
            sendErrorReply(QDBusError::NoReply, "Did not receive a reply");
        else if (answer == FirstAnswer::Refused)
            sendErrorReply("org.gnome.gjs.JSError.ValueError", "Impossible to register");
        else if (answer == FirstAnswer::NotReady) // its name on the bus before its object
            sendErrorReply(QDBusError::UnknownObject,
                           "No such object path '/StatusNotifierWatcher'");
        else
            items_ << (service.startsWith('/') ? listed(message().service(), service)
                                               : service + sni::StatusNotifierItem::itemPath);
        if (answer == FirstAnswer::Held)
            setDelayedReply(true);
    }

  Q_SIGNALS:
    void StatusNotifierItemUnregistered(const QString& service);

  private:
    QString name_;
    QDBusConnection bus_;
    QStringList items_;
};

TEST(StatusItem, RegistersWithEveryWatcherThatComesAndTellsWhereTheHostWasClicked) {
    QMenu menu;
    menu.addAction("Back Up Now");
    TrayStatusItem item;
    ASSERT_EQ(item.notifierItem(), nullptr) << "no watcher on the bus yet";
    QtStatusMenu statusMenu(&menu);
    item.setMenu(statusMenu);
    item.setToolTip("Skelvane Dede");

    auto watcher = std::make_unique<FakeWatcher>("panel-1");
    ASSERT_TRUE(spinUntil([&] { return watcher->registered.size() == 1; }));
    ASSERT_NE(item.notifierItem(), nullptr);
    // By its object path, the connection's unique name going with the call.
    EXPECT_EQ(watcher->registered.front(), sni::StatusNotifierItem::itemPath);
    const QString service = watcher->itemBus();
    EXPECT_EQ(item.notifierItem()->toolTip().title, "Skelvane Dede");
    EXPECT_EQ(item.notifierItem()->menu().path(), sni::StatusNotifierItem::menuPath);

    // A panel restart: the new watcher hears of the same item.
    watcher.reset();
    spinUntil([] {
        return !QDBusConnection::sessionBus().interface()->isServiceRegistered(sni::watcherService);
    });
    watcher = std::make_unique<FakeWatcher>("panel-2");
    ASSERT_TRUE(spinUntil([&] { return watcher->registered.size() == 1; }));
    EXPECT_EQ(watcher->itemBus(), service);

    // Where the host was clicked is the balloon's anchor; nothing before the first click.
    EXPECT_TRUE(item.frame().isZero());
    Host host("host");
    auto click = QDBusMessage::createMethodCall(service, sni::StatusNotifierItem::itemPath,
                                                "org.kde.StatusNotifierItem", "Activate");
    click.setArguments({770, 13});
    host.bus().call(click, QDBus::BlockWithGui);
    const Rect frame = item.frame();
    EXPECT_EQ(frame, (Rect{770, 13, 1, 1}));

    // Another panel may show the icon elsewhere: the click no longer tells where it is.
    watcher.reset();
    watcher = std::make_unique<FakeWatcher>("panel-3");
    ASSERT_TRUE(spinUntil([&] { return watcher->registered.size() == 1; }));
    EXPECT_TRUE(item.frame().isZero());
}

TEST(StatusItem, ForgetsTheClickWhenAScreenComesGoesOrChangesItsSizeOrWorkArea) {
    QMenu menu;
    TrayStatusItem item;
    QtStatusMenu statusMenu(&menu);
    item.setMenu(statusMenu);
    FakeWatcher watcher("panel-screens");
    ASSERT_TRUE(spinUntil([&] { return watcher.registered.size() == 1; }));
    Host host("screens-host");
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Qt's offscreen platform changes no screens: the test tells of the change as Qt would.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"resized", [&] { emit screen->geometryChanged(QRect(0, 0, 1920, 1080)); }},
        {"its work area changed",
         [&] { emit screen->availableGeometryChanged(QRect(0, 32, 1920, 1048)); }},
        {"a screen added", [&] { emit qGuiApp->screenAdded(screen); }},
        // The one added above is watched too.
        {"resized after one was added",
         [&] { emit screen->geometryChanged(QRect(0, 0, 1280, 720)); }},
        {"a screen removed", [&] { emit qGuiApp->screenRemoved(screen); }},
    };
    for (const auto& [what, change] : changes) {
        auto click =
            QDBusMessage::createMethodCall(watcher.itemBus(), sni::StatusNotifierItem::itemPath,
                                           "org.kde.StatusNotifierItem", "SecondaryActivate");
        click.setArguments({700, 10});
        host.bus().call(click, QDBus::BlockWithGui);
        ASSERT_EQ(item.frame(), (Rect{700, 10, 1, 1})) << what;
        change();
        EXPECT_TRUE(item.frame().isZero()) << what;
    }
}

// The forms watchers name an item registered by path in: BUS/PATH (Plasma, Xfce, LXQt,
// waybar), BUS@PATH (GNOME's extension up to 59), the bare path (its 66).
class ListingForm : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Watcher, ListingForm, testing::Values("/", "@", ""), [](const auto& p) {
    const std::string form = p.param;
    return form == "/" ? "Slash" : form == "@" ? "At" : "BarePath";
});

TEST_P(ListingForm, RegistersAgainWhenTheWatcherDropsItWithGrowingPauses) {
    // The pause each drop announces in the log: what the item chose, whatever the load.
    std::vector<int> announced;
    sni::StatusNotifierItem item(QDBusConnection::sessionBus(), [&](const QString& line) {
        static const QRegularExpression pause("registering it again in (\\d+) ms");
        if (const auto match = pause.match(line); match.hasMatch())
            announced.push_back(match.captured(1).toInt());
    });
    sni::StatusNotifierItem::RegistrationTimes times;
    times.checks = {50ms, 100ms};
    times.firstPause = 200ms;
    times.maxPause = 600ms;
    item.setRegistrationTimes(times);
    FakeWatcher watcher("panel-drops");
    watcher.pathSeparator = GetParam();
    ASSERT_TRUE(item.start());
    ASSERT_TRUE(spinUntil([&] { return watcher.registered.size() == 1; }));

    // Dropped just after it was taken, without a word, then dropped with the signal five times.
    std::vector<qint64> pauses;
    for (const bool say : {false, true, true, true, true, true}) {
        const auto before = watcher.registered.size();
        const qint64 droppedAt = watcher.clock.elapsed();
        watcher.drop(say);
        ASSERT_TRUE(spinUntil([&] { return watcher.registered.size() > before; }))
            << "not registered again";
        pauses.push_back(watcher.registeredAtMs.back() - droppedAt);
        if (!say) {
            // Listed at the checks that follow: nothing more.
            spinUntil([] { return false; }, 400ms);
            EXPECT_EQ(watcher.registered.size(), before + 1) << "registered while listed";
        }
    }
    EXPECT_THAT(watcher.registered, testing::Each(watcher.registered.front()));
    // The first three drops in a row wait 200 ms; then 400, and 600 each, the cap, where
    // doubling would have made 800 and 1600.
    ASSERT_THAT(announced, ElementsAre(200, 200, 200, 400, 600, 600));
    // And the item waits them out: a registration comes no sooner (the silent drop is found
    // at a check first; Qt's timers may fire up to 5 % early). How much later it comes is
    // the machine's load, not the item's choice.
    for (std::size_t i = 0; i < pauses.size(); ++i)
        EXPECT_THAT(pauses[i], Ge(announced.at(i) * 95 / 100)) << "drop " << i;
}

// Another program's item at the same object path: its going is not ours, and ours is
// told apart from it.
TEST_P(ListingForm, AnotherItemAtTheSamePathIsNotOurs) {
    sni::StatusNotifierItem item(QDBusConnection::sessionBus());
    sni::StatusNotifierItem::RegistrationTimes times;
    times.checks = {50ms, 100ms, 150ms};
    times.firstPause = 100ms;
    item.setRegistrationTimes(times);
    FakeWatcher watcher("panel-same-path");
    watcher.pathSeparator = GetParam();
    ASSERT_TRUE(item.start());
    ASSERT_TRUE(spinUntil([&] { return watcher.registered.size() == 1; }));
    Host other("other-item");
    auto call = QDBusMessage::createMethodCall(sni::watcherService, "/StatusNotifierWatcher",
                                               sni::watcherService, "RegisterStatusNotifierItem");
    call.setArguments({QString(sni::StatusNotifierItem::itemPath)});
    other.bus().call(call, QDBus::BlockWithGui);
    ASSERT_EQ(watcher.items().size(), 2);
    const QString ours = watcher.listed(watcher.sender, sni::StatusNotifierItem::itemPath);
    const QString theirs =
        watcher.listed(other.bus().baseService(), sni::StatusNotifierItem::itemPath);

    // Theirs goes, with the signal: ours is still listed, nothing to do.
    watcher.drop(true, theirs);
    spinUntil([] { return false; }, 400ms);
    EXPECT_EQ(watcher.registered.size(), 2) << "registered again for another's item";
    // A bare path does not say whose item it is: with another one listed, ours going is
    // not seen.
    if (GetParam() == std::string(""))
        return;
    // Theirs comes back; ours goes, with the signal and then without: registered again.
    other.bus().call(call, QDBus::BlockWithGui);
    watcher.drop(true, ours);
    EXPECT_TRUE(spinUntil([&] { return watcher.registered.size() == 4; }));
    watcher.drop(false, ours);
    EXPECT_TRUE(spinUntil([&] { return watcher.registered.size() == 5; }));
}

// How a watcher's entry is read: ours only where it names our connection (or a name it owns)
// with our path, or is our bare path.
TEST(Watcher, ListingEntriesNameOurItemOnlyWithOurConnectionAndPath) {
    const QString us = ":1.42";
    const auto owns = [](const QString& name) { return name == "org.corrimont.CorrimontMenulet"; };
    const std::vector<std::pair<const char*, bool>> cases = {
        {"/StatusNotifierItem", true},                    // GNOME's extension 66
        {":1.42@/StatusNotifierItem", true},              // GNOME's extension up to 59
        {":1.42/StatusNotifierItem", true},               // Plasma, Xfce, LXQt, waybar
        {":1.42", true},                                  // a unique name alone
        {":1.43@/StatusNotifierItem", false},             // another program at the same path
        {":1.43/StatusNotifierItem", false},              //
        {":1.420/StatusNotifierItem", false},             // a longer unique name
        {":1.4", false},                                  //
        {":1.42/MenuBar", false},                         // our connection, another path
        {":1.42@/org/ayatana/NotificationItem/x", false}, //
        {"/org/ayatana/NotificationItem/x", false},       // another bare path
        {"org.corrimont.CorrimontMenulet", true},         // found on the bus by our name
        {"org.corrimont.CorrimontMenulet/StatusNotifierItem", true},   //
        {"org.kde.StatusNotifierItem-77-1", false},                    // someone else's name
        {"org.kde.StatusNotifierItem-77-1/StatusNotifierItem", false}, //
        {"", false},
    };
    for (const auto& [entry, ours] : cases)
        EXPECT_EQ(sni::namesItem(entry, us, sni::StatusNotifierItem::itemPath, owns), ours)
            << entry;
}

// A first registration the watcher answers late, never or with an error: the item
// registers again where the watcher does not hold it, and leaves a refusing one alone.
struct FirstAnswerCase {
    const char* name;
    FakeWatcher::FirstAnswer answer;
    bool registeredAgain;
};

class FirstAnswer : public testing::TestWithParam<FirstAnswerCase> {};

TEST_P(FirstAnswer, RegistersAgainUnlessRefused) {
    sni::StatusNotifierItem item(QDBusConnection::sessionBus());
    sni::StatusNotifierItem::RegistrationTimes times;
    times.checks = {50ms, 100ms, 200ms};
    times.firstPause = 100ms;
    item.setRegistrationTimes(times);
    FakeWatcher watcher(QString("panel-") + GetParam().name);
    watcher.firstAnswer = GetParam().answer;
    ASSERT_TRUE(item.start());
    ASSERT_TRUE(spinUntil([&] { return watcher.registered.size() == 1; }));
    // A held item the host then loses (its shell died while starting): no answer comes.
    watcher.drop(false);
    spinUntil([&] { return watcher.registered.size() > 1; }, 1s);
    EXPECT_EQ(watcher.registered.size(), GetParam().registeredAgain ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    StatusItem, FirstAnswer,
    testing::Values(FirstAnswerCase{"held", FakeWatcher::FirstAnswer::Held, true},
                    FirstAnswerCase{"noreply", FakeWatcher::FirstAnswer::NoReply, true},
                    FirstAnswerCase{"refused", FakeWatcher::FirstAnswer::Refused, false},
                    FirstAnswerCase{"notready", FakeWatcher::FirstAnswer::NotReady, true}),
    [](const auto& p) { return std::string(p.param.name); });

// A picture of side x side in one colour.
QImage filled(int side, QRgb colour) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// (side, colour of its middle pixel) of each picture, as a host reads them.
std::vector<std::pair<int, QRgb>> sidesAndColours(const sni::SniIconPixmapList& pixmaps) {
    std::vector<std::pair<int, QRgb>> out;
    for (const auto& p : pixmaps) {
        EXPECT_EQ(p.width, p.height);
        EXPECT_EQ(p.bytes.size(), qsizetype(p.width) * p.height * 4);
        const qsizetype middle = (qsizetype(p.height / 2) * p.width + p.width / 2) * 4;
        out.emplace_back(p.width, qFromBigEndian<quint32>(p.bytes.constData() + middle));
    }
    return out;
}

TEST(StatusItemIcon, EverySizeFromTheBestSourcePicture) {
    // One picture (the status item's 44-pixel one): every size, each once.
    const QRgb blue = qRgb(0x1F, 0x6F, 0xB2), red = qRgb(255, 0, 0), green = qRgb(0, 255, 0);
    using Sizes = std::vector<std::pair<int, QRgb>>;
    EXPECT_EQ(sidesAndColours(sni::pixmapsOf({filled(44, blue)})),
              (Sizes{{16, blue}, {22, blue}, {24, blue}, {32, blue}, {48, blue}, {64, blue}}));
    // Each size from the one of its size, else the smallest larger one, else the largest.
    EXPECT_EQ(sidesAndColours(sni::pixmapsOf(
                  {filled(44, green), filled(22, red), filled(256, blue), filled(32, red)})),
              (Sizes{{16, red}, {22, red}, {24, red}, {32, red}, {48, blue}, {64, blue}}));
    EXPECT_EQ(sidesAndColours(sni::pixmapsOf({filled(16, red), filled(22, green)})),
              (Sizes{{16, red}, {22, green}, {24, green}, {32, green}, {48, green}, {64, green}}));
    EXPECT_TRUE(sni::pixmapsOf({}).isEmpty());
    EXPECT_TRUE(sni::pixmapsOf({QImage()}).isEmpty());
}

// The theme's index in a folder of icon themes (its contents are the icon loaders' business).
void writeThemeIndex(const QString& folder) {
    ASSERT_TRUE(QDir().mkpath(folder + "/hicolor"));
    QFile index(folder + "/hicolor/index.theme");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=Hicolor\n");
}

// A folder of icon themes holding `name` in hicolor at the given sizes, with the theme's index.
void writeThemedIcon(const QString& folder, const QString& name, std::initializer_list<int> sides,
                     QRgb colour = qRgb(0x1F, 0x6F, 0xB2)) {
    for (const int side : sides) {
        const QString dir = QString("%1/hicolor/%2x%2/apps").arg(folder).arg(side);
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_TRUE(filled(side, colour).save(dir + '/' + name + ".png"));
    }
    writeThemeIndex(folder);
}

TEST(StatusItemIcon, NamedOnlyWhereAThemeFolderHasIt) {
    QTemporaryDir root;
    const QString system = root.path() + "/share/icons", bundle = root.path() + "/bundle/icons";
    const QString name = "org.corrimont.CorrimontMenulet";
    EXPECT_TRUE(findThemedIcon(name, {system, bundle}).name.isEmpty()) << "in neither";
    writeThemedIcon(bundle, name, {16, 48});
    auto found = findThemedIcon(name, {system, bundle});
    EXPECT_EQ(found.name, name);
    EXPECT_EQ(found.themePath, bundle) << "a build tree: the bundle's";
    EXPECT_EQ(themedIconFiles(name, bundle).size(), 2);
    ASSERT_TRUE(QDir().mkpath(system + "/hicolor/scalable/apps"));
    QFile svg(system + "/hicolor/scalable/apps/" + name + ".svg");
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.close();
    EXPECT_EQ(findThemedIcon(name, {system, bundle}).themePath, bundle)
        << "a theme with no index is no theme to GTK's icon loader";
    writeThemeIndex(system);
    found = findThemedIcon(name, {system, bundle});
    EXPECT_EQ(found.themePath, system) << "installed: the desktop's own folder first";
    EXPECT_TRUE(themedIconFiles(name, system).isEmpty()) << "no PNG there";
}

TEST(StatusItem, HostReadsTheIconAtEverySizeAndByItsNameWhereTheThemeHasIt) {
    QTemporaryDir root;
    const QString name = "org.corrimont.CorrimontMenulet";
    const QString bundle = root.path() + "/bundle/icons", data = root.path() + "/share";
    // The desktop's theme folders: none of them has the icon yet.
    qputenv("XDG_DATA_HOME", (root.path() + "/home").toUtf8());
    qputenv("XDG_DATA_DIRS", data.toUtf8());
    writeThemedIcon(bundle, name, {16, 22, 24, 32, 48, 64, 128}, qRgb(0, 0, 255));
    const QString picture = root.path() + "/picture.png";
    ASSERT_TRUE(filled(44, qRgb(255, 0, 0)).save(picture));

    QMenu menu;
    TrayStatusItem item;
    QtStatusMenu statusMenu(&menu);
    item.setMenu(statusMenu);
    item.setIconTheme(name.toStdString(), bundle.toStdString());
    ASSERT_TRUE(item.setImage(picture.toStdString()));
    FakeWatcher watcher("panel-icon");
    ASSERT_TRUE(spinUntil([&] { return watcher.registered.size() == 1; }));
    Host host("icon-host");
    const auto get = [&](const char* property) {
        auto call =
            QDBusMessage::createMethodCall(watcher.itemBus(), sni::StatusNotifierItem::itemPath,
                                           "org.freedesktop.DBus.Properties", "Get");
        call.setArguments({"org.kde.StatusNotifierItem", property});
        const QDBusMessage reply = host.bus().call(call, QDBus::BlockWithGui, 2000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << property << ": " << reply.errorMessage().toStdString();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    };
    const auto pixmaps = [&] {
        sni::SniIconPixmapList list;
        get("IconPixmap").value<QDBusArgument>() >> list;
        return sidesAndColours(list);
    };
    // Every size from the theme's picture of that size, none from the 44-pixel one.
    const QRgb blue = qRgb(0, 0, 255);
    EXPECT_EQ(pixmaps(),
              (std::vector<std::pair<int, QRgb>>{
                  {16, blue}, {22, blue}, {24, blue}, {32, blue}, {48, blue}, {64, blue}}));
    EXPECT_EQ(get("IconName").toString(), name);
    EXPECT_EQ(get("IconThemePath").toString(), bundle) << "a build tree: the bundle's theme";

    // Installed: the desktop's own hicolor theme has it.
    writeThemedIcon(data + "/icons", name, {48});
    int newIcons = 0;
    QObject::connect(item.notifierItem(), &sni::StatusNotifierItem::NewIcon, [&] { ++newIcons; });
    item.setImage(picture.toStdString());
    EXPECT_GE(newIcons, 1);
    EXPECT_EQ(get("IconThemePath").toString(), data + "/icons");
    EXPECT_EQ(pixmaps().back().second, blue) << "the pictures still the bundle's";

    // No theme has it: no name, and an empty path rather than an error.
    item.setIconTheme(name.toStdString(), (root.path() + "/nowhere").toStdString());
    QDir(data + "/icons").removeRecursively();
    item.setImage(picture.toStdString());
    EXPECT_EQ(get("IconName").toString(), "");
    EXPECT_EQ(get("IconThemePath").toString(), "");
    EXPECT_EQ(pixmaps().front(), (std::pair<int, QRgb>{16, qRgb(255, 0, 0)}))
        << "from the picture alone";
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_DATA_DIRS");
}

// A left click through Activate, by the caller's process name: what the host gets back and
// whether the agent opens its own menu.
struct ClickCase {
    const char* name;
    const char* process;
    bool error;
    bool menuShown;
};

void PrintTo(const ClickCase& c, std::ostream* out) {
    *out << c.name;
}

class LeftClick : public testing::TestWithParam<ClickCase> {};

TEST_P(LeftClick, GetsWhatTheHostNeedsToShowOneMenu) {
    const ClickCase& c = GetParam();
    QMenu menu;
    menu.addAction("Back Up Now");
    TrayStatusItem item;
    QtStatusMenu statusMenu(&menu);
    item.setMenu(statusMenu);
    FakeWatcher watcher("panel-click");
    ASSERT_TRUE(spinUntil([&] { return watcher.registered.size() == 1; }));

    Host host("clicking-host");
    // Plasma 6 hands over an activation token before each click; an unknown method there
    // is an error in its log.
    auto token =
        QDBusMessage::createMethodCall(watcher.itemBus(), sni::StatusNotifierItem::itemPath,
                                       "org.kde.StatusNotifierItem", "ProvideXdgActivationToken");
    token.setArguments({QString("kwin-token-1")});
    const QDBusMessage tokenReply = host.bus().call(token, QDBus::BlockWithGui, 2000);
    EXPECT_EQ(tokenReply.type(), QDBusMessage::ReplyMessage)
        << tokenReply.errorName().toStdString();
    auto click =
        QDBusMessage::createMethodCall(watcher.itemBus(), sni::StatusNotifierItem::itemPath,
                                       "org.kde.StatusNotifierItem", "Activate");
    click.setArguments({40, 12});
    // The item asks the bus which process called: this one, under the host's name for now.
    char ownName[16] = {};
    prctl(PR_GET_NAME, ownName);
    prctl(PR_SET_NAME, c.process);
    const QDBusMessage reply = host.bus().call(click, QDBus::BlockWithGui, 2000);
    prctl(PR_SET_NAME, ownName);
    const std::string xml =
        introspect(host.bus(), watcher.itemBus(), sni::StatusNotifierItem::itemPath);
    EXPECT_THAT(xml, testing::HasSubstr("<signal name=\"NewIcon\""));
    EXPECT_THAT(xml, testing::ContainsRegex("<method name=\"ProvideXdgActivationToken\">\\s*"
                                            "<arg [^>]*type=\"s\" direction=\"in\""));
    EXPECT_THAT(xml, testing::Not(testing::HasSubstr("menuRequested")));

    EXPECT_EQ(reply.type() == QDBusMessage::ErrorMessage, c.error)
        << reply.errorName().toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(menu.isVisible(), c.menuShown);
    if (c.menuShown) {
        EXPECT_EQ(menu.pos(), QPoint(40, 12));
    }
    menu.hide();
    EXPECT_EQ(item.frame(), (Rect{40, 12, 1, 1})) << "the click is the balloon's anchor";
}

INSTANTIATE_TEST_SUITE_P(StatusItem, LeftClick,
                         testing::Values(
                             // Plasma opens its own menu when Activate fails.
                             ClickCase{"Plasma", "plasmashell", true, false},
                             // LXQt opens nothing on Activate: the agent's menu at the click.
                             ClickCase{"LXQt", "lxqt-panel", false, true},
                             // Hosts that open their own menu, and hosts not known: only recorded.
                             ClickCase{"GnomeShell", "gnome-shell", false, false},
                             ClickCase{"Unknown", "python3", false, false}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::puts("SKIP: no session bus (run under dbus-run-session)");
        return 77;
    }
    return RUN_ALL_TESTS();
}

#include "dbusmenu_test.moc"
