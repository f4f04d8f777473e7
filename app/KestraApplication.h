#pragma once

#include <QApplication>

// The application object. An exception that escapes an event handler is
// shown as the application's standard exception report, and the event loop
// goes on; Qt itself must never see it.
class KestraApplication : public QApplication {
  public:
    KestraApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows an exception's text in a modal error box (or on stderr when no
// window can be shown).
void ShowStandardExceptionReport(const char* what);
