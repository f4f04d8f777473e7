/*
 * Builds one boot-loader block for the current controllerState, sends it as program data, records
 * the byte sum the unit's echo must match, and arms the timer that paces the next step. Connect
 * and SyncProgram restart ispSequence at 1. StartProgram sends the image length with the image's
 * first bytes, and ProgramData walks imageOffset through imageBuffer. McuReset moves the state to
 * RunMode and waits for the unit to disconnect. Pacing is 1000 ms after StartProgram, 20 ms while
 * another full block remains, and 200 ms otherwise.
 */
#include "threading/WindowThreadHandOff.h"
#include "workflow/BootStepBlock.h"
#include "workflow/StatusBar.h"
#include "workflow/TfmIsp.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstring>

void TfmIsp::SendStep() {
    using namespace boot_block;
    Block block{};
    // Byte fields keep only ispSequence's low byte, so 256 is sent as 0.
    const auto low = [this] { return static_cast<std::uint8_t>(ispSequence & 0xFF); };

    switch (controllerState) {
        case Connect:
            sbStatus->SetSimpleText("Connect");
            ispSequence = 1;
            block[kCommand] = kConnect;
            block[kSequence] = low();
            break;
        case SyncPackage:
            sbStatus->SetSimpleText("Sync Package");
            block[kCommand] = kSync;
            block[kSequence] = low();
            block[kSyncPacket] = low();
            break;
        case GetFirmwareVersion:
            sbStatus->SetSimpleText("Get Firmware Version");
            block[kCommand] = kFirmwareVersion;
            block[kSequence] = low();
            break;
        case GetDeviceId:
            sbStatus->SetSimpleText("Get Device ID");
            block[kCommand] = kDeviceId;
            block[kSequence] = low();
            break;
        case ReadConfig:
            sbStatus->SetSimpleText("Read Config");
            block[kCommand] = kReadConfig;
            block[kSequence] = low();
            break;
        case SyncProgram:
            sbStatus->SetSimpleText("Sync Program");
            ispSequence = 1;
            block[kCommand] = kSync;
            block[kSequence] = 1;
            block[kSyncPacket] = 1;
            break;
        case StartProgram:
            sbStatus->SetSimpleText("Start Program");
            block[kCommand] = kStartProgram;
            ++ispSequence;
            // Word fields carry the full sequence. imageOffset starts past the first
            // kFirstDataBytes sent here.
            PutWord(block, kSequence, static_cast<std::uint32_t>(ispSequence));
            PutWord(block, kAddress, 0);
            PutWord(block, kTotalLength, static_cast<std::uint32_t>(imageLength));
            imageOffset = 0;
            std::memcpy(block.data() + kFirstData, imageBuffer.data(), kFirstDataBytes);
            imageOffset = static_cast<std::int32_t>(kFirstDataBytes);
            btnStartProgram->setEnabled(false);
            break;
        case ProgramData: {
            // Computed before the increment, with integer division: sequences 2, 3, 4, 5 give 0,
            // 0, 0, 1, so the bar moves once per two blocks.
            progressValue = (ispSequence - 3) / 2;
            sbStatus->SetSimpleText(QStringLiteral("Mcu Programing %1").arg(progressValue));
            pbProgress->setValue(progressValue);
            block[kCommand] = kProgramData;
            ++ispSequence;
            PutWord(block, kSequence, static_cast<std::uint32_t>(ispSequence));
            const auto dataBytes = static_cast<std::int32_t>(kDataBytes);
            // The last-block branch also takes a remainder of exactly one block, clamped so it
            // never reads past imageLength or the buffer.
            if (imageOffset < imageLength - dataBytes) {
                std::memcpy(block.data() + kData, imageBuffer.data() + imageOffset, kDataBytes);
                imageOffset += dataBytes;
            } else {
                // The last block: what remains, never more than the block or
                // the buffer holds.
                const std::int32_t remaining = std::clamp(
                    std::min(imageLength, static_cast<std::int32_t>(imageBuffer.size())) -
                        imageOffset,
                    0, dataBytes);
                if (remaining > 0) {
                    std::memcpy(block.data() + kData, imageBuffer.data() + imageOffset,
                                static_cast<std::size_t>(remaining));
                    imageOffset += remaining;
                }
            }
            break;
        }
        case McuReset:
            block[kCommand] = kReset;
            ++ispSequence;
            PutWord(block, kSequence, static_cast<std::uint32_t>(ispSequence));
            sbStatus->SetSimpleText("MCU Reset");
            // The state changes before the send, so further down it is the status text, not
            // controllerState, that marks the reset.
            controllerState = RunMode;
            pbProgress->setValue(0);
            sbStatus->SetPanelText(1, "No Device");
            tmWaitDisconnect->start();
            break;
        case Idle:
        case RunMode:
            // Not a boot step: an empty block, as the unit's boot loader would
            // see a step it does not know.
            break;
    }

    // expectedEcho is zero while the block is sent and holds its byte sum afterwards.
    expectedEcho = 0;
    SendPacket(CM_QRV_PROGRAM_DATA(block.data(), block.size()), true, false);
    expectedEcho = ByteSum(block);

    if (!link) return;
    if (sbStatus->SimpleText() == "MCU Reset") {
        tmWaitDisconnect->start();
    } else {
        // With no link no timer is armed. For example, with a block of 32 bytes, imageLength 100
        // and imageOffset 64 give 96 < 100, so 20 ms; at offset 96 the delay is 200 ms.
        int delay = 200;
        if (controllerState == StartProgram) {
            delay = 1000;
        } else if (imageOffset + static_cast<std::int32_t>(kDataBytes) < imageLength) {
            delay = 20;
        }
        tmUsbWait->setInterval(delay);
        tmUsbWait->start();
    }
}
