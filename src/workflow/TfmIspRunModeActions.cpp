// The two actions that talk to the unit's normal firmware: the identity
// query and the parameter read.
#include "link/CommandCodes.h"
#include "workflow/StatusBar.h"
#include "workflow/TfmIsp.h"

#include <QPushButton>

namespace {
constexpr int kRunModeLinkWaitMs = 5000;
}  // namespace

// Returns false unless the held unit is in run mode. Otherwise it reuses the link or opens a new
// one, setting replyGate and the wait timeout only on a successful open, and makes the link quiet.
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
    SendPacket(MakeCommand(kUnitAddress, kCodeUnitType), true, true);
}

void TfmIsp::bnSecurityClick() {
    if (!OpenRunModeConnection()) return;
    SendPacket(MakeCommand(kUnitAddress, kCodeUnitType), true, true);
    // parameterReplies restarts at 0 and is sent as the first row to read.
    parameterReplies = 0;
    SendPacket(MakeCommand(kUnitAddress, kCodeParameterRow, parameterReplies), true, true);
    controllerState = RunMode;
    sbStatus->SetColor(StatusBar::TransferColor());
    sbStatus->SetSimpleText("Parameter Data");
}
