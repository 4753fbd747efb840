/*
 * Drives a set flow by hand, with its collaborators built around it in dependency order: folder,
 * formats and settings first, then session, songs, rack and the set flow last. The lambdas handed
 * to them capture the rig and look its members up when they run, so a callback that reaches a
 * later object must not fire before the constructor has finished. Dialogs from the rack and the
 * set flow meet in one overlay slot, and what leaves it is kept until teardown. A test moves time
 * itself through the render and tick helpers, and the destructor takes everything down from the
 * dependants to what they depend on.
 */
#pragma once

#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "audio/AudioEngine.h"
#include "hosting/PluginCatalog.h"
#include "platform/SongFormats.h"
#include "ui/flows/SessionFlow.h"
#include "ui/flows/SetFlow.h"
#include "ui/flows/SlotRack.h"
#include "ui/flows/SongSession.h"
#include "ui/look/MessageDialog.h"

namespace ks::test
{
// The set flow wired as the screen wires it, on an engine without a device and without the screen: the
// real song session, slot rack, catalog and session flow, a settings file in the data folder, and an
// overlay that holds one panel or message at a time.
class SetRig
{
public:
    explicit SetRig (const juce::File& dataFolder)
        : data (dataFolder)
    {
        // The settings file and the plugin list both live in this folder, so it is made before
        // either.
        data.createDirectory();
        formats.addDefaultFormats();
        registerSongFormats (audioFormats);
        juce::PropertiesFile::Options o;
        o.applicationName = "Kestrolin";
        o.filenameSuffix = ".settings";
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        settings = std::make_unique<juce::PropertiesFile> (data.getChildFile ("Kestrolin.settings"), o);
        catalog = std::make_unique<PluginCatalog> (formats, data.getChildFile ("plugins.xml"));
        screen.setSize (920, 552);

        // The rack is still null here. The lambda reads it through this at call time, so no
        // capture may be asked for until the rack exists.
        session = std::make_unique<SessionFlow> (data, SessionFlow::Callbacks {
            .capture = [this] (bool) {
                Project p;
                rack->capture (p);
                return p;
            },
            .sessionTake = [] { return std::optional<TakeRef>(); },
            .apply = [] (const Project&, const juce::String&) {},
            .audioEnabled = [] { return true; } });

        SongSession::Callbacks c;
        c.showSong = [] (std::shared_ptr<const Song>) {};
        c.showName = [] (const juce::String&) {};
        c.showMessage = [] (const juce::String&) {};
        c.showBusy = [] (const juce::String&) {};
        c.gridChanged = [] {};
        c.refresh = [] {};
        c.installed = [] (std::shared_ptr<const Song>, const std::optional<PlaybackSettings>&, int) {};
        c.failed = [this] (const juce::String& error, int generation) {
            showMessage ("CAN'T LOAD THE FILE", error);
            sets->songLoadFailed (generation);
        };
        c.carried = [this] (int from, int to) { sets->carrySongLoad (from, to); };
        // Called at once, unlike the lambdas, so the session must already exist. The rack gets a
        // signal from the same source.
        c.changed = session->changeSignal();
        songs = std::make_unique<SongSession> (engine, audioFormats, c);

        // Designated initialisers have to follow the order in which Host declares its members, so
        // a new entry goes at its declared place, not at the end.
        rack = std::make_unique<SlotRack> (SlotRack::Host {
            .chain = engine.chain,
            .formats = formats,
            .settings = *settings,
            .screen = screen,
            .catalog = [this] { return catalog.get(); },
            .showDialog = [this] (std::unique_ptr<juce::Component> dialog, juce::Rectangle<int> bounds) {
                show (std::move (dialog), bounds);
            },
            .closeDialog = [this] { close(); },
            .saveSessionBefore = [this] (const juce::String& reason) { session->saveBefore (reason); },
            .changed = session->changeSignal() });

        sets = std::make_unique<SetFlow> (SetFlow::Host {
            .engine = engine,
            .formats = audioFormats,
            .settings = *settings,
            .songs = *songs,
            .screen = screen,
            .slotsLoading = [this] { return rack->isLoading(); },
            .applySound = [this] (const Project& project) {
                {
                    // The inner braces end this object right after the sound is applied, so the
                    // cards are refreshed and the session marked changed outside its lifetime.
                    const SessionFlow::Applying applying (*session);
                    rack->applySound (project);
                }
                rack->refreshCards();
                session->markChanged();
            },
            .captureSound = [this] {
                Project p;
                rack->capture (p);
                return p;
            },
            .projectName = [this] { return session->getProjectName(); },
            .nameProject = [this] (const juce::String& name) { session->setProjectName (name); },
            .showInOverlay = [this] (std::unique_ptr<juce::Component> content, juce::Rectangle<int> bounds, bool, bool) {
                show (std::move (content), bounds);
            },
            .closeOverlay = [this] { close(); },
            .overlayContent = [this] { return overlay.get(); },
            .showMessage = [this] (const juce::String& title, const juce::String& text) { showMessage (title, text); },
            .launchChooser = [this] (std::unique_ptr<ZoomedFileChooser> c, int flags, std::function<void (const ZoomedFileChooser&)> done) {
                // The member keeps the chooser alive after this callback returns, since the launch
                // doesn't wait for an answer. A second launch replaces and destroys the first
                // chooser.
                chooser = std::move (c);
                chooser->launchAsync (flags, &screen, 1.0, std::move (done));
            },
            .tabShown = [this] (bool setTab) { tabsShown.push_back (setTab); },
            .refreshDisplays = [] {} });
        // Where the screen lays the view out.
        sets->getView().setBounds (20, 96, 880, 118);
    }

