// Balloons as the desktop's notifications and the desktop's do-not-disturb, on a private
// session bus (run under dbus-run-session) where the test plays the services on a second
// connection: a notification server with its Inhibited property, and Xfce's settings store.
// GNOME's switch is read from GSettings' memory backend.
#include "platform/notify/DesktopDoNotDisturb.h"
#include "platform/notify/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <functional>
#include <gio/gio.h>
#include <gmock/gmock.h>

using namespace platform::notify;
using testing::ElementsAre;

namespace {

// Runs the event loop in short slices until done() holds or limitMs has passed. The test's
// services and the code under test share this thread, so without it neither would get its calls
// and signals. done() is asked once more at the end, so a condition met in the last slice still
// counts.
bool spinUntil(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}
// Waits the whole time, since its condition never holds. Used to show that something does not
// happen: a signal or call that must have no effect gets time to arrive first.
void spinFor(int ms) {
    spinUntil([] { return false; }, ms);
}

// The desktop's notification server, as the test's own connection to the bus.
class Server : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
    Q_PROPERTY(bool Inhibited READ inhibited)
  public:
    // One Notify call as it arrived, with the id given in answer, so a test can send signals about
    // that very notification.
    struct Sent {
        QString appName, icon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int expire;
        uint id;
    };
    // connection: the name of the test's connection for it; ids count from firstId.
    explicit Server(QStringList capabilities = {"body", "actions"},
                    const QString& connection = "server", uint firstId = 100)
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection)),
          connection_(connection), capabilities_(std::move(capabilities)), firstId_(firstId) {
        // The object goes on the bus before the name, so a client that sees the name finds the
        // object already there. The name has one owner at a time: a second Server needs the first
        // one gone, or its name released, or the check below fails.
        bus_.registerObject(DesktopNotifications::path, this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        EXPECT_TRUE(bus_.registerService(DesktopNotifications::service));
    }
    ~Server() override {
        bus_.unregisterService(DesktopNotifications::service);
        // A named connection closes only when the last QDBusConnection referring to it is gone, so
        // the member lets go before the disconnect. A later Server may then use the same
        // connection name and get a fresh connection.
        bus_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(connection_);
    }

    // Gives up the service's name and stays on the bus.
    void releaseName() { bus_.unregisterService(DesktopNotifications::service); }
    bool inhibited() const { return inhibited_; }
    // Changes the value and announces it in the standard signal: interface, changed values, and an
    // empty list of invalidated names. Called before a client exists, it leaves only the value to
    // be read.
    void setInhibited(bool on) {
        inhibited_ = on;
        signal("org.freedesktop.DBus.Properties", "PropertiesChanged",
               {QString(DesktopNotifications::service), QVariantMap{{"Inhibited", on}},
                QStringList()});
    }
    // Does not check that the id was ever given out or is still open, so tests can send unknown
    // and stale ids too.
    void invoke(uint id, const QString& action) {
        signal(DesktopNotifications::service, "ActionInvoked", {id, action});
    }
    void closed(uint id, uint reason) {
        signal(DesktopNotifications::service, "NotificationClosed", {id, reason});
    }
    // Notify calls wait for answerHeld() from here on.
    void holdAnswers() { hold_ = true; }
    // Sends the kept replies in the order of their calls and forgets them, so none is answered
    // twice. Holding stays on for later calls.
    void answerHeld() {
        for (auto& reply : held_)
            bus_.send(reply);
        held_.clear();
    }

    std::vector<Sent> sent;
    std::vector<uint> closedByCall;

  public Q_SLOTS:
    // The slots' names and parameter types form the D-Bus methods a client calls, so they must
    // keep matching the protocol. The unnamed number is the id of a notification to replace; it is
    // ignored here, and each call counts as a new one.
    uint Notify(const QString& appName, uint, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int expire) {
        // Ids follow from the length of sent: with firstId 100 the first call gets 100 and the
        // second 101. Clearing sent starts the numbering over at 100.
        const uint id = firstId_ + uint(sent.size());
        sent.push_back({appName, icon, summary, body, actions, hints, expire, id});
        if (hold_) {
            // Keeps QtDBus from sending the return value, so the caller goes on waiting. The reply
            // is made now because message() is valid only during the call; the id returned below
            // then goes nowhere.
            setDelayedReply(true);
            held_.push_back(message().createReply(QVariantList{id}));
        }
        return id;
    }
    // Only takes note of the request. No NotificationClosed follows by itself; a test that wants
    // one calls closed().
    void CloseNotification(uint id) { closedByCall.push_back(id); }
    QStringList GetCapabilities() { return capabilities_; }

  private:
    // Sent from this server's own connection, so the bus stamps it with that connection's unique
    // name, by which a receiver can tell one server from another.
    void signal(const QString& interface, const QString& name, const QVariantList& args) {
        auto s = QDBusMessage::createSignal(DesktopNotifications::path, interface, name);
        s.setArguments(args);
        bus_.send(s);
    }
    QDBusConnection bus_;
    QString connection_;
    QStringList capabilities_;
    uint firstId_;
    bool inhibited_ = false;
    bool hold_ = false;
    std::vector<QDBusMessage> held_;
};

