// The agent's application entry: org.freedesktop.Application on a private session bus (run
// under dbus-run-session) with the test as the launcher, a second start of the real program
// asking the running one (played here by the test, holding the instance lock) to show itself,
// and the entry's file agreeing with the actions the agent knows.
#include "CorrimontMenulet/agent/ActionWiring.h"
#include "CorrimontMenulet/agent/AgentRun.h"
#include "platform/appentry/DesktopApplication.h"
#include "platform/session/InstanceLock.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <optional>
#include <sstream>

using platform::appentry::DesktopApplication;
using testing::ElementsAre;

namespace {

const QString id = menulet::agent::applicationId;

bool spinUntil(const std::function<bool()>& done, int limitMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// What reaches the running program through its entry.
struct Heard {
    int activations = 0;
    std::vector<QString> startupIds;
    std::vector<QString> actions;
    DesktopApplication::Handlers handlers() {
        return {.activate =
                    [this](const QString& startupId) {
                        ++activations;
                        startupIds.push_back(startupId);
                    },
                .action =
                    [this](const QString& name) {
                        if (name == "unknown")
                            return false;
                        actions.push_back(name);
                        return true;
                    }};
    }
};

// The launcher: its own connection, calling the entry's name as a desktop does.
QDBusMessage launch(const QString& method, const QVariantList& args) {
    static QDBusConnection launcher =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "launcher");
    auto call = QDBusMessage::createMethodCall(id, DesktopApplication::objectPath(id),
                                               "org.freedesktop.Application", method);
    call.setArguments(args);
    call.setAutoStartService(false);
    return launcher.call(call, QDBus::BlockWithGui, 5000);
}

TEST(ApplicationEntry, TheRunningAgentAnswersActivateAndItsActionsByName) {
    EXPECT_EQ(DesktopApplication::objectPath("org.example.My-App"), "/org/example/My_App");
    Heard heard;
    DesktopApplication app(QDBusConnection::sessionBus(), id, heard.handlers());
    ASSERT_TRUE(app.start()) << app.error().toStdString();

    // The launcher's startup id reaches the program, under either of its names.
    EXPECT_EQ(launch("Activate", {QVariantMap{{"desktop-startup-id", "x"}}}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(launch("Activate", {QVariantMap{{"activation-token", "t"}}}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(launch("Open", {QStringList{"file:///tmp"}, QVariantMap()}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(heard.activations, 3);
    EXPECT_THAT(heard.startupIds, ElementsAre("x", "t", ""));
    EXPECT_EQ(launch("ActivateAction", {"back-up-now", QVariantList(), QVariantMap()}).type(),
              QDBusMessage::ReplyMessage);
    const QDBusMessage refused =
        launch("ActivateAction", {"unknown", QVariantList(), QVariantMap()});
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_THAT(heard.actions, ElementsAre("back-up-now"));

    // One owner: a second program does not take the name.
    Heard other;
    const QDBusConnection second =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second");
    DesktopApplication another(second, id, other.handlers());
    EXPECT_FALSE(another.start());
    EXPECT_THAT(another.error().toStdString(), testing::HasSubstr("another program"));
}

TEST(ApplicationEntry, ASecondStartAsksTheRunningAgentAndEndsWithStatusZero) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const platform::session::InstanceLock lock(menulet::agent::instanceLockName);
    ASSERT_EQ(lock.state(), platform::session::InstanceLock::State::held);
    Heard heard;
    std::optional<DesktopApplication> app;
    app.emplace(QDBusConnection::sessionBus(), id, heard.handlers());
    ASSERT_TRUE(app->start());

    // A launcher's start passes its startup notification, or runs the entry's own command
    // (--show-menu); the product's own starts (an upgrade's post-install run) do neither and
    // leave the running agent alone.
    struct Case {
        QStringList args;
        bool launcher;
        int activations;
        std::vector<QString> actions;
    };
    for (const auto& c :
         {Case{{}, false, 0, {}}, Case{{}, true, 1, {}}, Case{{"--show-menu"}, false, 2, {}},
          Case{{"--action", "settings"}, false, 2, {"settings"}}}) {
        QProcess second;
        second.setProcessChannelMode(QProcess::MergedChannels);
        auto env = QProcessEnvironment::systemEnvironment();
        if (c.launcher)
            env.insert("DESKTOP_STARTUP_ID", "launcher-1");
        second.setProcessEnvironment(env);
        second.start(MENULET_BINARY, c.args);
        ASSERT_TRUE(spinUntil([&] { return second.state() == QProcess::NotRunning; }));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_THAT(second.readAll().toStdString(), testing::HasSubstr("already runs"));
        EXPECT_EQ(heard.activations, c.activations);
        EXPECT_EQ(heard.actions, c.actions);
    }
    // The launcher's startup notification went along, for the menu's window to take the focus;
    // the entry's command had none to give.
    EXPECT_THAT(heard.startupIds, ElementsAre("launcher-1", ""));
    // With nobody owning the name, the second start still ends (no agent started by the bus).
    app.reset();
    QProcess orphan;
    orphan.start(MENULET_BINARY, {});
    ASSERT_TRUE(spinUntil([&] { return orphan.state() == QProcess::NotRunning; }));
    EXPECT_EQ(orphan.exitCode(), 0);
}

std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The value of a key of the entry's main group.
std::string key(const std::string& text, const std::string& name) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line) && line.rfind("[Desktop Action", 0) != 0;)
        if (line.rfind(name + "=", 0) == 0)
            return line.substr(name.size() + 1);
    return {};
}

TEST(ApplicationEntry, TheEntryNamesTheAgentsActionsAndIsValid) {
    const std::string entry = MENULET_ENTRY_DIR "/applications/" + id.toStdString() + ".desktop";
    const std::string text = read(entry);
    EXPECT_EQ(key(text, "DBusActivatable"), "true");
    EXPECT_EQ(key(text, "Icon"), id.toStdString());
    std::vector<std::string> names;
    std::istringstream actions(key(text, "Actions"));
    for (std::string name; std::getline(actions, name, ';');)
        names.push_back(name);
    std::vector<std::string> known;
    for (const auto name : menulet::agent::desktopActionNames())
        known.emplace_back(name);
    EXPECT_EQ(names, known);

    const std::string service =
        read(MENULET_ENTRY_DIR "/dbus-1/services/" + id.toStdString() + ".service");
    EXPECT_THAT(service, testing::HasSubstr("Name=" + id.toStdString() + "\n"));
    EXPECT_THAT(service, testing::HasSubstr("/Contents/MacOS/CorrimontMenulet\n"));

    if (QProcess::execute("sh", {"-c", "command -v desktop-file-validate >/dev/null"}) != 0)
        GTEST_SKIP() << "desktop-file-validate is not installed";
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start("desktop-file-validate", {QString::fromStdString(entry)});
    validate.waitForFinished();
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleMock(&argc, argv);
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "SKIP: no session bus (run under dbus-run-session)\n");
        return 77;
    }
    return RUN_ALL_TESTS();
}
