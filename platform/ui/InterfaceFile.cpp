#include "platform/ui/InterfaceFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QUiLoader>

namespace platform::ui {

std::unique_ptr<QWidget> loadInterfaceFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw InterfaceFileError("cannot read the interface file " + path + ": " +
                                 file.errorString().toStdString());
    // Qt's own widgets only. The loader loads every Designer plugin on its library paths as
    // it is made, whether the file names one or not: Qt Quick's alone brings some 6 MiB of
    // libraries into the process. So it is made with no paths, and they are put back after.
    const QStringList libraryPaths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    QUiLoader loader;
    QCoreApplication::setLibraryPaths(libraryPaths);
    std::unique_ptr<QWidget> top(loader.load(&file));
    if (!top)
        throw InterfaceFileError("cannot load the interface file " + path + ": " +
                                 loader.errorString().toStdString());
    return top;
}

} // namespace platform::ui
