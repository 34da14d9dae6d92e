#include "AgentRun.h"

#include "Agent.h"

#include <Bundle.h>
#include <InterfaceFile.h>
#include <Log.h>
#include <QApplication>

int runAgent(int argc, char** argv) {
    QApplication app(argc, argv);
    // The agent has no window to close; it ends with its process.
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        Agent agent(platform::bundle::mainBundlePath().value_or("."));
        return QApplication::exec();
    } catch (const platform::ui::InterfaceFileError& e) {
        platform::log::line(e.what());
        return 1;
    }
}
