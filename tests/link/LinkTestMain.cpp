// main() for the link's tests: an event loop for the owner's thread, no
// widgets. It comes before GoogleTest's own main at link time.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
