/*
 * Builds a widget tree from an interface file with QUiLoader and hands its ownership to the
 * caller; failing to open the file and failing to build from it both throw, so the result is never
 * null.
 */
#include "platform/ui/InterfaceFile.h"

#include <QFile>
#include <QUiLoader>

namespace platform::ui {

std::unique_ptr<QWidget> loadInterfaceFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw InterfaceFileError("cannot read the interface file " + path + ": " +
                                 file.errorString().toStdString());
    QUiLoader loader;
    std::unique_ptr<QWidget> top(loader.load(&file));
    if (!top)
        throw InterfaceFileError("cannot load the interface file " + path + ": " +
                                 loader.errorString().toStdString());
    return top;
}

} // namespace platform::ui
