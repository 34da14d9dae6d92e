// Draws the product's icon at each size into an icon theme's layout:
//   make_status_icons FOLDER NAME SIZE...
// writes FOLDER/hicolor/SIZExSIZE/apps/NAME.png for each size, and FOLDER/hicolor/index.theme
// listing those folders: a panel that searches FOLDER alone (GNOME's AppIndicator extension
// with the item's IconThemePath) finds a theme's pictures only through its index.
#include "CorrimontMenulet/statusicon/StatusIconArt.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FOLDER NAME SIZE...\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    QStringList folders;
    QString sections;
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 8 || size > 1024) {
            std::fprintf(stderr, "%s: not a size: %s\n", argv[0], argv[i]);
            return 2;
        }
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(folder).arg(size);
        const QString file = dir + '/' + name + ".png";
        if (!QDir().mkpath(dir) || !menulet::statusicon::drawStatusIcon(size).save(file, "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(file));
            return 1;
        }
        const QString sizeFolder = QStringLiteral("%1x%1/apps").arg(size);
        folders << sizeFolder;
        sections += QStringLiteral("\n[%1]\nSize=%2\nContext=Applications\nType=Threshold\n")
                        .arg(sizeFolder)
                        .arg(size);
    }
    QFile index(folder + QStringLiteral("/hicolor/index.theme"));
    const QByteArray text = (QStringLiteral("[Icon Theme]\nName=Hicolor\nComment=Fallback icon "
                                            "theme\nHidden=true\nDirectories=") +
                             folders.join(u',') + '\n' + sections)
                                .toUtf8();
    if (!index.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        index.write(text) != text.size()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(index.fileName()));
        return 1;
    }
    return 0;
}
