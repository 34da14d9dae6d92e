#include "CorrimontMenulet/agent/QtMessages.h"

#include "platform/log/Log.h"

#include <QString>
#include <QtGlobal>
#include <string>

namespace menulet::agent {

namespace {

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Formatted as Qt's own handler would (QT_MESSAGE_PATTERN applies).
    std::string text = qFormatLogMessage(type, context, message).toStdString();
    text += '\n';
    platform::log::toStandardError(text);
}

} // namespace

void sendQtMessagesWithoutWaiting() {
    qInstallMessageHandler(handle);
}

} // namespace menulet::agent
