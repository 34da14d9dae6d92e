// The yardstick for the agent's start-up and memory: the least a Qt Widgets tray program does.
// A tray icon from a PNG file with a menu of a few items, then, as the agent does once its
// item is made, a non-blocking connection attempt to 127.0.0.1:9560, then the event loop.
//
//   bare_tray [ICON.png]
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QMenu menu;
    for (const char* title : {"Open", "Back Up Now", "Restore", "Settings", "Help"})
        menu.addAction(title);
    menu.addSeparator();
    menu.addAction("Quit", &app, &QApplication::quit);

    QPixmap picture;
    if (argc < 2 || !picture.load(argv[1])) {
        picture = QPixmap(22, 22);
        picture.fill(Qt::darkBlue);
    }
    QSystemTrayIcon tray{QIcon(picture)};
    tray.setContextMenu(&menu);
    tray.setToolTip("bare tray");
    tray.show();

    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(9560);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0)
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);

    const int status = QApplication::exec();
    if (fd >= 0)
        close(fd);
    return status;
}
