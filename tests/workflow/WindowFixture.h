#pragma once

#include "diagnostics/TfmHidData.h"
#include "diagnostics/TfmProgData.h"
#include "threading/WindowThreadHandOff.h"
#include "workflow/TfmIsp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// The three windows as the application creates them, with message boxes
// answered OK and recorded.
class WindowFixture : public ::testing::Test {
  protected:
    WindowFixture() {
        fmIsp = std::make_unique<TfmIsp>(handOff);
        fmHidData = std::make_unique<TfmHidData>(handOff);
        fmProgData = std::make_unique<TfmProgData>();
        fmIsp->AttachDiagnostics(fmHidData.get(), fmProgData.get());
        fmIsp->SetPlaceholderFirmwareAllowed(true);
        fmIsp->SetMessagePresenter([this](MessageKind kind, const std::string& text) {
            messages.emplace_back(kind, text);
        });
    }
    ~WindowFixture() override {
        fmIsp.reset();
        fmHidData.reset();
        fmProgData.reset();
    }

    WindowThreadHandOff handOff;
    std::unique_ptr<TfmIsp> fmIsp;
    std::unique_ptr<TfmHidData> fmHidData;
    std::unique_ptr<TfmProgData> fmProgData;
    std::vector<std::pair<MessageKind, std::string>> messages;
};
