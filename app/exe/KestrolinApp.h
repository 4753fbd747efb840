#pragma once

#include <memory>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/LogBridge.h"
#include "platform/XEventWake.h"
#include "ui/main/MainWindow.h"

namespace ks
{
// The application object: opens the log, routes the framework's log messages into it and creates the main
// window; at the end closes them again in the reverse order.
class KestrolinApp final : public juce::JUCEApplication
{
public:
    KestrolinApp() = default;
    ~KestrolinApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    // Keeps _NET_WM_PING among the window's protocols whenever the window gets a new native peer.
    class PingProtocol;

    LogBridge logBridge;
    Platform::XEventWake xEventWake;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<PingProtocol> pingProtocol;
};

// The factory registered with the framework.
juce::JUCEApplicationBase* createApplication();
} // namespace ks
