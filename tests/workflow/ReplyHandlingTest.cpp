/*
 * Drives the updater window's reply handling directly by handing framed and boot-loader replies to
 * OnLinkEvent, then checks what the recording link was told to send, the messages shown, the
 * timers and the status. ReplyHandling gives each new link its own journal, records outcomes, and
 * makes unit_ non-null without any device. BootSteps answers each sent block the way a boot loader
 * does, and ParameterRead serves the eleven parameter rows from a patterned 516-byte block.
 */
#include "RecordingLink.h"
#include "WindowFixture.h"

#include "images/DspImageBuilder.h"
#include "protocol/BootStepBlock.h"
#include "protocol/FrameCodec.h"
#include "protocol/ScrambleWord.h"
#include "workflow/StatusBar.h"
#include "workflow/UnitChecks.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {

// A framed reply from the unit: 10 02 01 00 LEN code payload 10 03 xor.
Bytes UnitReply(std::uint8_t code, const Bytes& payload = {}) {
    // The codec builds a host frame; its address bytes are then set to 01 00 so it reads as a
    // frame from the unit.
    Packet packet(1, code);
    packet.payload = payload;
    Bytes frame = BuildFrame(packet, frame::kFramed);
    frame[2] = 0x01;
    frame[3] = 0x00;
    return frame;
}

