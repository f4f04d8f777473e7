/*
 * Tests the traffic log window and the program data dialog reached from the updater window's
 * actions, using the widgets that WindowFixture sets up. Traffic lines reach the log's list only
 * while it is visible, but always reach a sink set by SetTrafficSink. Lines sent from another
 * thread show up after the event loop runs, in their order, with the newest row selected. The log
 * reopens beside the main window and is not modal. The program data dialog shows a hex dump and
 * opens modally.
 */
#include "../workflow/WindowFixture.h"

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>

#include <chrono>
#include <string>
#include <thread>

namespace {

using DiagnosticWindows = WindowFixture;

// Returns the item texts in row order.
QStringList Lines(const QListWidget& list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i) out << list.item(i)->text();
    return out;
}

// Runs the window thread's event loop until done() or a generous time-out.
template <class Done>
bool ProcessUntil(Done done) {
    // processEvents is given at most 10 ms per pass, so done() is checked often. On time-out it
    // returns false instead of spinning forever, letting the caller's ASSERT fail.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST_F(DiagnosticWindows, TrafficLinesAreDroppedWhileTheLogIsHidden) {
    // Written before the action shows the log.
    trafficLogWindow->AddTrafficLine("W 00  10 02 ");
    updater->trafficLogAction_->trigger();
    ASSERT_TRUE(trafficLogWindow->isVisible());
    EXPECT_EQ(trafficLogWindow->hbHidData->count(), 0) << "a line written while hidden never shows";

    trafficLogWindow->AddTrafficLine("R 00  10 02 01 00 ");
    EXPECT_EQ(Lines(*trafficLogWindow->hbHidData), QStringList{"R 00  10 02 01 00 "});
    // The newest line becomes the current row.
    EXPECT_EQ(trafficLogWindow->hbHidData->currentRow(), 0);

    trafficLogWindow->hide();
    trafficLogWindow->AddTrafficLine("W 00  dropped ");
    updater->trafficLogAction_->trigger();
    // Reopening does not bring back the line dropped while hidden; only the earlier line remains.
    EXPECT_EQ(trafficLogWindow->hbHidData->count(), 1);
}

TEST_F(DiagnosticWindows, LinesFromAWorkerKeepTheirOrderAndAreSelected) {
    std::vector<std::string> sink;
    trafficLogWindow->SetTrafficSink([&](const std::string& line) { sink.push_back(line); });
    updater->trafficLogAction_->trigger();

    // These lines come from another thread, so the list is checked only after ProcessUntil has run
    // the window's event loop.
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i)
            trafficLogWindow->AddTrafficLine("W 00  " + std::to_string(i));
    });
    worker.join();
    trafficLogWindow->AddTrafficLine(
        "R 00  last");  // on the window's thread, after the worker's lines
    ASSERT_TRUE(ProcessUntil([&] { return trafficLogWindow->hbHidData->count() == 201; }));

    const QStringList lines = Lines(*trafficLogWindow->hbHidData);
    // ASSERT stops at the first out-of-order line instead of reporting all 200.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(lines[i], QString("W 00  %1").arg(i));
    EXPECT_EQ(lines[200], "R 00  last");
    // The last line is selected, and all 201 lines reached the sink.
    EXPECT_EQ(trafficLogWindow->hbHidData->currentRow(), 200);
    ASSERT_EQ(sink.size(), 201u);
    EXPECT_EQ(sink.back(), "R 00  last");
}

TEST_F(DiagnosticWindows, TheSinkSeesLinesWhileTheLogIsHidden) {
    std::vector<std::string> sink;
    trafficLogWindow->SetTrafficSink([&](const std::string& line) { sink.push_back(line); });
    trafficLogWindow->AddTrafficLine("W 00  10 02 00 01 01 10 10 03 11 ");
    // Checked without running the event loop, so for a line from the window's own thread the sink
    // is called directly, even while hidden.
    EXPECT_EQ(sink, std::vector<std::string>{"W 00  10 02 00 01 01 10 10 03 11 "});
    EXPECT_EQ(trafficLogWindow->hbHidData->count(), 0);
}

TEST_F(DiagnosticWindows, TheLogOpensBesideTheMainWindowEveryTime) {
    updater->show();
    updater->move(100, 50);
    // Ten pixels right of the main frame's right edge, at the same top. A frame at x 100 with
    // width W gives x 110 + W and y 50.
    const auto expected = [&] {
        const QRect main = updater->frameGeometry();
        return QPoint(main.left() + main.width() + 10, main.top());
    };
    updater->trafficLogAction_->trigger();
    EXPECT_EQ(trafficLogWindow->frameGeometry().topLeft(), expected());

    // The log moved away and the main window moved: triggering again places it beside the new
    // position.
    trafficLogWindow->move(0, 0);
    updater->move(140, 70);
    updater->trafficLogAction_->trigger();
    EXPECT_EQ(trafficLogWindow->frameGeometry().topLeft(), expected());
    EXPECT_FALSE(trafficLogWindow->isModal());
}

TEST_F(DiagnosticWindows, ProgramDataReplacesTheTextInOneGo) {
    // The dialog shows "Memo1" before any data is given.
    EXPECT_EQ(imageDumpDialog->moShowCode->toPlainText(), "Memo1");
    const std::uint8_t bytes[] = {0x41, 0x42, 0x0A};
    imageDumpDialog->ShowProgramData(bytes, 3, 0);
    EXPECT_EQ(imageDumpDialog->moShowCode->toPlainText(),
              "00000000  41 42 0A " + QString(39, ' ') + "; AB.\n");
    // A zero-byte call empties the text rather than keeping the earlier dump.
    imageDumpDialog->ShowProgramData(bytes, 0, 0);
    EXPECT_EQ(imageDumpDialog->moShowCode->toPlainText(), "");
}

TEST_F(DiagnosticWindows, MemoryOpensTheProgramDataModally) {
    bool wasModal = false;
    // trigger() does not return while the dialog is modal. The zero-delay timer runs inside that
    // loop, records whether the dialog is the active modal widget, then accepts it.
    QTimer::singleShot(0, imageDumpDialog.get(), [&] {
        wasModal = imageDumpDialog->isVisible() &&
                   QApplication::activeModalWidget() == imageDumpDialog.get();
        imageDumpDialog->accept();
    });
    updater->imageDumpAction_->trigger();
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(imageDumpDialog->isVisible());
}

}  // namespace
