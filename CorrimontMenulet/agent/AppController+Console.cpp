// Console commands on short connections to the local service, and the console start when a
// command is not confirmed.
#include "CorrimontMenulet/agent/AppController.h"
#include "CorrimontMenulet/protocol/ReplyReader.h"
#include "CorrimontMenulet/protocol/Utf8.h"

namespace menulet::agent {

namespace {

std::string text(std::string_view s) {
    return std::string(s);
}

} // namespace

void AppController::launchConsole() {
    runConsoleCommand(protocol::commands::status);
}
void AppController::recoverFiles() {
    runConsoleCommand(protocol::commands::restore);
}
void AppController::backupFiles() {
    runConsoleCommand(protocol::commands::backup);
}
void AppController::aboutKV() {
    runConsoleCommand(protocol::commands::about);
}
void AppController::onlineDocumentation() {
    runConsoleCommand(protocol::commands::support);
}
void AppController::settings() {
    runConsoleCommand(protocol::commands::settings);
}
void AppController::liveSupport() {
    runConsoleCommand(protocol::commands::kvMessage);
}

void AppController::runConsoleCommand(const protocol::ConsoleCommand& command) {
    try {
        bool handled = true;
        {
            auto socket = platform_.makeSocket();
            socket->connect(text(protocol::serviceHost), protocol::servicePort);
            if (auto refusal = notTheService(socket->peerOwner())) {
                socket->close();
                log(*refusal);
                throw platform::net::Failure(*refusal);
            }
            socket->write(command.line);
            handled = readResponseFromSocket(*socket);
            socket->close();
        }
        if (!handled)
            startConsole(command.marker);
    } catch (const std::exception&) {
        // Whatever failed (no service, a wait that ran out, no reply), the console is started.
        try {
            startConsole(command.marker);
        } catch (const std::exception& e) {
            log(e.what());
        }
    }
}

bool AppController::readResponseFromSocket(platform::net::StreamSocket& socket) {
    protocol::ReplyReader reader;
    std::string chunk;
    for (;;) {
        chunk.clear();
        socket.readInto(chunk);
        // The text so far, once per read that brought something.
        if (auto soFar = reader.append(chunk); soFar && !chunk.empty())
            log(*soFar);
        if (reader.found() || !socket.isConnected())
            return reader.handled();
        if (reader.exhausted())
            return false; // a flood without a reply is no confirmation
    }
}

void AppController::startConsole(std::optional<std::string_view> marker) {
    if (marker)
        createPIDFile(text(*marker));
    executeTask(text(protocol::consoleOpener), {"-a", text(protocol::consoleBundle)});
}

void AppController::createPIDFile(const std::string& path) {
    platform_.host.createMarker(path);
}

void AppController::executeTask(const std::string& program, const std::vector<std::string>& args) {
    const std::string output = platform_.host.runTask(program, args);
    log("woop!  got\n" + protocol::decodeUtf8Lossy(output));
}

std::optional<std::string> AppController::notTheService(std::optional<uid_t> owner) const {
    if (owner && (*owner == 0 || *owner == platform_.userId))
        return std::nullopt;
    const std::string port = std::to_string(protocol::servicePort);
    return owner ? "port " + port + " is held by uid " + std::to_string(*owner) +
                       ", not by the service: connection closed"
                 : "the owner of the peer on port " + port + " cannot be found: connection closed";
}

void AppController::sendUpdateAnswer(std::string_view line) {
    // No fallback here: when the answer cannot be written, the console is not started.
    try {
        {
            auto socket = platform_.makeSocket();
            socket->connect(text(protocol::serviceHost), protocol::servicePort);
            if (auto refusal = notTheService(socket->peerOwner())) {
                socket->close();
                log(*refusal);
                return; // not sent, so no console either
            }
            socket->write(line);
            socket->close();
        }
        startConsole(std::nullopt);
    } catch (const std::exception& e) {
        log(e.what());
    }
}

} // namespace menulet::agent
