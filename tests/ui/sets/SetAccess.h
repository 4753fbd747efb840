/*
 * Opens the main component's set state to tests: some accessors hand out references into it,
 * others return copies or call through to the songs, session and engine. Everything goes through
 * one reference, so the main component must outlive this object. The non-const references let a
 * test put the screen in a state directly, and the tick calls then run the timer work by hand.
 */
#pragma once

#include "ui/main/MainComponent.h"

namespace ks
{
// What the set tests read and drive inside the main screen.
class MainComponentTestAccess
{
public:
    explicit MainComponentTestAccess (MainComponent& m) : main (m) {}

    const Set& set() const { return main.set; }
    juce::String setFile() const { return main.setFile; }
    int& current() { return main.setCurrent; }
    int& pending() { return main.setPending; }
    bool setTab() const { return main.setTab; }
    const juce::StringArray& queued() const { return main.setAnalysesQueued; }
    SetView& view() { return main.setView; }
    const SetStatus& status() const { return main.lastSetStatus; }
    SongPlayer& player() { return main.engine.player; }
    bool loading() const { return main.getSongs().isLoading(); }
    Overlay* overlay() const { return main.overlay.get(); }
    juce::TextButton& setMenuButton() { return main.setMenuButton; }
    juce::TextButton& setBackButton() { return main.setBackButton; }
    bool waveformVisible() const { return main.waveform.isVisible(); }
    // Clears the time of the last store first, so that a recent store doesn't hold this one back.
    // tickOnly leaves that time alone.
    void tick() { main.lastSetStoreMs = 0.0; main.setTick(); }
    void clickTab (int index) { main.tabs.onChange (index); }
    void restore() { main.restoreSet(); }

    // The player holding set song i as the set loaded it.
    void holdAsSetSong (int index)
    {
        main.setCurrent = index;
        // Takes over the present load generation, so the song already in the player passes for the
        // set's own. A later load that changes the generation ends the match.
        main.setSongLoad = main.getSongs().getGeneration();
    }

    int generation() const { return main.getSongs().getGeneration(); }
    int endCount() const { return main.setEndCount; }
    bool playing() const { return main.setPlaying; }
    bool preparing() const { return main.preparing; }
    juce::String preparedFile() const { return main.getSongs().getPreparedFile(); }
    bool hasPrepared() const { return main.getSongs().hasPreparedSong(); }
    juce::String projectName() const { return main.getSession().getProjectName(); }
    PluginChain& chain() { return main.engine.chain; }
    PluginCatalog* catalog() { return main.catalog.get(); }
    std::atomic<double>& rate() { return main.engine.sampleRate; }
    void tickOnly() { main.setTick(); }
    void setAutoNext (bool on) { main.setAutoNext = on; }
    void followDeviceRate() { main.followDeviceRate(); }

    // Plays the player as the audio thread would, for a number of seconds of output.
    void render (double seconds)
    {
        std::vector<float> l (512), r (512), c (512);
        // Runs whole blocks of 512 at a fixed 48000 Hz, so the time is rounded up: 1.0 s gives 94
        // blocks, or 48128 frames. Zero seconds renders nothing.
        for (int done = 0; done < (int) (seconds * 48000.0); done += 512)
            main.engine.player.render (l.data(), r.data(), c.data(), 512, nullptr, nullptr);
    }

    template <typename T>
    T* content() const
    {
        // Null when no overlay is open and also when its content is of another type.
        return main.overlay != nullptr ? dynamic_cast<T*> (main.overlay->getContent()) : nullptr;
    }

private:
    MainComponent& main;
};
} // namespace ks