    ~SetRig()
    {
        // Background jobs are stopped before anything they could use goes away. The wait takes a
        // deadline on the millisecond counter, here 4 s from now, not a span.
        sets->stopJobs();
        sets->waitForJobs (juce::Time::getMillisecondCounter() + 4000);
        songs->shutdown();
        sets->saveOnQuit();
        // Choosers and dialogs may hold callbacks into the flows, so they go while the flows still
        // exist.
        chooser.reset();
        overlay.reset();
        closed.clear();
        rack->closeAllWindows();
        rack->clear();
        // The set flow uses the rack and the songs, so it goes first. The session and catalog
        // follow later, as members.
        sets.reset();
        rack.reset();
        songs.reset();
    }

    // The callbacks hold the rig's address, so it must stay where it was built; these declarations
    // leave no implicit move either.
    SetRig (const SetRig&) = delete;
    SetRig& operator= (const SetRig&) = delete;

    SetFlow& operator*() { return *sets; }
    SetFlow* operator->() { return sets.get(); }

    // Gives null both for an empty overlay and for content of another type. The rig keeps
    // ownership.
    template <typename T>
    T* content() const
    {
        return dynamic_cast<T*> (overlay.get());
    }

    // A message as the screen shows it: a dialog with one "OK" button in place of what the overlay held.
    void showMessage (const juce::String& title, const juce::String& text)
    {
        auto dialog = std::make_unique<MessageDialog> (title, text, juce::StringArray { "OK" });
        dialog->onResult = [this] (int) { close(); };
        // Centred across the 920 wide screen: (920 - 460) / 2 = 230.
        show (std::move (dialog), { 230, 170, 460, 210 });
    }

    void show (std::unique_ptr<juce::Component> content, juce::Rectangle<int> bounds)
    {
        // Assigning over the old content would destroy it, perhaps inside its own handler, so it
        // is moved aside first. The new content must not be null, as its bounds are set below.
        close();
        overlay = std::move (content);
        overlay->setBounds (bounds);
    }

    // The closed one goes once the test ends: a dialog may close the overlay from its own handler.
    void close()
    {
        if (overlay != nullptr)
            closed.push_back (std::move (overlay));
    }

    // Plays the player as the audio thread would, for a number of seconds of output.
    void render (double seconds)
    {
        std::vector<float> l (512), r (512), c (512);
        // Whole blocks only, so the length rounds up: 1 s is 48000 frames and takes 94 blocks, or
        // 48128 frames. Zero seconds renders nothing.
        for (int done = 0; done < (int) (seconds * 48000.0); done += 512)
            engine.player.render (l.data(), r.data(), c.data(), 512, nullptr, nullptr);
    }

    // The timer's tick, with the once-a-second store made due.
    void tickAndStore()
    {
        sets->tick (juce::Time::getMillisecondCounterHiRes());
        sets->store();
    }
    void tick() { sets->tick (juce::Time::getMillisecondCounterHiRes()); }

    // Members are destroyed in reverse order, so the engine, formats, settings and screen must
    // stay declared above the flows that use them.
    juce::File data;
    AudioEngine engine;
    juce::AudioPluginFormatManager formats;
    juce::AudioFormatManager audioFormats;
    std::unique_ptr<juce::PropertiesFile> settings;
    juce::Component screen;
    std::unique_ptr<PluginCatalog> catalog;
    std::unique_ptr<SessionFlow> session;
    std::unique_ptr<SongSession> songs;
    std::unique_ptr<SlotRack> rack;
    std::unique_ptr<SetFlow> sets;
    std::unique_ptr<juce::Component> overlay;
    std::vector<std::unique_ptr<juce::Component>> closed;
    std::vector<bool> tabsShown;
    // The screen's one file chooser, open over the screen.
    std::unique_ptr<ZoomedFileChooser> chooser;
};
} // namespace ks::test