// Writes down the callbacks in the order they come, so a test can compare the whole sequence and
// also see that nothing came.
struct Delegate : platform::ui::BalloonDelegate {
    void mouseDown() override { heard.push_back("click"); }
    void balloonWillClose() override { heard.push_back("closed"); }
    void balloonTimedOut() override { heard.push_back("timed out"); }
    std::vector<std::string> heard;
};

// The icon name is one no theme should have, so the notification has to fall back to the file's
// path.
DesktopNotifications::Identity identity() {
    return {.appName = "Skelvane Dede",
            .iconName = "no-such-icon-in-any-theme",
            .iconFile = "/bundle/Resources/KRVT_mac_icons2.png",
            .desktopEntry = "org.corrimont.CorrimontMenulet"};
}

TEST(Notifications, CarryTheProductsNameIconTextAndEntryAndOffersAClick) {
    DesktopNotifications notifications(QDBusConnection::sessionBus(), identity());
    EXPECT_FALSE(notifications.available()) << "no server yet";
    Server server({"body", "body-markup", "actions"});
    EXPECT_TRUE(notifications.available());

    // Both balloons report to this one delegate, so heard tells how many clicks came but not which
    // balloon each belongs to.
    Delegate delegate;
    auto plain = notifications.show("Backup finished", false, delegate);
    auto offer = notifications.show("New <update> & more", true, delegate);
    ASSERT_TRUE(spinUntil([&] { return server.sent.size() == 2; }));
    const auto& p = server.sent[0];
    EXPECT_EQ(p.appName, "Skelvane Dede");
    EXPECT_EQ(p.icon, "/bundle/Resources/KRVT_mac_icons2.png") << "not in the theme";
    EXPECT_EQ(p.summary, "Skelvane Dede");
    EXPECT_EQ(p.body, "Backup finished");
    EXPECT_EQ(p.hints.value("desktop-entry").toString(), "org.corrimont.CorrimontMenulet");
    EXPECT_TRUE(p.actions.isEmpty());
    EXPECT_EQ(p.expire, -1) << "the service's own time";
    const auto& o = server.sent[1];
    // This server names body-markup among its capabilities, so it would read the text as markup;
    // the special characters have to arrive escaped.
    EXPECT_EQ(o.body, "New &lt;update&gt; &amp; more") << "markup stays text";
    EXPECT_EQ(o.actions.value(0), "default");
    EXPECT_EQ(o.expire, 0) << "an offer waits for its answer";

    // Only the offer's default action is its click, and only for its own id.
    server.invoke(o.id, "other");
    // Of these four signals two must be dropped: the offer's action that is not "default", and the
    // id 999 that was never given out. The two "default" ones on known ids make the two clicks
    // expected below.
    server.invoke(999, "default");
    server.invoke(p.id, "default");
    server.invoke(o.id, "default");
    ASSERT_TRUE(spinUntil([&] { return !delegate.heard.empty(); }));
    // The wait above ends at the first click. This gives the second time to come, and a wrong
    // third time to show itself.
    spinFor(200);
    EXPECT_THAT(delegate.heard, ElementsAre("click", "click")) << "plain one too: a click";

    // Hidden: a plain text stays with the service; an offer is withdrawn.
    plain->hide();
    offer->hide();
    ASSERT_TRUE(spinUntil([&] { return !server.closedByCall.empty(); }));
    // Time for a close of the plain notification to arrive as well, if one had been sent.
    spinFor(200);
    EXPECT_THAT(server.closedByCall, ElementsAre(o.id));
}

