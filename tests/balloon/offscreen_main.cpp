// The balloon's unit tests run against Qt's offscreen platform: one 800 x 800 screen, no
// display needed, whatever DISPLAY says.

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