// A boot loader reply: the echo word, then report bytes 4..63.
Bytes BootReply(std::uint32_t echo, std::uint32_t sequence, std::uint32_t word8 = 0,
                std::uint32_t word12 = 0) {
    // Four little-endian words at offsets 0, 4, 8 and 12; the other bytes of the 64 stay zero.
    Bytes r(64, 0);
    for (std::size_t i = 0; i < 4; ++i) {
        r[i] = static_cast<std::uint8_t>(echo >> (8 * i));
        r[4 + i] = static_cast<std::uint8_t>(sequence >> (8 * i));
        r[8 + i] = static_cast<std::uint8_t>(word8 >> (8 * i));
        r[12 + i] = static_cast<std::uint8_t>(word12 >> (8 * i));
    }
    return r;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class ReplyHandling : public WindowFixture {
  protected:
    ReplyHandling() {
        // An initial journal, so SentCodes has something to read before any link is made.
        journal = std::make_shared<LinkJournal>();
        updater->SetLinkFactory([this] {
            ++linksMade;
            journal = std::make_shared<LinkJournal>();
            journals.push_back(journal);
            return std::make_unique<RecordingLink>(journal, true);
        });
        updater->SetOutcomeObserver([this](UpdaterWindow::Outcome o) { outcomes.push_back(o); });
        // unit_ only needs to be non-null here; it points at a local int, not at a HidDevice.
        updater->unit_ = reinterpret_cast<HidDevice*>(&deviceToken);
    }

    // Hands the bytes to the window as if its link had reported them.
    void Deliver(const Bytes& bytes) { updater->OnLinkEvent(LinkReply{bytes, 0}); }

    // The codes of the framed packets sent on the current link, in order.
    std::vector<std::uint8_t> SentCodes() const {
        std::vector<std::uint8_t> codes;
        for (const auto& f : journal->sent) {
            // Only framed packets count, and byte 5 of such a frame is its code.
            if (IsFramedReply(f)) codes.push_back(f[5]);
        }
        return codes;
    }

    void RunModeUnitConnected() {
        updater->Status().SetPanelText(1, "Detect Run HID");
        updater->QueryIdentity();
    }

    int deviceToken = 0;
    int linksMade = 0;
    std::shared_ptr<LinkJournal> journal;
    std::vector<std::shared_ptr<LinkJournal>> journals;
    std::vector<UpdaterWindow::Outcome> outcomes;
};

TEST(UnitChecks, Descriptions) {
    struct Case {
        std::string description;
        bool accepted;
        bool imageB;
        const char* refusal;
    };
    // The cases expect long descriptions (over 21 characters) to be judged by version characters
    // 8..11, with 'P' at index 12 choosing image B, and blanks in the version counted as too old.
    // Short ones are accepted whatever follows the KESTRA prefix, and only the number read from
    // index 12 can choose image B.
    const Case cases[] = {
        {"KESTRAxx0104Pmore text..", true, true, ""},
        {"KESTRAxx0104Qmore text..", true, false, ""},
        {"KESTRAxx0103Pmore text..", false, false, kTooOldVersion},
        {"KESTRAxx0105Pmore text..", false, false, kTooNewVersion},
        {"KESTRAxx    Pmore text..", false, false, kTooOldVersion},
        {"KESTRAxx0104P" + std::string(9, '\0'), true, true, ""},  // 22 characters: long
        {"KESTRA-short20210225", true, false, ""},
        {"KESTRA-short20210226", true, true, ""},
        {"KESTRA-short    2022", true, false, ""},  // blanks skipped: an old date
        {"KESTRA-short", true, false, ""},          // no date at all
        {"KESTRA", true, false, ""},
        {"kestraxx0104Pmore text..", false, false, kInvalidUnitType},
        {"KESTR", false, false, kInvalidUnitType},
        {"", false, false, kInvalidUnitType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        const UnitVerdict v = JudgeDescription(c.description);
        EXPECT_EQ(v.accepted, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(v.useImageB, c.imageB);
        }
        EXPECT_EQ(v.refusal, c.refusal);
    }
}

TEST_F(ReplyHandling, UnitTypeIsCheckedBeforeTheDescriptionIsAsked) {
    RunModeUnitConnected();
    updater->bootLoaderFallbackTimer_->start();
    // Type 0x13 stops the boot-loader fallback timer, and the description request 0x52 follows the
    // identity query.
    Deliver(UnitReply(0x10, {0x13}));
    EXPECT_FALSE(updater->bootLoaderFallbackTimer_->isActive());
    EXPECT_EQ(SentCodes(), (std::vector<std::uint8_t>{0x10, 0x52}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(ReplyHandling, RefusedUnitsAreToldAndStartComesBack) {
    struct Case {
        Bytes reply;
        const char* message;
    };
    const Case cases[] = {
        {UnitReply(0x10, {0x14}), " Invalid Unit Type !! "},
        {UnitReply(0x52, Text("KESTRAxx0103Pmore text..")), "Too Old Version Uint !! "},
        {UnitReply(0x52, Text("KESTRAxx0105Pmore text..")), "Too New Version Uint !! "},
        {UnitReply(0x52, Text("OTHERSxx0104Pmore text..")), " Invalid Unit Type !! "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case starts a fresh connection so SentCodes reads only that case's link.
        updater->EndConnection();
        messages.clear();
        RunModeUnitConnected();
        updater->startButton_->setEnabled(false);
        Deliver(c.reply);
        // A refused unit is sent 0x11 last, and Start is enabled again.
        EXPECT_EQ(SentCodes().back(), 0x11);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].first, MessageKind::Information);
        EXPECT_EQ(messages[0].second, c.message);
        EXPECT_EQ(updater->unitRejected, 1u);
        EXPECT_TRUE(updater->startButton_->isEnabled());
        EXPECT_TRUE(updater->refusalDisconnectTimer_->isActive());
        EXPECT_EQ(outcomes.back(), UpdaterWindow::Outcome::UnitRefused);
    }
}

TEST_F(ReplyHandling, AcceptedUnitIsSentIntoItsBootLoaderWithTheDecodedImage) {
    RunModeUnitConnected();
    Deliver(UnitReply(0x52, Text("KESTRAxx0104Pmore text..")));
    EXPECT_EQ(updater->useImageB, 1u);
    // The identity query, a second 0x10, then 0x08 into the boot loader: the same order the bus
    // test sends.
    EXPECT_EQ(SentCodes(), (std::vector<std::uint8_t>{0x10, 0x10, 0x08}));
    EXPECT_EQ(updater->imageLength, 58824);
    // The first 48 bytes go in Start Program and the rest 56 per data block; the bar maximum is
    // 58824 / 56 + 1 = 1050 + 1 = 1051.
    EXPECT_EQ(updater->progressBar_->maximum(), 58824 / 56 + 1);
    EXPECT_EQ(updater->mcuUpdateRunning_, 1u);
    EXPECT_TRUE(updater->bootModeWaitTimer_->isActive());
    EXPECT_EQ(updater->Status().Color(), StatusBar::TransferColor());
}

TEST_F(ReplyHandling, ShortPayloadEndsTheHandlerWithVector) {
    RunModeUnitConnected();
    // A 0x10 reply with no payload lacks the type byte.
    Deliver(UnitReply(0x10));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, "vector");
    EXPECT_EQ(SentCodes(), (std::vector<std::uint8_t>{0x10}));
}

class BootSteps : public ReplyHandling {
  protected:
    // The unit in its boot loader, the UpdateStep::Connect block sent.
    void StartBootSteps(std::int32_t imageLength = 200) {
        updater->imageLength = imageLength;
        for (std::size_t i = 0; i < updater->imageBuffer.size(); ++i) {
            updater->imageBuffer[i] = static_cast<std::uint8_t>(i * 13 + 7);
        }
        updater->step_ = UpdateStep::Connect;
        updater->OpenBootConnection();
        ASSERT_EQ(journal->sent.size(), 1u);
    }
    // Answers the last block the way a healthy boot loader does.
    void Acknowledge(std::uint32_t word8 = 0, std::uint32_t word12 = 0) {
        const Bytes& block = journal->sent.back();
        std::uint32_t sum = 0;
        for (auto b : block) sum += b;
        std::uint32_t seq = block[4] | block[5] << 8 | block[6] << 16 | block[7] << 24;
        Deliver(BootReply(sum, seq + 1, word8, word12));
    }
};

TEST_F(BootSteps, AHealthyBootLoaderIsTakenThroughEveryStep) {
    StartBootSteps(200);
    const UpdateStep expected[] = {UpdateStep::SyncPackage, UpdateStep::GetFirmwareVersion,
                                   UpdateStep::GetDeviceId, UpdateStep::ReadConfig,
                                   UpdateStep::SyncProgram, UpdateStep::StartProgram,
                                   UpdateStep::ProgramData};
    for (UpdateStep next : expected) {
        // Every step gets the same two words; the checks below find them stored as the device ID
        // and both config words.
        Acknowledge(0x11223344, 0x55667788);
        ASSERT_EQ(updater->step_, next);
    }
    EXPECT_EQ(updater->deviceId, 0x11223344u);
    EXPECT_EQ(updater->configWord1, 0x11223344u);
    EXPECT_EQ(updater->configWord2, 0x55667788u);
    // Start Program took 48 bytes; 152 remain: 56, 56, 40.
    const Bytes& start = journal->sent[6];
    EXPECT_EQ(start[0], 0x85);
    // Byte 12 is the low byte of the length word, which is enough to hold 200.
    EXPECT_EQ(start[12], 200);
    EXPECT_EQ(Bytes(start.begin() + 16, start.begin() + 64),
              Bytes(updater->imageBuffer.begin(), updater->imageBuffer.begin() + 48));
    Acknowledge();
    Acknowledge();
    EXPECT_EQ(updater->step_, UpdateStep::ProgramData);
    EXPECT_EQ(updater->imageOffset, 200);
    Acknowledge();
    // The last data block acknowledged: MCU Reset goes out and the window is back in run mode.
    EXPECT_EQ(journal->sent.back()[0], 0x86);
    EXPECT_EQ(updater->step_, UpdateStep::RunMode);
    EXPECT_EQ(updater->Status().PanelText(1), "No Device");
    EXPECT_TRUE(updater->resetDisconnectTimer_->isActive());
    EXPECT_TRUE(messages.empty());
}

TEST_F(BootSteps, EchoMismatches) {
    struct Case {
        UpdateStep state;
        const char* message;
        bool ends;
    };
    // Each case reaches its step with good echoes, then gets expectedEcho + 1. The table says
    // which steps end the connection and return to Idle, and which keep their step and only show
    // the message.
    const Case cases[] = {
        {UpdateStep::Connect, "ISP Start Error !!", true},
        {UpdateStep::SyncPackage, "ISP Sync Error !!", true},
        {UpdateStep::GetFirmwareVersion, "Erase All Error !!", false},
        {UpdateStep::GetDeviceId, "Get ID Error !!", true},
        {UpdateStep::ReadConfig, "Erase All Error !!", false},
        {UpdateStep::SyncProgram, "Erase All Error !!", false},
        {UpdateStep::StartProgram, "Program Start Error !!", false},
        {UpdateStep::ProgramData, "Program Data Error !!", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        updater->EndConnection();
        messages.clear();
        StartBootSteps();
        while (updater->step_ != c.state) Acknowledge(0xAABBCCDD);
        const std::size_t sent = journal->sent.size();
        // The sequence 9 is arbitrary; the echo word alone makes the mismatch.
        Deliver(BootReply(updater->expectedEcho + 1, 9));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].first, MessageKind::Error);
        EXPECT_EQ(messages[0].second, c.message);
        EXPECT_EQ(journal->sent.size(), sent) << "nothing more is sent";
        EXPECT_EQ(updater->link_ == nullptr, c.ends);
        EXPECT_EQ(updater->step_, c.ends ? UpdateStep::Idle : c.state);
        if (c.state == UpdateStep::GetDeviceId) {
            EXPECT_EQ(updater->deviceId, 0u);
        }
    }
}

TEST_F(BootSteps, AFramedReplyIsAMismatch) {
    StartBootSteps();
    // During a boot step a framed run-mode reply is judged as a boot reply and fails at Connect.
    Deliver(UnitReply(0x10, {0x13}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, "ISP Start Error !!");
}

TEST_F(BootSteps, TheBootLoadersRepeatOfTheBlockBeforeIsNotAFailure) {
    // 400 bytes leave 352 after Start Program, which makes seven data blocks, so more blocks are
    // still to go after the first ones.
    StartBootSteps(400);
    while (updater->step_ != UpdateStep::ProgramData) Acknowledge();
    Acknowledge();  // the first data block; the second is out now
    const Bytes& previous = journal->sent[journal->sent.size() - 2];
    std::uint32_t previousSum = 0;
    for (auto b : previous) previousSum += b;
    // If the sums were equal, the repeat would pass as the expected reply and the test would prove
    // nothing.
    ASSERT_NE(previousSum, updater->expectedEcho);

    // The gate is closed as it is after a reply has passed, so the repeat must reopen it.
    updater->replyGate_ = 0;
    Deliver(BootReply(previousSum, 10));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(updater->replyGate_, 1) << "the gate reopens for the fresh reply";
    Acknowledge();  // the fresh reply moves on as usual
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(updater->step_, UpdateStep::ProgramData);

    // A boot loader that only ever repeats the old answer fails after a second.
    const Bytes& before = journal->sent[journal->sent.size() - 2];
    std::uint32_t beforeSum = 0;
    for (auto b : before) beforeSum += b;
    Deliver(BootReply(beforeSum, 10));
    EXPECT_TRUE(messages.empty());
    // Waiting 1050 ms puts the second repeat past the one-second limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    Deliver(BootReply(beforeSum, 10));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, "Program Data Error !!");
}

class ParameterRead : public ReplyHandling {
  protected:
    ParameterRead() {
        for (std::size_t i = 0; i < block.size(); ++i) {
            // A pattern of (i·31 + 3) mod 256; byte 0 is then set to k = 7, within the 0..31 the
            // derivation accepts.
            block[i] = static_cast<std::uint8_t>(i * 31 + 3);
        }
        block[0] = 7;  // k
    }
    // Row r carries 50 block bytes from offset 50r, or 16 bytes for row 10, with the row number in
    // front.
    Bytes Row(std::size_t row) const {
        Bytes payload{static_cast<std::uint8_t>(row)};
        const std::size_t n = row == 10 ? 16 : 50;
        payload.insert(payload.end(), block.begin() + static_cast<std::ptrdiff_t>(row * 50),
                       block.begin() + static_cast<std::ptrdiff_t>(row * 50 + n));
        return UnitReply(0xA8, payload);
    }
    std::array<std::uint8_t, 516> block{};
};

TEST_F(ParameterRead, ElevenRowsBuildTheScrambleWord) {
    updater->Status().SetPanelText(1, "Detect Run HID");
    updater->parameterReplies = 5;  // whatever an earlier read left
    updater->ReadParameterBlock();
    EXPECT_EQ(updater->parameterReplies, 0);
    EXPECT_EQ(updater->step_, UpdateStep::RunMode);
    EXPECT_EQ(updater->Status().SimpleText(), "Parameter Data");
    for (std::size_t row = 0; row <= 10; ++row) Deliver(Row(row));

    std::vector<std::uint8_t> expectedCodes{0x10, 0xA8, 0x1A};
    for (int i = 1; i <= 10; ++i) expectedCodes.push_back(0xA8);
    EXPECT_EQ(SentCodes(), expectedCodes);
    // sent[0] is the identity query, [1] asks for row 0, [2] is 0x1A and [3] asks for row 1; byte
    // 6 is a frame's first payload byte.
    EXPECT_EQ(journal->sent[3][6], 1);  // the request for row 1 carries 1
    EXPECT_EQ(journal->sent.back()[6], 10);
    EXPECT_EQ(updater->parameterBlock, block);
    std::array<std::uint8_t, 8> scramble{};
    EXPECT_EQ(updater->dspScrambleWord, DeriveScrambleWord(block, scramble).value());
    EXPECT_NE(updater->dspScrambleWord, 0u);
    EXPECT_EQ(updater->followUp_, 2u);
    EXPECT_TRUE(updater->runStepTimer_->isActive());
}

TEST_F(ParameterRead, RowsOutsideTheBlockAreIgnored) {
    updater->Status().SetPanelText(1, "Detect Run HID");
    updater->ReadParameterBlock();
    const auto before = updater->parameterBlock;
    Bytes bad = Row(3);
    // Row 3's 50 data bytes relabelled: row 11 lies beyond the block, and row 10 at 500 + 50 = 550
    // would pass 516.
    bad[6] = 11;  // row 11
    Deliver(bad);
    bad[6] = 10;  // row 10 with a 50-byte read would run past the block
    Deliver(bad);
    EXPECT_EQ(updater->parameterReplies, 0);
    EXPECT_EQ(updater->parameterBlock, before);
    EXPECT_EQ(SentCodes(), (std::vector<std::uint8_t>{0x10, 0xA8}));
}

TEST_F(ParameterRead, AWorkingByteOffsetOutsideTheBlockIsRefused) {
    // k = 32 puts the bytes to read at 16·32 + 5 = 517, past the 516-byte block, so deriving the
    // word must fail.
    block[0] = 32;
    updater->Status().SetPanelText(1, "Detect Run HID");
    updater->ReadParameterBlock();
    for (std::size_t row = 0; row <= 10; ++row) Deliver(Row(row));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, MessageKind::Error);
    EXPECT_EQ(messages[0].second, "Parameter Data Error !!");
    EXPECT_EQ(updater->dspScrambleWord, 0u);
    EXPECT_FALSE(updater->runStepTimer_->isActive());
    EXPECT_EQ(updater->link_, nullptr);
    EXPECT_EQ(outcomes.back(), UpdaterWindow::Outcome::StepFailed);
}

TEST_F(ReplyHandling, DspBlocksGoOutOnePerAcknowledgement) {
    for (bool imageB : {false, true}) {
        SCOPED_TRACE(imageB ? "B" : "A");
        updater->useImageB = imageB;
        updater->dspScrambleWord = 0x5A0000A5;
        updater->StartDspUpdate();
        // The start timeout is called directly rather than waited for.
        updater->OnDspStartTimeout();
        // Image A has 769 DSP blocks and image B 770, and each 0x53 acknowledgement lets the next
        // block out.
        const int expectedBlocks = imageB ? 770 : 769;
        for (int i = 0; i < expectedBlocks; ++i) Deliver(UnitReply(0x53));
        int dspBlocks = 0;
        // A 0x53 block frame is 43 bytes: 6 header bytes with the code, 2 index bytes, 32 data
        // bytes, then 10 03 and the XOR.
        for (const auto& f : journal->sent) dspBlocks += f.size() == 43 && f[5] == 0x53;
        EXPECT_EQ(dspBlocks, expectedBlocks);
        // dspBlockCount, like the status text, is one less than the number of blocks sent.
        EXPECT_EQ(updater->dspBlockCount, expectedBlocks - 1);
        EXPECT_EQ(updater->Status().SimpleText().toStdString(),
                  "Dsp Progrmming " + std::to_string(expectedBlocks - 1));
        EXPECT_EQ(updater->progressBar_->value(), 0);
        EXPECT_TRUE(updater->runStepTimer_->isActive());
        // Stopped so the next pass starts from an idle timer.
        updater->runStepTimer_->stop();
    }
    // Each start replaced the link before it, closing it.
    ASSERT_EQ(journals.size(), 2u);
    EXPECT_TRUE(journals[0]->closed);
    EXPECT_TRUE(journals[0]->destroyed);
}

TEST_F(ReplyHandling, TheProgressBarNamesThePhaseAndCountsItsBlocks) {
    std::vector<std::pair<UpdatePhase, int>> phases;
    QObject::connect(updater.get(), &UpdaterWindow::PhaseStarted,
                     [&](UpdatePhase phase, int total) { phases.emplace_back(phase, total); });
    updater->dspScrambleWord = 0x5A0000A5;
    updater->StartDspUpdate();
    updater->OnDspStartTimeout();
    ASSERT_EQ(phases.size(), 1u);
    EXPECT_EQ(phases[0], std::make_pair(UpdatePhase::Dsp, updater->dspBlockCount));
    EXPECT_TRUE(updater->progressBar_->isTextVisible());
    for (int i = 0; i < 384; ++i) Deliver(UnitReply(0x53));
    // The percentage uses integer division, so it is truncated.
    EXPECT_EQ(updater->progressBar_->text().toStdString(),
              "DSP 383/" + std::to_string(updater->dspBlockCount) + "  " +
                  std::to_string(383 * 100 / updater->dspBlockCount) + "%");
    // The step text keeps its own wording beside the bar's figures.
    EXPECT_EQ(updater->Status().SimpleText(), "Dsp Progrmming 383");
    updater->dspStartTimer_->stop();
}

TEST_F(ReplyHandling, DisconnectTimersEndOnlyTheirOwnConnection) {
    // A refusal starts a disconnect timer for its own link; when it fires after a newer connection
    // has begun, it must leave that connection alone.
    RunModeUnitConnected();
    Deliver(UnitReply(0x10, {0x14}));  // refused: refusalDisconnectTimer_ runs for this link
    updater->EndConnection();          // the unit went away meanwhile
    RunModeUnitConnected();            // and a new connection began
    updater->OnRefusalDisconnectTimeout();
    EXPECT_NE(updater->link_, nullptr) << "the new connection stays";

    Deliver(UnitReply(0x10, {0x14}));
    updater->OnRefusalDisconnectTimeout();
    EXPECT_EQ(updater->link_, nullptr) << "its own connection ends";
}

}  // namespace