TEST(Notifications, DismissedIsAClosedBalloonExpiredATimedOutOneAndLetGoHearsNothing) {
    Server server;
    DesktopNotifications notifications(QDBusConnection::sessionBus(), identity());
    struct Case {
        uint reason;
        std::vector<std::string> heard;
    };
    // Each close reason with what the delegate should hear; for 3 it hears nothing, so the loop
    // waits a fixed time instead of for a callback.
    for (const auto& c :
         {Case{1, {"timed out"}}, Case{2, {"closed"}}, Case{3, {}}, Case{4, {"timed out"}}}) {
        Delegate delegate;
        auto offer = notifications.show("offer", true, delegate);
        ASSERT_TRUE(spinUntil([&] { return !server.sent.empty(); }));
        const uint id = server.sent.back().id;
        server.closed(id, c.reason);
        server.invoke(id, "default"); // after its close: nothing more
        spinFor(300);
        EXPECT_EQ(delegate.heard, c.heard) << "reason " << c.reason;
        // Makes the wait for the next offer start from an empty list. It also gives every round
        // the id 100 again, so an offer from an earlier round must not react to it.
        server.sent.clear();
    }
    Delegate delegate;
    auto gone = notifications.show("let go", true, delegate);
    ASSERT_TRUE(spinUntil([&] { return !server.sent.empty(); }));
    const uint id = server.sent.back().id;
    // Destroys the balloon while its notification is still showing. The signals that follow carry
    // its id, but the delegate must not be called any more.
    gone.reset();
    server.invoke(id, "default");
    server.closed(id, 2);
    spinFor(300);
    EXPECT_TRUE(delegate.heard.empty());
}

TEST(Notifications, AnOfferWithdrawnBeforeItsIdIsKnownIsClosedWhenItComes) {
    Server server;
    // Opens the gap between the Notify call and its answer, in which the offer has no id to be
    // closed by.
    server.holdAnswers();
    DesktopNotifications notifications(QDBusConnection::sessionBus(), identity());
    Delegate delegate;
    auto offer = notifications.show("offer", true, delegate);
    ASSERT_TRUE(spinUntil([&] { return !server.sent.empty(); }));
    offer->hide();
    // Even the balloon object is gone before the id arrives, so the wish to withdraw has to
    // outlive it. Only notifications is left to act on the late answer.
    offer.reset();
    spinFor(200);
    EXPECT_TRUE(server.closedByCall.empty());
    server.answerHeld();
    ASSERT_TRUE(spinUntil([&] { return !server.closedByCall.empty(); }));
    EXPECT_THAT(server.closedByCall, ElementsAre(server.sent[0].id));
}

// The server restarts and numbers from 1 again: another application's notification gets the
// offer's id. Only the connection that showed the offer speaks for it, and its going closes it.
TEST(Notifications, AnOfferHearsOnlyTheServerThatShowedItAndEndsWithIt) {
    DesktopNotifications notifications(QDBusConnection::sessionBus(), identity());
    Delegate delegate;
    // Held by pointer so that it can leave the bus in mid-test. The two servers need different
    // connection names, because Qt hands back the existing connection for a name already in use.
    auto first = std::make_unique<Server>(QStringList{"body", "actions"}, "first", 1);
    auto offer = notifications.show("offer", true, delegate);
    ASSERT_TRUE(spinUntil([&] { return first->sent.size() == 1; }));
    const uint id = first->sent[0].id;

    // Any other connection on the bus may send the same signals.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "other");
    // Same path, interface, id and arguments as the real server's signals; only the sender
    // differs.
    for (const auto& [name, args] : {std::pair{"ActionInvoked", QVariantList{id, "default"}},
                                     std::pair{"NotificationClosed", QVariantList{id, 2u}}}) {
        auto s = QDBusMessage::createSignal(DesktopNotifications::path,
                                            DesktopNotifications::service, name);
        s.setArguments(args);
        other.send(s);
    }
    spinFor(300);
    EXPECT_TRUE(delegate.heard.empty()) << "not the offer's server";

    first.reset(); // it goes, and the offer with it
    ASSERT_TRUE(spinUntil([&] { return !delegate.heard.empty(); }));
    EXPECT_THAT(delegate.heard, ElementsAre("timed out")) << "closed, not answered";

    // Counting from 1 as the first did, this server stands for one whose own notification bears
    // the offer's id. It never got a Notify call here.
    Server second({"body", "actions"}, "second", 1);
    second.invoke(id, "default"); // a mail client's notification, clicked
    second.closed(id, 2);
    // The offer has already ended, so hiding it must not send a close: that would go to the new
    // server and hit the wrong notification.
    offer->hide();
    spinFor(300);
    EXPECT_THAT(delegate.heard, ElementsAre("timed out"));
    EXPECT_TRUE(second.closedByCall.empty()) << "the mail client's notification stays";
    other = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus("other");
}

