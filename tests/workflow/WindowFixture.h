/*
 * Builds the updater window, traffic log window and image dump dialog around one shared thread
 * hand-off, attaches both diagnostics windows to the updater and records each message the updater
 * presents instead of showing it. Placeholder firmware is allowed, so tests can run without real
 * images.
 */
#pragma once

#include "diagnostics/ImageDumpDialog.h"
#include "diagnostics/TrafficLogWindow.h"
#include "threading/WindowThreadHandOff.h"
#include "workflow/UpdaterWindow.h"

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
        updater = std::make_unique<UpdaterWindow>(handOff);
        trafficLogWindow = std::make_unique<TrafficLogWindow>(handOff);
        imageDumpDialog = std::make_unique<ImageDumpDialog>();
        updater->AttachDiagnostics(trafficLogWindow.get(), imageDumpDialog.get());
        updater->SetPlaceholderFirmwareAllowed(true);
        updater->SetMessagePresenter([this](MessageKind kind, const std::string& text) {
            messages.emplace_back(kind, text);
        });
    }
    ~WindowFixture() override {
        // The updater is destroyed first, while the diagnostics windows it was attached to still
        // exist.
        updater.reset();
        trafficLogWindow.reset();
        imageDumpDialog.reset();
    }

    // Declared first, so it is destroyed last, after the windows that were given it.
    WindowThreadHandOff handOff;
    std::unique_ptr<UpdaterWindow> updater;
    std::unique_ptr<TrafficLogWindow> trafficLogWindow;
    std::unique_ptr<ImageDumpDialog> imageDumpDialog;
    // Each presented message as a kind and text pair, in the order it was presented.
    std::vector<std::pair<MessageKind, std::string>> messages;
};
