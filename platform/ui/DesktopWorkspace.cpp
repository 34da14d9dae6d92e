/*
 * Asks the desktop, through Qt, to open a local file and returns whether that succeeded.
 */
#include "platform/ui/DesktopWorkspace.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform::ui {

bool DesktopWorkspace::openFile(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

} // namespace platform::ui
