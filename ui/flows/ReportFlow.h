#pragma once
// Owns the problem reports: the report offered after a run that ended unexpectedly (naming the plug-ins held
// back from it) or asked for from the menu, and what the player chose to do with it.

#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// Message thread only.
class ReportFlow
{
public:
    // What the flow is handed by the screen around it.
    struct Host
    {
        // A dimmed dialog over the screen that only its buttons close, closing it, and a titled message.
        std::function<void (std::unique_ptr<juce::Component>, juce::Rectangle<int>)> showDialog;
        std::function<void()> closeDialog;
        std::function<void (const juce::String& title, const juce::String& text)> showMessage;
    };

    explicit ReportFlow (Host host);
    ~ReportFlow();

    ReportFlow (const ReportFlow&) = delete;
    ReportFlow& operator= (const ReportFlow&) = delete;

    // A plug-in the restored session held back; the next crash report names it once.
    void noteNotLoaded (const juce::String& pluginName);
    const juce::StringArray& getNotLoaded() const { return notLoadedPlugins; }
    // After a crash (with what the last run was doing) or from the menu.
    void offerProblemReport (bool crash);
    // 0 not now, 1 show the file, 2 send it by mail.
    void handleReportChoice (bool crash, int choice);

private:
    Host host;
    juce::StringArray notLoadedPlugins;
    // Last, so it is destroyed first: every callback posted earlier then finds its weak copy expired.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace ks
