#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/JobPool.h"
#include "app/KeyHook.h"
#include "app/KeyMap.h"
#include "app/Updater.h"
#include "app/ZoomedFileChooser.h"
#include "audio/AudioEngine.h"
#include "audio/BeatAnalysis.h"
#include "audio/TakeExport.h"
#include "audio/TakeFile.h"
#include "documents/PlaybackSettings.h"
#include "documents/Project.h"
#include "hosting/PluginCatalog.h"
#include "ui/look/IconButton.h"
#include "ui/look/Icons.h"
#include "ui/look/Look.h"
#include "ui/look/TimeText.h"
#include "ui/flows/SessionFlow.h"
#include "ui/flows/SetFlow.h"
#include "ui/flows/SongSession.h"
#include "ui/flows/TakeFlow.h"
#include "ui/flows/TransportFlow.h"
#include "ui/flows/TunerFlow.h"
#include "ui/flows/DeviceFlow.h"
#include "ui/flows/HotkeyFlow.h"
#include "ui/flows/MenuFlow.h"
#include "ui/flows/ReportFlow.h"
#include "ui/flows/SlotRack.h"
#include "ui/flows/UpdateFlow.h"
#include "ui/main/MainTexts.h"
#include "ui/flows/StatusTexts.h"
#include "ui/panels/SettingsDialog.h"
#include "ui/main/HeaderBar.h"
#include "ui/main/InputCard.h"
#include "ui/main/MixCard.h"
#include "ui/main/OverlayHolder.h"
#include "ui/main/PlaybackCard.h"
#include "ui/main/StatusStrip.h"

