/*
 * Sets the application's names and version, and wraps event delivery so that an exception from any
 * handler is reported and does not escape notify. The report goes to stderr and, except on the
 * offscreen platform, to an error box.
 */
#include "KestraApplication.h"

#include "KestraVersion.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>

KestraApplication::KestraApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("kestra-updater");
    setApplicationDisplayName("kestra-updater");
    setApplicationVersion(kKestraVersion);
}

bool KestraApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowStandardExceptionReport(e.what());
    } catch (...) {
        ShowStandardExceptionReport("Unknown exception");
    }
    // After an exception the event counts as not handled.
    return false;
}

void ShowStandardExceptionReport(const char* what) {
    std::fprintf(stderr, "kestra-updater: %s\n", what);
    if (QGuiApplication::platformName() != "offscreen") {
        QMessageBox::critical(nullptr, QGuiApplication::applicationDisplayName(),
                              QString::fromLocal8Bit(what));
    }
}
