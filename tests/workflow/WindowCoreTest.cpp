/*
 * Tests the updater window's core behaviour on its own: its designed layout and starting state,
 * the device-change and teardown paths, packet sending and how handler exceptions are reported.
 * Each test uses the fixture's freshly built window and reads or sets its members directly. Tests
 * that need a link first swap in a recording link through the link factory, so sent blocks, quiet
 * mode, close and destruction can be read from a shared journal. A connection is opened only after
 * a non-null unit and the Connect step are set, because OpenBootConnection does nothing without a
 * unit.
 */
#include "RecordingLink.h"
#include "WindowFixture.h"

#include "images/FirmwareOrigin.h"
#include "images/FirmwareSet.h"
#include "protocol/BootStepBlock.h"
#include "protocol/FrameCodec.h"
#include "workflow/StatusBar.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <stdexcept>

namespace {

class WindowCore : public WindowFixture {
  protected:
    // Makes the window's next link a recording one.
    std::shared_ptr<LinkJournal> UseRecordingLink(bool openSucceeds = true) {
        // The journal is held by the test and captured by the factory, so it can still be read
        // after the window has destroyed the link.
        auto journal = std::make_shared<LinkJournal>();
        // Each link the factory makes gets the same journal and open result, so every link the
        // window creates reports into one place.
        updater->SetLinkFactory([journal, openSucceeds] {
            return std::make_unique<RecordingLink>(journal, openSucceeds);
        });
        return journal;
    }
    // Any non-null device pointer: the core only tests whether one is held.
    HidDevice* SomeDevice() { return reinterpret_cast<HidDevice*>(&deviceToken); }
    // Only the address of this int is used, as a non-null pointer that the tests never
    // dereference.
    int deviceToken = 0;
};

TEST_F(WindowCore, DesignState) {
    UpdaterWindow& w = *updater;
    EXPECT_EQ(w.windowTitle(), "Update KESTRA V1.04 DavIziroVadUre");
    w.show();
    // Geometry is compared only once the window is exposed, so its layout has been applied.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The client area below the menu holds the controls, the progress bar and the status bar.
    EXPECT_EQ(w.centralWidget()->width(), 404);
    EXPECT_EQ(w.centralWidget()->height() + w.statusBar()->height(), 134);
    EXPECT_EQ(w.titleLabel_->text(), "Device Update");
    EXPECT_EQ(w.titleLabel_->geometry(), QRect(96, 16, 201, 20));
    EXPECT_EQ(w.titleLabel_->font().pixelSize(), 16);

    struct ButtonCase {
        QPushButton* button;
        const char* caption;
        QRect geometry;
        bool enabled;
    };
    // Of the five buttons only Version starts enabled.
    const ButtonCase buttons[] = {
        {w.startButton_, "Start Program ", {80, 48, 241, 30}, false},
        {w.parameterAction_, "Security", {80, 52, 80, 25}, false},
        {w.dspUpdateAction_, "Dsp Prog", {160, 52, 80, 25}, false},
        {w.identityAction_, "Version", {176, 52, 80, 25}, true},
        {w.mcuUpdateAction_, "Mcu Prog", {240, 52, 80, 25}, false},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.caption);
        EXPECT_EQ(b.button->text(), b.caption);
        EXPECT_EQ(b.button->geometry(), b.geometry);
        EXPECT_EQ(b.button->isEnabled(), b.enabled);
    }
    // The Start button lies over the four small ones.
    const auto siblings = w.startButton_->parentWidget()->children();
    // Being last in the parent's child list puts Start above the small buttons it overlaps: its
    // rectangle spans x 80 to 320 and y 48 to 77, and this covers all four small buttons at y 52
    // to 76.
    EXPECT_EQ(siblings.indexOf(w.startButton_), siblings.size() - 1);

    EXPECT_EQ(w.progressBar_->minimum(), 0);
    EXPECT_EQ(w.progressBar_->maximum(), 100);
    EXPECT_EQ(w.Status().PanelText(0), "Disconnect");
    EXPECT_EQ(w.Status().PanelWidth(0), 180);
    EXPECT_EQ(w.Status().PanelWidth(1), 50);
    // FormCreate has shown the no-device state already.
    EXPECT_EQ(w.Status().PanelText(1), "No Device");
    // ButtonFace is the idle colour, which EndConnection also restores.
    EXPECT_EQ(w.Status().Color(), w.Status().ButtonFace());

    struct TimerCase {
        QTimer* timer;
        int interval;
    };
    // There are seven timers and none is running yet; the boot-loader fallback uses 3000 ms and
    // the others use 100 or 500 ms.
    const TimerCase timers[] = {
        {w.replyGateTimer_, 100},
        {w.resetDisconnectTimer_, 500},
        {w.dspStartTimer_, 100},
        {w.bootModeWaitTimer_, 100},
        {w.runStepTimer_, 100},
        {w.refusalDisconnectTimer_, 500},
        {w.bootLoaderFallbackTimer_, 3000},
    };
    for (const auto& t : timers) {
        SCOPED_TRACE(t.timer->objectName().toStdString());
        EXPECT_EQ(t.timer->interval(), t.interval);
        EXPECT_FALSE(t.timer->isActive());
    }
    // The precise timer type is checked only for the reply gate timer.
    EXPECT_EQ(w.replyGateTimer_->timerType(), Qt::PreciseTimer);