namespace ks
{
// The main screen, laid out at 920 x 552 and scaled as a whole by the main window, and the owner of what
// the application does at run time: the engine, the catalog, the settings file "Kestrolin.settings" in
// the data folder, the widgets (grouped in the header bar, the playback, input and mix cards and the status
// strip of ui/main, each laying out its own), the overlay, and the flows of ui/flows that own the song session, the
// takes, the projects and automatic session and the open set, each with its own pools.
//
// Its definitions are split by what they wire: MainComponent.cpp (members, construction with the flows'
// wiring, shutdown), MainComponentSettings.cpp, MainComponentLayout.cpp (layout and painting),
// MainComponentOverlay.cpp (overlay and messages), MainComponentPanels.cpp, MainComponentSongs.cpp (the
// song session's callbacks, the file chooser and the file drop), MainComponentProjects.cpp (the session
// flow's callbacks and the project a save captures), MainComponentTakes.cpp (the take controls),
// MainComponentTransport.cpp (the displays), MainComponentTips.cpp, MainComponentHotkeys.cpp (the keys'
// actions), MainComponentDevice.cpp (device and catalog changes) and MainComponentTimer.cpp.
class MainComponent final : public juce::Component,
                            public juce::DragAndDropContainer,
                            public juce::FileDragAndDropTarget,
                            public juce::Timer
{
public:
    static constexpr int designWidth = 920;
    static constexpr int designHeight = 552;

    struct Options
    {
        juce::File dataFolder;
        // Off in tests that need no device: then no audio device is opened and no plug-in scan starts.
        bool audioEnabled = true;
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
    AudioEngine& getEngine() { return engine; }
    // Projects and the automatic session, with the change signal every flow raises.
    SessionFlow& getSession() { return session; }
    // The plug-ins found; null once shut down.
    PluginCatalog* getCatalog() { return catalog.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    // Where dropped files would land: the song strip, the set, the project or the SET tab; empty for none.
    juce::Rectangle<int> dropTargetFor (const juce::StringArray& files);

    // The zoom the settings give: "windowSize" x 1.25, else the older "size" x 1.25, else "scale"
    // (default 1.25), limited to 0.75 ... 2.0.
    static double readUiScale (const juce::PropertySet& values);
    // "windowPos" when it holds exactly two integers separated by ",".
    static std::optional<juce::Point<int>> readWindowPos (const juce::PropertySet& values);

    //==================================================================================================
    // Overlay: one panel or dialog at a time over the whole screen.
    void showInOverlay (std::unique_ptr<juce::Component> content, juce::Rectangle<int> bounds, bool dim,
                        bool closeOnOutsideClick);
    // Resets and hides at once; the overlay itself is deleted after the current call, so that a dialog
    // may close it from its own handler.
    void closeOverlay();
    void postCloseOverlay();
    bool isOverlayOpen() const { return overlay != nullptr; }
    // A titled message with one "OK" button; replaces whatever the overlay held.
    void showMessage (const juce::String& title, const juce::String& text);
    // The tuner: opened over the paused song, its reference and mute remembered.
    TunerFlow& getTuner() { return *tuner; }

    // The practice panels and the settings dialog (MainComponentPanels.cpp).
    void showCountInPanel();
    // Where the count-in panel goes, right-aligned with the gear whose right edge is given.
    static juce::Rectangle<int> countInPanelBounds (int right, bool hasGrid);
    void showTempoPanel();
    // tab 0 AUDIO, 1 CONTROLS.
    void showAudioSettings (int tab);

    //==================================================================================================
    // Songs.
    void chooseAudioFile (std::function<void (const juce::File&)> callback);
    // Where the song chooser opens.
    juce::File getAudioChooserFolder() const;
    // The message dialog that asks before a change drops the recorded take; its export keeps everything.
    void askToDropTake (const juce::String& text, std::function<void (bool drop)> answer);
    // The song in the player: loading, analysis, speed and key.
    SongSession& getSongs() { return songs; }

    //==================================================================================================
    // Transport.
    // Play, stop, the loop, the count-in and the click.
    TransportFlow& getTransport() { return *transport; }
    void refreshDisplays();

    //==================================================================================================
    // The open set and its playing.
    SetFlow& getSets() { return *sets; }

    //==================================================================================================
    // Hotkeys: the flow matches the strokes, the screen does the actions (MainComponentHotkeys.cpp).
    HotkeyFlow& getHotkeys() { return *hotkeys; }
    // Updates and problem reports.
    UpdateFlow& getUpdates() { return *updates; }
    ReportFlow& getReports() { return *reports; }
    // The settings and help menus and the manual.
    MenuFlow& getMenus() { return *menus; }
    void parentHierarchyChanged() override;

    //==================================================================================================
    // The plug-in slots, their cards, windows, picker and preset menus.
    SlotRack& getSlotRack() { return *slotRack; }
    // The routing, the feedback guard and the status texts.
    DeviceFlow& getDevice() { return *device; }

    // The current sound (and, with the flag, the song's practice settings) as a project.
    Project captureProject (bool includePlayback);
    //==================================================================================================
    // Takes: record modes, the session take, the take menu and exports.
    TakeFlow& getTakes() { return takes; }

    // Tips (MainComponentTips.cpp): every control's tooltip in one pass; empty while tips are off.
    void refreshTooltips();

    //==================================================================================================
    // Device and catalog changes (MainComponentDevice.cpp).
    void onAudioDeviceChanged();

    void timerCallback() override;

private:
    friend class MainComponentTestAccess;

    void wireControls();
    void startServices();
    // What the song session shows on the screen and tells the other flows.
    SongSession::Callbacks songCallbacks();

    //==================================================================================================
    // Steps of later flows that the constructor, the timer and the destructor call; each is defined in
    // its flow's own file and does nothing until that flow is built.
    // What the take flow shows on the screen and asks of the other flows.
    TakeFlow::Callbacks takeCallbacks();
    void refreshTakeState();             // MainComponentTakes.cpp
    // What the session flow asks of the screen and the other flows (MainComponentProjects.cpp).
    SessionFlow::Callbacks sessionCallbacks();
    SessionFlow::ProjectHost projectHost();
    void runKeyAction (KeyAction action); // MainComponentHotkeys.cpp

    //==================================================================================================
    Options options;
    // Early: flows built later take its change signal.
    SessionFlow session { options.dataFolder, sessionCallbacks() };
    Look look;
    juce::AudioPluginFormatManager pluginFormatManager;
    juce::AudioFormatManager audioFormatManager;
    std::unique_ptr<juce::PropertiesFile> settings;
    AudioEngine engine;
    // A speed and key render or a reload carries the song on: its view stays zoomed into the loop.
    bool zoomToLoopCarried = false;
    // The outline over the place a dragged file would land, while it is dragged over the window.
    struct DropOutline final : juce::Component
    {
        DropOutline() { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics&) override;
    };
    DropOutline dropOutline;
    SongSession songs { engine, audioFormatManager, songCallbacks() };
    TakeFlow takes { engine, pluginFormatManager, options.dataFolder.getChildFile ("session.take.flac"), takeCallbacks() };
    std::unique_ptr<PluginCatalog> catalog;
    std::unique_ptr<HotkeyFlow> hotkeys;
    std::unique_ptr<ReportFlow> reports;
    std::unique_ptr<UpdateFlow> updates;
    std::unique_ptr<MenuFlow> menus;
    std::unique_ptr<TunerFlow> tuner;
    std::unique_ptr<TransportFlow> transport;
    HeaderBar headerBar;
    PlaybackCard playbackCard;
    // Before the slot rack, whose cards lie over it.
    InputCard inputCard { engine.muted };
    // After the engine and the settings, whose chain and file it works on.
    std::unique_ptr<SlotRack> slotRack;
    std::unique_ptr<DeviceFlow> device;
    MixCard mixCard { engine.blend };
    StatusStrip statusStrip;
    juce::TooltipWindow tooltipWindow { this, 600 };
    OverlayHolder overlay { *this };
    // The screen's one file chooser, over it at its zoom.
    ChooserHolder fileChooser;
    int catalogListenerId = 0;
    double uiScale = 1.25;
    std::optional<juce::Point<int>> windowPos;
    double lastTickMs = 0.0, lastSecondTickMs = 0.0;
    int deviceListenerId = 0;
    // After the song session and the slot rack, which it asks for the song and the sound.
    std::unique_ptr<SetFlow> sets;
    // Last, so it is destroyed first: every callback posted earlier then finds its weak copy expired.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace ks
