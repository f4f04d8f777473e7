// The two actions that talk to the unit's normal firmware: the identity
// query and the parameter read.
#include "protocol/CommandCodes.h"
#include "workflow/StatusBar.h"
#include "workflow/UpdaterWindow.h"

#include <QPushButton>

namespace {
constexpr int kRunModeLinkWaitMs = 5000;
}  // namespace

bool UpdaterWindow::OpenRunModeConnection() {
    // Works only while the status panel shows the run-mode device. An existing link is reused, and
    // the wait timeout is set only on a link opened here.
    if (statusBar_->PanelText(1) != "Detect Run HID") return false;
    if (!link_) {
        AdoptLink(MakeLink());
        if (OpenLink()) {
            replyGate_ = 1;
            link_->SetWaitTimeout(kRunModeLinkWaitMs);
        }
    }
    SetLinkQuiet(link_.get(), true);
    return true;
}

void UpdaterWindow::QueryIdentity() {
    if (!OpenRunModeConnection()) return;
    SendPacket(MakeCommand(kUnitAddress, kCodeUnitType), true, true);
}

// Restarts the row count and asks for row 0. step_ RunMode routes the rows to
// HandleParameterReply, which requests the rest.
void UpdaterWindow::ReadParameterBlock() {
    if (!OpenRunModeConnection()) return;
    SendPacket(MakeCommand(kUnitAddress, kCodeUnitType), true, true);
    parameterReplies = 0;
    SendPacket(MakeCommand(kUnitAddress, kCodeParameterRow, parameterReplies), true, true);
    step_ = UpdateStep::RunMode;
    statusBar_->SetColor(StatusBar::TransferColor());
    statusBar_->SetSimpleText("Parameter Data");
}
