#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// The main screen, laid out at 920 x 552 and scaled as a whole by the main window. It owns the settings
// file "Kestrolin.settings" in the data folder, and keeps the window's zoom and saved position there.
class MainComponent final : public juce::Component
{
public:
    static constexpr int designWidth = 920;
    static constexpr int designHeight = 552;

    struct Options
    {
        juce::File dataFolder;
    };

    explicit MainComponent (Options options);
    ~MainComponent() override;

    MainComponent (const MainComponent&) = delete;
    MainComponent& operator= (const MainComponent&) = delete;

    // Called with a new zoom when the user picks a size; set by the main window.
    std::function<void (double)> onZoomRequested;

    double getUiScale() const { return uiScale; }
    void setUiScale (double zoom);
    std::optional<juce::Point<int>> getWindowPos() const { return windowPos; }

    // Keeps the position and writes "windowPos" as x + "," + y.
    void saveWindowPos (juce::Point<int> position);
    // Writes "windowSize" as the zoom / 1.25.
    void saveWindowSize();
    // Writes the values kept only in members and saves the file when it has unsaved changes.
    void saveSettings();

    juce::PropertiesFile& getSettings() { return *settings; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The zoom the settings give: "windowSize" x 1.25, else the older "size" x 1.25, else "scale"
    // (default 1.25), limited to 0.75 ... 2.0.
    static double readUiScale (const juce::PropertySet& values);
    // "windowPos" when it holds exactly two integers separated by ",".
    static std::optional<juce::Point<int>> readWindowPos (const juce::PropertySet& values);

private:
    Options options;
    std::unique_ptr<juce::PropertiesFile> settings;
    double uiScale = 1.25;
    std::optional<juce::Point<int>> windowPos;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace ks
