/*
 * Runs KESTRA_UPDATER to its end and collects its exit code and both output streams, which are
 * read only after the process has ended.
 */
#include "e2e/ProgramRun.h"

#include <QProcess>

ProgramRun RunUpdater(const QStringList& arguments, int timeoutMs,
                      const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KESTRA_UPDATER), arguments);
    ProgramRun run;
    // If the program has not started within 10 s, finished stays false and exitCode stays -1.
    if (!process.waitForStarted(10000)) {
        run.err = "did not start: " + process.errorString().toStdString();
        return run;
    }
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    // -1 for a crash or for the kill above.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}
