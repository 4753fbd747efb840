/*
 * Builds the main screen and ties its parts together. Most of the work sits in flow objects, which
 * reach the screen and each other through a Host of callbacks made here; wireControls then sends
 * the controls' clicks and drags to the flows. The constructor creates settings, flows and cards,
 * starts the services when audio is enabled, and brings the displays up to date before the timer
 * starts. The destructor goes the other way: it stops the jobs, saves, removes the hooks and
 * listeners, and closes the device before the plug-ins are cleared.
 */
#include "ui/main/MainComponent.h"

#include "app/Log.h"
#include "app/SettingsFile.h"
#include "app/WindowPlacement.h"
#include "app/ZoomText.h"
#include "documents/DocumentFiles.h"
#include "platform/SongFormats.h"
#include "ui/look/Colours.h"
#include "ui/look/Style.h"
#include "ui/main/UpdateDialog.h"

#include <cmath>

namespace ks
{
namespace
{
// XML with case-sensitive key names, due to be written three seconds after a change unless a save
// is asked for sooner. The file's location is not set here; the constructor passes it to
// openSettingsFile on its own.
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Kestrolin";
    o.filenameSuffix = ".settings";
    o.folderName = {};
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

// A quit ends within three seconds whatever runs: the jobs get two, the saves and the device the rest.
constexpr juce::uint32 jobsWaitAtQuitMs = 2000;

// A song without a valid sample rate counts as 0 seconds long, which avoids a division by zero;
// 441000 samples at 44100 Hz give 10.
double songLength (const Song& song) { return song.sampleRate > 0 ? song.audio.getNumSamples() / song.sampleRate : 0.0; }
} // namespace

// The order of construction matters where a Host takes an object directly: the settings come
// before the flows that are given them, and the update flow before the menu flow. The callbacks
// capture this and look members up when they run, so they may name objects made further down, but
// must not run before those exist.
MainComponent::MainComponent (Options o)
    : options (std::move (o))
{
    // 1-2: the look, the plug-in formats and the song formats.
    setLookAndFeel (&look);
    // Components outside this one's tree, such as separate windows, find the look through the
    // default. The destructor undoes both settings.
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    pluginFormatManager.addDefaultFormats();
    registerSongFormats (audioFormatManager);

    // 3-4: the data folder and the settings file.
    options.dataFolder.createDirectory();
    const auto settingsFile = options.dataFolder.getChildFile ("Kestrolin.settings");
    settings = openSettingsFile (settingsFile, settingsOptions());

    // 5-6: the values kept in members.
    reports = std::make_unique<ReportFlow> (ReportFlow::Host {
        .showDialog = [this] (std::unique_ptr<juce::Component> dialog, juce::Rectangle<int> bounds) {
            showInOverlay (std::move (dialog), bounds, true, false);
        },
        .closeDialog = [this] { closeOverlay(); },
        .showMessage = [this] (const juce::String& title, const juce::String& text) { showMessage (title, text); } });
    updates = std::make_unique<UpdateFlow> (UpdateFlow::Host {
        .settings = *settings,
        .showBadge = [this] (bool shown) {
            // The header adds its badge before the buttons, so it has to be raised to be seen over
            // the settings button. The false keeps it from taking the keyboard focus.
            headerBar.updateBadge.setVisible (shown);
            if (shown)
                headerBar.updateBadge.toFront (false);
        },
        .showUpdateDialog = [this] (const UpdateInfo& offer) {
            auto dialog = std::make_unique<UpdateDialog> (offer, shortVersionText());
            dialog->onClose = [this] { postCloseOverlay(); };
            dialog->onInstallerStarted = [this] { updates->installerStarted(); };
            const auto height = UpdateDialog::preferredHeight (offer);
            // Centred and then raised by 20, but never higher than 60: if 300 pixels are left
            // over, y is 130; if 100 are left, the 30 worked out becomes 60.
            const juce::Rectangle<int> bounds (230, std::max (60, (designHeight - height) / 2 - 20), 460, height);
            showInOverlay (std::move (dialog), bounds, true, false);
        },
        .showDialog = [this] (std::unique_ptr<juce::Component> dialog, juce::Rectangle<int> bounds) {
            showInOverlay (std::move (dialog), bounds, true, false);
        },
        .closeDialog = [this] { closeOverlay(); } });
    menus = std::make_unique<MenuFlow> (MenuFlow::Host {
        .settings = *settings,
        .screen = *this,
        .updates = *updates,
        .catalog = [this] { return catalog.get(); },
        .showAudioSettings = [this] (int tab) { showAudioSettings (tab); },
        .offerProblemReport = [this] { reports->offerProblemReport (false); },
        .zoom = [this] { return uiScale; },
        .setZoom = [this] (double zoom) {
            // saveWindowSize writes uiScale, so the member has to change before it is called.
            uiScale = zoom;
            saveWindowSize();
            if (onZoomRequested != nullptr)
                onZoomRequested (uiScale);
        },
        .showMessage = [this] (const juce::String& title, const juce::String& text) { showMessage (title, text); } });
    hotkeys = std::make_unique<HotkeyFlow> (*settings, HotkeyFlow::Host {
        .screen = *this,
        .learnKey = [this] (const KeyStroke& stroke) {
            // The open settings dialog takes keys first while learning one.
            auto* dialog = overlay != nullptr ? dynamic_cast<SettingsDialog*> (overlay->getContent()) : nullptr;
            // With no overlay, or with other content in it, the cast gives null and the key is not
            // taken for learning.
            return dialog != nullptr && dialog->handleLearnKey (stroke);
        },
        .isTunerOpen = [this] { return tuner->isOpen(); },
        .keysHeld = [this] {
            // Hotkeys are held while the overlay is open and either disallows them or the tuner is
            // open, and also while the slot rack shows its picker. The null test is there because
            // the slot rack is created later than this flow.
            return (overlay != nullptr && (! overlay.allowsHotkeys() || tuner->isOpen()))
                || (slotRack != nullptr && slotRack->getPicker() != nullptr);
        },
        .run = [this] (KeyAction action) { runKeyAction (action); },
        .used = [this] { refreshDisplays(); },
        .saveSettings = [this] { saveSettings(); } });
    headerBar.tipsOn = settings->getBoolValue ("tips", true);
    tuner = std::make_unique<TunerFlow> (TunerFlow::Host {
        .engine = engine,
        .settings = *settings,
        .showPanel = [this] (std::unique_ptr<juce::Component> panel, juce::Rectangle<int> bounds) {
            // Panels pass the two flags the other way round from the dialogs above: no dimming,
            // and true for the last one.
            showInOverlay (std::move (panel), bounds, false, true);
        },
        .closePanel = [this] { closeOverlay(); },
        .postClosePanel = [this] { postCloseOverlay(); },
        .showOpen = [this] (bool open) {
            // No notification, because a click message would run the button's onClick, which
            // toggles the tuner again.
            inputCard.tunerButton.setToggleState (open, juce::dontSendNotification);
            refreshDisplays();
        } });
    // Both choices count as on until the settings say otherwise.
    session.setIncludePlayback (settings->getBoolValue ("includePlayback", true));
    session.setIncludeTake (settings->getBoolValue ("includeTake", true));
    // The recent files are stored as one text with a file on each line.
    songs.setRecentFiles (juce::StringArray::fromLines (settings->getValue ("recentFiles")));

    // 7: header.
    addAndMakeVisible (headerBar);

    // 8: set area.
    sets = std::make_unique<SetFlow> (SetFlow::Host {
        .engine = engine,
        .formats = audioFormatManager,
        .settings = *settings,
        .songs = songs,
        .screen = *this,
        .slotsLoading = [this] { return slotRack->isLoading(); },
        .applySound = [this] (const Project& project) {
            {
                // Loads started here do not save the session first.
                const SessionFlow::Applying applying (session);
                slotRack->applySound (project);
            }
            // The inner braces have ended the guard by now, so the cards are refreshed and the
            // change is marked outside it.
            slotRack->refreshCards();
            session.markChanged();
        },
        .captureSound = [this] { return captureProject (false); },
        .projectName = [this] { return session.getProjectName(); },
        .nameProject = [this] (const juce::String& name) {
            session.setProjectName (name);
            session.refreshTitle();
        },
        .showInOverlay = [this] (std::unique_ptr<juce::Component> content, juce::Rectangle<int> bounds, bool dim, bool outside) {
            showInOverlay (std::move (content), bounds, dim, outside);
        },
        .closeOverlay = [this] { closeOverlay(); },
        .overlayContent = [this] { return overlay != nullptr ? overlay->getContent() : nullptr; },
        .showMessage = [this] (const juce::String& title, const juce::String& text) { showMessage (title, text); },
        .launchChooser = [this] (std::unique_ptr<ZoomedFileChooser> chooser, int flags,
                                 std::function<void (const ZoomedFileChooser&)> done) {
            fileChooser.launch (std::move (chooser), flags, this, uiScale, std::move (done));
        },
        .tabShown = [this] (bool setTab) {
            auto& p = playbackCard;
            for (auto* c : std::initializer_list<juce::Component*> { &p.waveform, &p.toStartButton, &p.playButton, &p.stopButton,
                                                                      &p.loopButton, &p.returnButton, &p.songButton, &p.speedKeyChip,
                                                                      &p.tempoChip, &p.countInButton, &p.clickButton,
                                                                      &p.countInSettingsButton, &p.takeButton })
                c->setVisible (! setTab);
            // This button is only hidden here. Whether it shows again on the song tab is left to
            // refreshTakeState, so it is kept out of the list above.
            if (setTab)
                p.clearTakeButton.setVisible (false);
            p.setVisible (! setTab);
            // The take controls are worked out again from scratch.
            p.forgetTakeState();
            if (! setTab)
                refreshTakeState();
            resized();
        },
        .refreshDisplays = [this] { refreshDisplays(); } });

    // 9-10: song row, transport, takes, tempo, count-in and click.
    addAndMakeVisible (playbackCard);
    transport = std::make_unique<TransportFlow> (TransportFlow::Host {
        .engine = engine, .settings = *settings, .refresh = [this] { refreshDisplays(); }, .changed = session.changeSignal() });

    // 11: input card.
    addAndMakeVisible (inputCard);
    slotRack = std::make_unique<SlotRack> (SlotRack::Host {
        .chain = engine.chain,
        .formats = pluginFormatManager,
        .settings = *settings,
        .screen = *this,
        .catalog = [this] { return catalog.get(); },
        .showDialog = [this] (std::unique_ptr<juce::Component> dialog, juce::Rectangle<int> bounds) {
            showInOverlay (std::move (dialog), bounds, true, false);
        },
        .closeDialog = [this] { closeOverlay(); },
        .saveSessionBefore = [this] (const juce::String& reason) { session.saveBefore (reason); },
        .changed = session.changeSignal() });
    device = std::make_unique<DeviceFlow> (DeviceFlow::Host {
        .engine = engine,
        .screen = *this,
        .catalog = [this] { return catalog.get(); },
        .showInput = [this] (const juce::String& text) {
            // The input card measures this text for the button's width, so the layout runs again
            // after it changes.
            inputCard.inputButton.setButtonText (text);
            resized();
        },
        .showOutput = [this] (const juce::String& text) {
            mixCard.outputButton.setButtonText (text);
            resized();
        },
        .showMuted = [this] (bool muted) {
            // No notification here: a click message would run the mute button's onClick and flip
            // the mute straight back. The card reads the mute flag only while painting, so its
            // badge needs the repaint below.
            inputCard.muteButton.setToggleState (muted, juce::dontSendNotification);
            refreshTooltips();
            inputCard.repaintBadge();
        },
        .showLatency = [this] (const juce::String& text, const juce::String& tooltip, const juce::String& lampTooltip) {
            statusStrip.showLatency (text, tooltip, lampTooltip);
        },
        .showLoad = [this] (int level) {
            statusStrip.loadLamp.level = level;
            statusStrip.loadLamp.repaint();
        },
        .showScanStatus = [this] (const juce::String& text) { statusStrip.scanStatusLabel.setText (text, juce::dontSendNotification); },
        .showAudioSettings = [this] { showAudioSettings (0); },
        .showMessage = [this] (const juce::String& title, const juce::String& text) { showMessage (title, text); },
        .showDialog = [this] (std::unique_ptr<juce::Component> dialog, juce::Rectangle<int> bounds) {
            showInOverlay (std::move (dialog), bounds, true, false);
        },
        .closeDialog = [this] { closeOverlay(); },
        .isOverlayOpen = [this] { return overlay != nullptr; },
        .changed = session.changeSignal() });

    // 12: mix card, status strip with the project row, engine and catalog.
    addAndMakeVisible (mixCard);
    addAndMakeVisible (statusStrip);
    session.attachProjects (projectHost());
    takes.attachExport ({ .settings = *settings,
                          .showDialog = [this] (std::unique_ptr<juce::Component> dialog, juce::Rectangle<int> bounds) {
                              showInOverlay (std::move (dialog), bounds, true, false);
                          },
                          .closeDialog = [this] { closeOverlay(); },
                          .postCloseDialog = [this] { postCloseOverlay(); },
                          .showSaveDialog = [this] { session.showSaveDialog (true); },
                          .launchChooser = [this] (std::unique_ptr<ZoomedFileChooser> chooser, int flags,
                                                   std::function<void (const ZoomedFileChooser&)> done) {
                              fileChooser.launch (std::move (chooser), flags, this, uiScale, std::move (done));
                          } });
    wireControls();
    // Until this line the catalog callbacks handed to the flows return null, so nothing before it
    // may count on a catalog.
    catalog = std::make_unique<PluginCatalog> (pluginFormatManager, options.dataFolder.getChildFile ("plugins.xml"));
    // The id is kept so that the destructor can take the listener off again; the callback uses
    // this component's device flow and slot rack.
    catalogListenerId = catalog->onChange.add ([this] {
        device->updatePluginListStatus();
        slotRack->catalogChanged();
    });
    deviceListenerId = engine.onDeviceChanged.add ([this] { onAudioDeviceChanged(); });

    // 13: services.
    if (options.audioEnabled)
        startServices();

    // 14-15: scale and position.
    setUiScale (readUiScale (*settings));
    windowPos = readWindowPos (*settings);

    // 16: tooltips, size and every display.
    refreshTooltips();
    // The size is set once the child components are in place and the tips are ready; the labels
    // and displays are then filled in for the first time.
    setSize (designWidth, designHeight);
    device->refreshInputLabel();
    device->refreshOutputLabel();
    device->updateLatencyText();
    session.refreshTitle();
    slotRack->refreshCards();
    refreshDisplays();
    sets->refreshSetView();

    // 17: the main timer.
    lastTickMs = juce::Time::getMillisecondCounterHiRes();
    // A tick every 33 ms is about 30 a second. The time is noted just before, so that the first
    // tick has a starting point.
    startTimer (33);
}

// Connects the controls of the header and the cards to the flows. The handlers look the flows up
// when they run, so this can be called before the catalog exists. They capture this and belong to
// controls that are members of this component.
void MainComponent::wireControls()
{
    auto& h = headerBar;
    h.tipsButton.onClick = [this] {
        // The switch is saved at once instead of waiting for the delayed write, and then the tips
        // are set again to match it.
        headerBar.tipsOn = ! headerBar.tipsOn;
        settings->setValue ("tips", headerBar.tipsOn);
        settings->saveIfNeeded();
        refreshTooltips();
    };
    h.settingsButton.onClick = [this] { menus->showSettingsMenu (headerBar.settingsButton); };
    h.helpButton.onClick = [this] { menus->openManual(); };

    auto& p = playbackCard;
    p.readoutText = [this] {
        const auto& player = engine.player;
        const auto song = player.getSong();
        // Without a song there is no readout, and the length is not worked out.
        if (song == nullptr)
            return juce::String();
        // The grid stays in a local because the call below gets a bare pointer to it, which has to
        // remain valid until the text is made.
        const auto grid = player.getBeatGrid();
        return makeReadoutText (player.getDisplayPosition(), songLength (*song), grid.get(), player.songStart.load());
    };
    p.songButton.onClick = [this] { songs.showFileMenu (playbackCard.songButton); };
    p.waveform.onLoad = [this] { chooseAudioFile ([this] (const juce::File& f) { songs.load (f, std::nullopt); }); };
    // A drag past the left edge can give a negative time, which becomes 0; the upper end is not
    // limited here.
    p.waveform.onSeek = [this] (double seconds) { engine.player.seek (std::max (seconds, 0.0)); };
    p.waveform.onLoopChange = [this] (double start, double end) { transport->setLoopRange (start, end); };
    p.toStartButton.onClick = [this] { engine.player.returnToStart(); };
    p.playButton.onClick = [this] { transport->togglePlay(); };
    p.stopButton.onClick = [this] { transport->stopAndReturn(); };
    p.loopButton.onClick = [this] { transport->toggleLoop(); };
    p.returnButton.onClick = [this] { transport->toggleReturnOnStop(); };
    p.countInButton.onClick = [this] {
        transport->toggleCountIn();
        refreshDisplays();
    };
    p.clickButton.onClick = [this] {
        transport->toggleClick();
        refreshDisplays();
    };
    p.speedKeyChip.onClick = [this] {
        auto& chip = playbackCard.speedKeyChip;
        // The chip's bounds are relative to the playback card, while the overlay's bounds are
        // relative to this component, hence the conversion.
        const auto at = getLocalArea (&playbackCard, chip.getBounds());
        // No panel means nothing opens. Otherwise it goes 6 pixels below the chip, and the limit
        // keeps its 330 pixels between 8 and 912: a chip at 700 puts the panel at 582.
        if (auto panel = songs.makeSpeedKeyPanel())
            showInOverlay (std::move (panel), { juce::jlimit (8, 582, at.getX()), at.getBottom() + 6, 330, 300 }, false, true);
    };
    p.tempoChip.onClick = [this] { showTempoPanel(); };
    p.countInSettingsButton.onClick = [this] { showCountInPanel(); };
    p.waveform.onTakeMenu = [this] { takes.showMenu (playbackCard.takeButton); };
    p.takeButton.onClick = [this] { takes.cycleMode(); };
    p.takeButton.onRightClick = [this] (const juce::MouseEvent&) { takes.showMenu (playbackCard.takeButton); };
    p.clearTakeButton.onClick = [this] { takes.clear(); };

    auto& i = inputCard;
    i.tunerButton.onClick = [this] { tuner->toggle(); };
    // The new state is the opposite of the engine's flag, not of the button's own toggle state,
    // which only mirrors it.
    i.muteButton.onClick = [this] { device->setInputMuted (! engine.muted.load()); };
    i.inputButton.onClick = [this] { device->showInputMenu (inputCard.inputButton); };

    auto& m = mixCard;
    m.outputButton.onClick = [this] { device->showOutputMenu (mixCard.outputButton); };
    m.blendKnob.onChange = [this] (float v) {
        // The engine takes the new blend first, then the card updates its values, and the session
        // is marked as changed.
        engine.setBlend (v);
        mixCard.showBlendValues();
        session.markChanged();
    };
    m.blendKnob.onGesture = [this] (bool starting) { mixCard.setBlendDragging (starting); };
    m.outputKnob.onChange = [this] (float v) {
        engine.setVolume (v);
        session.markChanged();
    };

    auto& b = statusStrip;
    b.projectButton.onClick = [this] { session.showProjectMenu (statusStrip.projectButton); };
    b.previousProjectButton.onClick = [this] { session.stepProject (-1); };
    b.nextProjectButton.onClick = [this] { session.stepProject (1); };
    b.saveButton.onClick = [this] { session.showSaveDialog (false); };
}

// Brings up what needs the real device and the user's data, and runs only when audio is enabled.
// The order matters: the device opens before the session is restored, since the song is loaded at
// the device's rate, and the list of held-back plug-ins has to be in place before the restore
// loads any.
void MainComponent::startServices()
{
    // The session's song decodes while the device opens; its load, at the device's rate, takes that up.
    if (const auto playback = session.playbackToRestore())
        songs.prepareStart (*playback);

    // 13.1: the audio device from the saved state.
    std::unique_ptr<juce::XmlElement> saved;
    if (auto* xml = settings->getXmlValue ("audioDevice").release())
        saved.reset (xml);
    // The saved state is null when there is none. An error is only logged, and start-up goes on,
    // so the session is restored even without a device.
    const auto error = engine.openDevice (saved.get());
    if (error.isNotEmpty())
        Log::write ("Audio: " + error);

    // 13.1.1: the hotkeys on Kestrolin's windows, and on the desktop when asked for.
    hotkeys->install();

    // 13.2: the plug-in scan, not forced.
    catalog->startScan (false);

    device->updatePluginListStatus();

    // 13.5-13.7: plug-ins the last run was loading or crashed in are held back while the session is
    // restored.
    const auto& last = Log::lastRun();
    // The held-back list joins the plug-ins that were loading with the one that crashed, without
    // repeating an id: loading A and B with a crash in B gives A and B. Only the crashed one is
    // also reported to the slot rack.
    auto skip = last.loadingIds;
    if (last.crashedInId.isNotEmpty())
    {
        skip.addIfNotAlreadyThere (last.crashedInId);
        slotRack->noteCrash (last.crashedInId);
    }
    session.holdBackWhileApplying (skip);
    session.restore (settings->getValue ("projectName"), { ks::getProjectsFolder(), ks::getSetsFolder() });
    // An empty list ends the holding back, so that it applies to this restore and not to what is
    // loaded later.
    session.holdBackWhileApplying ({});

    // 13.8-13.10: the open set.
    sets->restore();
    // The song decoded ahead is of use only to the restores above, so it is dropped once both are
    // done.
    songs.dropDecodedAhead();

    // 13.11: a report is offered after a run that ended unexpectedly, once the message loop runs.
    if (last.endedUnexpectedly)
        juce::MessageManager::callAsync ([this, weak = std::weak_ptr<bool> (alive)] {
            // The message may arrive after this component is gone. The weak pointer then fails to
            // lock, and the captured this is not touched.
            if (weak.lock() != nullptr)
                reports->offerProblemReport (true);
        });

    // 13.12: the automatic update check, 4 s after start-up.
    updates->scheduleCheck();
}

// The order is the point of this code: jobs stop before the saves, callbacks are removed before
// the objects they use go away, and the device closes before the slots are cleared. Moving a step
// can leave a callback or the audio thread with something already destroyed.
MainComponent::~MainComponent()
{
    // 1-3: nothing more runs on the timer, in the pools or on the update check's thread. Every job is told
    // to stop before any is waited for, and all are waited for against one deadline.
    stopTimer();
    updates->cancelCheck();
    songs.stopJobs();
    takes.stopJobs();
    sets->stopJobs();
    // One deadline for all three waits, not two seconds for each: if the song jobs take 1500 ms,
    // the take and set jobs share the 500 left.
    const auto deadline = juce::Time::getMillisecondCounter() + jobsWaitAtQuitMs;
    // The first two results are stored before they are combined. Written inside the condition, a
    // wait that failed would make && skip the ones after it.
    const bool songJobsEnded = songs.waitForJobs (deadline);
    const bool takeJobsEnded = takes.waitForJobs (deadline);
    if (! (sets->waitForJobs (deadline) && songJobsEnded && takeJobsEnded))
        Log::write ("Quit: a background job did not stop in time and ends with Kestrolin");

    // 4: saves, set song first, settings last.
    sets->saveOnQuit();
    takes.saveSessionTakeNow();
    session.save (false);
    saveSettings();

    // 5-7: hooks, overlay, plug-in windows.
    hotkeys->uninstall();
    overlay.close();
    overlay.clear();
    slotRack->closePicker();
    // The listener is removed while the slot rack it calls still exists.
    if (catalog != nullptr)
        catalog->onChange.remove (catalogListenerId);
    slotRack->closeAllWindows();
    fileChooser.reset();

    // 8-9: the audio thread stops before the plug-ins go.
    engine.onDeviceChanged.remove (deviceListenerId);
    engine.closeDevice();
    slotRack->clear();

    // 10: no component may refer to the look once it is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

// Three keys can hold the scale, and the first one found wins: "windowSize", then "size", then
// "scale". The first two are relative to 1.25, so a "windowSize" of 0.8 gives 1.0, while "scale"
// is used as it is. With none of them the result is 1.25, and whatever is read is then limited by
// clampZoom.
double MainComponent::readUiScale (const juce::PropertySet& values)
{
    double scale = values.getDoubleValue ("scale", 1.25);
    if (values.containsKey ("windowSize"))
        scale = values.getDoubleValue ("windowSize", 1.0) * 1.25;
    else if (values.containsKey ("size"))
        scale = values.getDoubleValue ("size", 1.0) * 1.25;
    return clampZoom (scale);
}

// Reads the "x,y" text that saveWindowPos writes: "120,-40" gives the point 120, -40. A missing
// value, or one without exactly two parts, gives no position.
std::optional<juce::Point<int>> MainComponent::readWindowPos (const juce::PropertySet& values)
{
    const auto parts = juce::StringArray::fromTokens (values.getValue ("windowPos"), ",", "");
    if (values.getValue ("windowPos").isEmpty() || parts.size() != 2)
        return std::nullopt;
    // Read wide and limited: the framework's int reading wraps on long digit runs.
    const auto coordinate = [] (const juce::String& text)
    {
        auto digits = text.trim();
        const bool negative = digits.startsWithChar ('-');
        // Reading stops at the first character that is not a digit, so "12.7" gives 12 and a part
        // without digits gives 0.
        digits = digits.trimCharactersAtStart ("+-").initialSectionContainingOnly ("0123456789");
        // Up to nine digits are read as a number; longer runs become the limit straight away. The
        // sign is put back afterwards, so "-12345678901" ends at the negative limit.
        const auto magnitude = digits.length() > 9 ? (juce::int64) kMaxWindowCoordinate : digits.getLargeIntValue();
        return (int) juce::jlimit<juce::int64> (-kMaxWindowCoordinate, kMaxWindowCoordinate, negative ? -magnitude : magnitude);
    };
    return juce::Point<int> (coordinate (parts[0]), coordinate (parts[1]));
}

// The slot rack is told as well, with the scale relative to kZoomShownAsFull, so a zoom equal to
// that constant gives the editors 1.0. The null test covers a call before the slot rack is made.
void MainComponent::setUiScale (double zoom)
{
    uiScale = clampZoom (zoom);
    if (slotRack != nullptr)
        slotRack->setEditorScale ((float) (uiScale / kZoomShownAsFull));
}

// The member and the stored text change together. The text has to stay in the form readWindowPos
// splits: two whole numbers with a comma between them.
void MainComponent::saveWindowPos (juce::Point<int> position)
{
    windowPos = position;
    settings->setValue ("windowPos", juce::String (position.x) + "," + juce::String (position.y));
}

// The reverse of what readUiScale does with this key: a scale of 1.5 is stored as 1.2 and read
// back as 1.5. Both places have to use the same 1.25.
void MainComponent::saveWindowSize()
{
    settings->setValue ("windowSize", uiScale / 1.25);
}
} // namespace ks
