#pragma once
// A desktop opener for tests: it records what it is asked to open and opens nothing.

#include "KestrovanLive/screens/logic/DesktopOpener.h"

#include <string>
#include <vector>

namespace kestrovan {

class RecordingDesktopOpener final : public DesktopOpener {
public:
    /// With or without location settings to show.
    explicit RecordingDesktopOpener(bool hasLocationSettings = true) : hasLocationSettings_(hasLocationSettings) {}

    void openURL(const std::string& url) override { urls_.push_back(url); }
    bool hasLocationSettings() const override { return hasLocationSettings_; }
    void openLocationSettings() override {
        if (hasLocationSettings_) ++settingsOpened_;
    }

    void setHasLocationSettings(bool has) { hasLocationSettings_ = has; }

    /// The URLs opened, in order.
    const std::vector<std::string>& urls() const { return urls_; }
    /// How often the location settings were shown.
    int settingsOpened() const { return settingsOpened_; }

private:
    bool hasLocationSettings_;
    std::vector<std::string> urls_;
    int settingsOpened_ = 0;
};

}  // namespace kestrovan