TEST(Notifications, AnOfferIsClosedByTheServerThatShowsItWhereverTheNameHasGone) {
    DesktopNotifications notifications(QDBusConnection::sessionBus(), identity());
    Delegate delegate;
    // Both servers count from 7, so the id alone cannot show which of them holds the offer.
    Server first({"body", "actions"}, "first", 7);
    auto offer = notifications.show("offer", true, delegate);
    ASSERT_TRUE(spinUntil([&] { return first.sent.size() == 1; }));
    first.releaseName(); // still on the bus, still showing the offer
    Server second({"body", "actions"}, "second", 7);
    // The close has to go to the connection that answered the Notify call. Sent to the well-known
    // name, it would reach the second server.
    offer->hide();
    ASSERT_TRUE(spinUntil([&] { return !first.closedByCall.empty(); }));
    spinFor(200);
    EXPECT_THAT(first.closedByCall, ElementsAre(7u));
    EXPECT_TRUE(second.closedByCall.empty());
    EXPECT_TRUE(delegate.heard.empty());
}

// ---- do-not-disturb --------------------------------------------------------------------

TEST(DoNotDisturb, FollowsTheServersInhibitedPropertyAndItsComingAndGoing) {
    int changes = 0;
    std::optional<Server> server;
    server.emplace();
    // Set before the watcher exists, so only its first read of the property can bring the true; no
    // signal will.
    server->setInhibited(true);
    DesktopDoNotDisturb dnd(QDBusConnection::sessionBus(), {"KDE"});
    dnd.setChangeHandler([&] { ++changes; });
    ASSERT_TRUE(spinUntil([&] { return dnd.on(); })) << "read at the start";
    server->setInhibited(false);
    ASSERT_TRUE(spinUntil([&] { return !dnd.on(); }));
    server->setInhibited(true);
    ASSERT_TRUE(spinUntil([&] { return dnd.on(); }));
    server.reset(); // the service leaves: nothing inhibits
    ASSERT_TRUE(spinUntil([&] { return !dnd.on(); }));
    // On from the first read, off, on again, and off as the service leaves. The first read counts
    // as well, because its answer comes after the handler is set.
    EXPECT_EQ(changes, 4);
    server.emplace(); // a new one that does not inhibit
    spinFor(300);
    EXPECT_FALSE(dnd.on());
}

// Xfce's settings store, as xfconfd offers it.
class Xfconf : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.xfce.Xfconf")
  public:
    Xfconf() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "xfconf")) {
        bus_.registerObject("/org/xfce/Xfconf", this, QDBusConnection::ExportAllSlots);
        EXPECT_TRUE(bus_.registerService("org.xfce.Xfconf"));
    }
    ~Xfconf() override {
        bus_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus("xfconf");
    }
    // Stores the value under channel and property joined, "xfce4-notifyd" and "/do-not-disturb"
    // giving "xfce4-notifyd/do-not-disturb", and then announces it. Tests that want a starting
    // value with no signal write to values directly, using the same joined key.
    void set(const QString& channel, const QString& property, bool value) {
        values[channel + property] = value;
        auto s =
            QDBusMessage::createSignal("/org/xfce/Xfconf", "org.xfce.Xfconf", "PropertyChanged");
        // Wrapped so that it travels as a D-Bus variant; a bare bool would give the signal another
        // signature.
        s << channel << property << QVariant::fromValue(QDBusVariant(value));
        bus_.send(s);
    }
    void remove(const QString& channel, const QString& property) {
        values.remove(channel + property);
        auto s =
            QDBusMessage::createSignal("/org/xfce/Xfconf", "org.xfce.Xfconf", "PropertyRemoved");
        s << channel << property;
        bus_.send(s);
    }
    QVariantMap values;

  public Q_SLOTS:
    // A property that was never set, or was removed, reads as false.
    QDBusVariant GetProperty(const QString& channel, const QString& property) {
        return QDBusVariant(values.value(channel + property, false));
    }

  private:
    QDBusConnection bus_;
};

