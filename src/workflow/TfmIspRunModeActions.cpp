// The two actions that talk to the unit's normal firmware: the identity
// query and the parameter read.
#include "workflow/StatusBar.h"
#include "workflow/TfmIsp.h"

#include <QPushButton>

namespace {
constexpr std::uint8_t kAddress = 1;
constexpr std::uint8_t kCodeUnitType = 0x10;
constexpr std::uint8_t kCodeParameterRow = 0xA8;
constexpr int kRunModeLinkWaitMs = 5000;
}  // namespace

bool TfmIsp::OpenRunModeConnection() {
    if (sbStatus->PanelText(1) != "Detect Run HID") return false;
    if (!link) {
        AdoptLink(MakeLink());
        if (link->Open()) {
            replyGate = 1;
            link->SetWaitTimeout(kRunModeLinkWaitMs);
        }
    }
    SetLinkQuiet(link.get(), true);
    return true;
}

void TfmIsp::btnVersionClick() {
    if (!OpenRunModeConnection()) return;
    SendPacket(CM_QRV_CMD(kAddress, kCodeUnitType), true, true);
}

void TfmIsp::bnSecurityClick() {
    if (!OpenRunModeConnection()) return;
    SendPacket(CM_QRV_CMD(kAddress, kCodeUnitType), true, true);
    parameterReplies = 0;
    SendPacket(CM_QRV_CMD(kAddress, kCodeParameterRow, parameterReplies), true, true);
    controllerState = RunMode;
    sbStatus->SetColor(StatusBar::TransferColor());
    sbStatus->SetSimpleText("Parameter Data");
}