    EXPECT_EQ(w.imageDumpAction_->text(), "Memory");
    EXPECT_EQ(w.trafficLogAction_->text(), "HidData");
    EXPECT_TRUE(w.imageDumpAction_->isVisible());
    EXPECT_TRUE(w.trafficLogAction_->isVisible());

    EXPECT_EQ(w.link_, nullptr);
    EXPECT_EQ(w.unit_, nullptr);
    EXPECT_EQ(w.step_, UpdateStep::Idle);
    EXPECT_EQ(w.imageLength, 0);
    EXPECT_EQ(w.dspScrambleWord, 0u);
    // ASSERT stops at the first nonzero byte instead of reporting every byte.
    for (auto b : w.imageBuffer) ASSERT_EQ(b, 0);
    EXPECT_FALSE(trafficLogWindow->isVisible());
    EXPECT_FALSE(imageDumpDialog->isVisible());
}

// The dump dialog's origin label follows SetFirmware and gets a suffix when the images in use are
// placeholders.
TEST_F(WindowCore, TheImageDumpNamesTheFirmwareSetInUse) {
    const QString placeholder = FirmwareIsPlaceholder() ? " (placeholder images)" : "";
    EXPECT_EQ(imageDumpDialog->firmwareOrigin_->text(), "Firmware: built in" + placeholder);

    std::vector<std::string> problems;
    const auto set = FirmwareSet::LoadDirectory(KESTRA_PLACEHOLDER_DIR, &problems);
    // If the set is null, the first problem that LoadDirectory reported is printed as the reason.
    ASSERT_NE(set, nullptr) << (problems.empty() ? "" : problems.front());
    updater->SetFirmware(*set);
    // The address comparison shows that the window refers to the caller's set rather than a copy,
    // so the set must be swapped out before it goes out of scope.
    EXPECT_EQ(&updater->Firmware(), set.get());
    EXPECT_EQ(imageDumpDialog->firmwareOrigin_->text(),
              QString::fromStdString("Firmware: " + set->Origin()) + placeholder);
    updater->SetFirmware(FirmwareSet::Embedded());  // the window must not outlive the set
}

// Pins the numeric values of selected steps, so reordering the enumeration fails this test.
TEST_F(WindowCore, UpdateStepNumbersAreFixed) {
    EXPECT_EQ(static_cast<std::uint32_t>(UpdateStep::Idle), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(UpdateStep::RunMode), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(UpdateStep::Connect), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(UpdateStep::ProgramData), 9u);
    EXPECT_EQ(static_cast<std::uint32_t>(UpdateStep::McuReset), 10u);
}

// DeviceChangeFilter shows No Device and disables the two update actions only when no unit is
// held; while a unit is held it leaves the panel and the actions untouched.
TEST_F(WindowCore, DeviceChangeShowsNoDeviceOnlyWhileNoUnitIsHeld) {
    UpdaterWindow& w = *updater;
    w.unit_ = SomeDevice();
    w.Status().SetPanelText(1, "Detect Run HID");
    w.dspUpdateAction_->setEnabled(true);
    w.mcuUpdateAction_->setEnabled(true);
    w.DeviceChangeFilter();
    EXPECT_EQ(w.Status().PanelText(1), "Detect Run HID");
    EXPECT_TRUE(w.dspUpdateAction_->isEnabled());
    EXPECT_TRUE(w.mcuUpdateAction_->isEnabled());

    w.unit_ = nullptr;
    w.DeviceChangeFilter();
    EXPECT_EQ(w.Status().PanelText(1), "No Device");
    EXPECT_FALSE(w.dspUpdateAction_->isEnabled());
    EXPECT_FALSE(w.mcuUpdateAction_->isEnabled());
}

// EndConnection resets the step, colour, panel text and progress even when no link is open.
TEST_F(WindowCore, EndConnectionWithoutLinkStillResets) {
    UpdaterWindow& w = *updater;
    w.step_ = UpdateStep::ProgramData;
    w.Status().SetColor(Qt::red);
    w.Status().SetPanelText(0, "Connected");
    w.progressBar_->setValue(40);
    w.replyGate_ = 1;
    w.EndConnection();
    EXPECT_EQ(w.step_, UpdateStep::Idle);
    EXPECT_EQ(w.Status().Color(), w.Status().ButtonFace());
    EXPECT_EQ(w.Status().PanelText(0), "Disconnect");
    EXPECT_EQ(w.progressBar_->value(), 0);
    EXPECT_EQ(w.replyGate_, 1) << "the gate belongs to a link; with none it is left alone";
}

