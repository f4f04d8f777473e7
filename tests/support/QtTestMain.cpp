// main() for tests that need Qt widgets and an event loop. Runs on whatever
// platform QT_QPA_PLATFORM names; CTest sets it to offscreen.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