TEST(DoNotDisturb, FollowsXfcesSettingOnXfceOnly) {
    Xfconf xfconf;
    xfconf.values["xfce4-notifyd/do-not-disturb"] = true;
    DesktopDoNotDisturb elsewhere(QDBusConnection::sessionBus(), {"GNOME-Flashback", "LXQt"});
    DesktopDoNotDisturb dnd(QDBusConnection::sessionBus(), {"XFCE"});
    ASSERT_TRUE(spinUntil([&] { return dnd.on(); }));
    // Both changes carry false, so following either by mistake would switch dnd off: the first has
    // the right property in another channel, the second another property in the right channel.
    xfconf.set("xfce4-panel", "/do-not-disturb", false);
    xfconf.set("xfce4-notifyd", "/other", false);
    spinFor(200);
    EXPECT_TRUE(dnd.on()) << "another channel's or property's change";
    xfconf.set("xfce4-notifyd", "/do-not-disturb", false);
    ASSERT_TRUE(spinUntil([&] { return !dnd.on(); }));
    xfconf.set("xfce4-notifyd", "/do-not-disturb", true);
    ASSERT_TRUE(spinUntil([&] { return dnd.on(); }));
    // Removed while it is on, so the watcher has to take a missing setting as off.
    xfconf.remove("xfce4-notifyd", "/do-not-disturb");
    ASSERT_TRUE(spinUntil([&] { return !dnd.on(); }));
    EXPECT_FALSE(elsewhere.on());
}

TEST(DoNotDisturb, FollowsGnomesBannersSettingOnGnomeOnly) {
    // Looked up first because g_settings_new ends the process when the schema is missing. The
    // lookup returns a reference, which is released below.
    GSettingsSchema* schema = g_settings_schema_source_lookup(
        g_settings_schema_source_get_default(), "org.gnome.desktop.notifications", TRUE);
    if (!schema)
        GTEST_SKIP() << "GNOME's settings schemas are not installed";
    g_settings_schema_unref(schema);
    GSettings* settings = g_settings_new("org.gnome.desktop.notifications");
    // The setting has the opposite sense: banners off means do-not-disturb on.
    g_settings_set_boolean(settings, "show-banners", FALSE);
    DesktopDoNotDisturb elsewhere(QDBusConnection::sessionBus(), {"KDE"});
    DesktopDoNotDisturb dnd(QDBusConnection::sessionBus(), {"ubuntu", "GNOME"});
    int changes = 0;
    dnd.setChangeHandler([&] { ++changes; });
    // Checked without running the event loop, so the setting must be read by the time the
    // constructor returns.
    EXPECT_TRUE(dnd.on());
    EXPECT_FALSE(elsewhere.on());
    g_settings_set_boolean(settings, "show-banners", TRUE);
    ASSERT_TRUE(spinUntil([&] { return !dnd.on(); }));
    g_settings_set_boolean(settings, "show-banners", FALSE);
    ASSERT_TRUE(spinUntil([&] { return dnd.on(); }));
    // Only the two switches after the handler was set count, not the starting value.
    EXPECT_EQ(changes, 2);
    g_object_unref(settings);
}

} // namespace

int main(int argc, char** argv) {
    // GNOME's setting in memory, for this process alone.
    qputenv("GSETTINGS_BACKEND", "memory");
    // Comes after the backend is chosen, since GIO settles on its default backend once, at the
    // first use in the process.
    QGuiApplication app(argc, argv);
    testing::InitGoogleMock(&argc, argv);
    // With no bus none of the services can be played, so the run ends as skipped, with its own
    // exit status, instead of failing every test.
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "SKIP: no session bus (run under dbus-run-session)\n");
        return 77;
    }
    return RUN_ALL_TESTS();
}

#include "notify_test.moc"