// These three link statuses are only reported: none of them changes the step, the panel or the
// Start button, and none raises a message.
TEST_F(WindowCore, LinkStatusChangesNothing) {
    UpdaterWindow& w = *updater;
    w.step_ = UpdateStep::SyncPackage;
    w.Status().SetPanelText(0, "busy");
    w.startButton_->setEnabled(true);
    for (const LinkStatus status :
         {LinkStatus::ReplyTimeout, LinkStatus::CloseTimedOut, LinkStatus::WorkerEnding}) {
        w.OnLinkEvent(LinkStatusReport{status, 1});
    }
    EXPECT_EQ(w.step_, UpdateStep::SyncPackage);
    EXPECT_EQ(w.Status().PanelText(0), "busy");
    EXPECT_TRUE(w.startButton_->isEnabled());
    EXPECT_TRUE(messages.empty());
}

// Closing mid-transfer must close and destroy the link and return to idle, and the reply gate is
// cleared because a link was held.
TEST_F(WindowCore, ClosingTheWindowDuringATransferFreesTheLink) {
    auto journal = UseRecordingLink();
    UpdaterWindow& w = *updater;
    w.unit_ = SomeDevice();
    w.step_ = UpdateStep::Connect;
    w.OpenBootConnection();
    ASSERT_NE(w.link_, nullptr);
    w.step_ = UpdateStep::ProgramData;
    w.Status().SetColor(Qt::red);
    w.close();
    EXPECT_TRUE(journal->closed);
    EXPECT_TRUE(journal->destroyed);
    EXPECT_EQ(w.link_, nullptr);
    EXPECT_EQ(w.step_, UpdateStep::Idle);
    EXPECT_EQ(w.replyGate_, 0);
    EXPECT_EQ(w.Status().Color(), w.Status().ButtonFace());
}

// Without a unit no link call is made; with one, a single 70-byte block goes out quietly, the
// window records the echo it expects and the reply gate timer starts.
TEST_F(WindowCore, OpenBootConnectionSendsTheConnectBlockQuietly) {
    auto journal = UseRecordingLink();
    UpdaterWindow& w = *updater;
    w.step_ = UpdateStep::Connect;
    w.OpenBootConnection();
    EXPECT_TRUE(journal->calls.empty()) << "without a unit nothing happens";

    w.unit_ = SomeDevice();
    w.OpenBootConnection();
    ASSERT_EQ(journal->sent.size(), 1u);
    EXPECT_TRUE(journal->quiet);
    const Bytes& block = journal->sent[0];
    // Only the length and bytes 0 and 4 of the connect block are pinned here.
    ASSERT_EQ(block.size(), 70u);
    EXPECT_EQ(block[0], 0x80);
    EXPECT_EQ(block[4], 0x01);
    EXPECT_EQ(w.expectedEcho, 0x81u);
    EXPECT_EQ(w.Status().SimpleText(), "Connect");
    EXPECT_TRUE(w.replyGateTimer_->isActive());
}

// When the link fails to open, the window destroys it without sending, returns to Idle and shows
// no message.
TEST_F(WindowCore, FailedOpenEndsTheConnection) {
    auto journal = UseRecordingLink(false);
    UpdaterWindow& w = *updater;
    w.unit_ = SomeDevice();
    w.step_ = UpdateStep::Connect;
    w.OpenBootConnection();
    EXPECT_EQ(w.link_, nullptr);
    EXPECT_TRUE(journal->destroyed);
    EXPECT_TRUE(journal->sent.empty());
    EXPECT_EQ(w.step_, UpdateStep::Idle);
    EXPECT_TRUE(messages.empty());
}

// The third argument selects framing: true produces the framed bytes shown, false sends 1, 2, 3
// unchanged; without a link both are dropped.
TEST_F(WindowCore, SendPacketFramesOrPassesRawAndNeedsALink) {
    UpdaterWindow& w = *updater;
    w.SendPacket(MakeCommand(1, 0x10), true, true);  // no link: dropped silently

    auto journal = UseRecordingLink();
    w.unit_ = SomeDevice();
    w.step_ = UpdateStep::Connect;
    w.OpenBootConnection();
    // Clears the connect block sent on opening, so that only the two test packets are counted.
    journal->sent.clear();
    w.SendPacket(MakeCommand(1, 0x10), true, true);
    const std::uint8_t raw[] = {1, 2, 3};
    w.SendPacket(MakeBootStep(raw, 3), true, false);
    ASSERT_EQ(journal->sent.size(), 2u);
    EXPECT_EQ(journal->sent[0], Bytes({0x10, 0x02, 0x00, 0x01, 0x01, 0x10, 0x10, 0x03, 0x11}));
    EXPECT_EQ(journal->sent[1], Bytes({1, 2, 3}));
}

// RunHandler catches the exception and reports its text as an Error message; changes made before
// the throw stay in place.
TEST_F(WindowCore, ExceptionInAHandlerIsReportedAndKeepsItsChanges) {
    UpdaterWindow& w = *updater;
    w.RunHandler([&] {
        w.step_ = UpdateStep::RunMode;
        // Reading payload byte 0 of an empty packet throws, and the test expects the message text
        // to be vector.
        const Packet shortReply;
        (void)shortReply.PayloadAt(0);
        w.step_ = UpdateStep::Connect;  // never reached
    });
    EXPECT_EQ(w.step_, UpdateStep::RunMode);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, MessageKind::Error);
    EXPECT_EQ(messages[0].second, "vector");
}

}  // namespace
