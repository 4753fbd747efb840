#pragma once
// Owns the settings and help menus: what they offer (the update offered, the sizes, the rescan, the report,
// the update checks) and where each choice goes, and the manual, opened from its copy in the private folder.

#include <functional>
#include <memory>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "hosting/PluginCatalog.h"
#include "ui/flows/UpdateInterface.h"

namespace ks
{
// Message thread only.
class MenuFlow
{
public:
    // What the flow is handed by the screen around it.
    struct Host
    {
        // "updateAuto".
        juce::PropertiesFile& settings;
        // The menus open in it.
        juce::Component& screen;
        UpdateInterface& updates;
        // The plug-ins found; may give null.
        std::function<PluginCatalog*()> catalog;
        // The settings dialog on its tab: 0 AUDIO, 1 CONTROLS.
        std::function<void (int tab)> showAudioSettings;
        std::function<void()> offerProblemReport;
        // The window's zoom, and a size picked (kept, saved and asked of the window).
        std::function<double()> zoom;
        std::function<void (double zoom)> setZoom;
        std::function<void (const juce::String& title, const juce::String& text)> showMessage;
    };

    explicit MenuFlow (Host host);

    MenuFlow (const MenuFlow&) = delete;
    MenuFlow& operator= (const MenuFlow&) = delete;

    juce::PopupMenu makeSettingsMenu() const;
    void showSettingsMenu (juce::Component& target);
    void handleSettingsMenu (int identifier);

    // The manual's copy: "Kestrolin-v<version>-Manual.pdf" in the run's private folder (none without one).
    static juce::File getManualFile();
    // Writes the copy when it is missing or differs, and opens it; says so when it cannot.
    void openManual();

private:
    Host host;
    // Last, so it is destroyed first: every callback posted earlier then finds its weak copy expired.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace ks
