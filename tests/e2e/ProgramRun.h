#pragma once

#include <QProcessEnvironment>
#include <QStringList>

#include <string>

// One run of the kestra-updater program as a process, as a user or a script
// would run it.
struct ProgramRun {
    bool finished = false;
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the program built with the tests (KESTRA_UPDATER) and waits up to
// timeoutMs; a run still going then is killed and reported as not finished.
ProgramRun RunUpdater(
    const QStringList& arguments, int timeoutMs,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
