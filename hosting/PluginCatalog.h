#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "app/CallbackList.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ks
{
// The installed VST3 effects. Each new or changed bundle is scanned, one at a time, in a child process
// of the application's own executable, so that a plug-in that crashes or hangs while it is scanned
// cannot take the application down; the result is kept in "plugins.xml". The scan runs on this thread;
// the lists, the list file and every notification belong to the message thread.
class PluginCatalog : public juce::Thread
{
public:
    struct Bundle
    {
        juce::String path;
        juce::int64 modified = 0; // ms since 1970; 0 when the bundle's times cannot be read
        std::vector<juce::PluginDescription> plugins; // instruments included; empty when failed
        bool failed = false;
    };

    struct BundleToScan
    {
        juce::String path;
        juce::int64 modified = 0;
    };

    PluginCatalog (juce::AudioPluginFormatManager& formatManager, const juce::File& listFile);
    ~PluginCatalog() override;

    // Message thread. Rebuilds `visible` (and so notifies); starts a scan unless one is running, in
    // which case the request, force included, is dropped.
    void startScan (bool force);

    // "Scanning plugins · <name> · j of n" while a bundle is being scanned, else empty.
    juce::String getScanStatusText();

    // The installed counterpart of a stored description.
    std::optional<juce::PluginDescription> findMatching (const juce::PluginDescription& stored) const;

    // Scans one bundle in a child process ("--scan-vst3 <bundle> <result>") and appends what it found;
    // false when the child could not start, was killed after the time-out or on a stop request, or
    // left no readable result.
    bool scanInChildProcess (const juce::String& bundlePath, std::vector<juce::PluginDescription>& out);

    const std::vector<Bundle>& getBundles() const { return bundles; }
    const juce::StringArray& getBlocked() const { return blocked; }

    // ~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3, in that order.
    static juce::Array<juce::File> getDefaultVst3Folders();

    // The later of the bundle entry's, its folder's and its shared object's modification times.
    static juce::int64 getBundleModified (const juce::File& bundle);

    // Called after `visible` was rebuilt; the picker, the slots and the settings each add their own.
    CallbackList onChange;

    // The built-in plug-ins followed by the scanned effects, sorted: read directly by the picker.
    std::vector<juce::PluginDescription> visible;

    // What the scans look at; changed on the message thread only while no scan runs. Tests point
    // these at a fixture folder and a test child program.
    juce::Array<juce::File> folders = getDefaultVst3Folders();
    std::optional<juce::File> childExecutable; // the own executable when not set
    int childTimeoutMs = 30000;

private:
    void run() override;

    void loadList();
    void saveList() const;
    void rebuildList();
    std::vector<Bundle> scanBundles (const std::vector<Bundle>& previous, bool force);
    void applyScanResult (std::vector<Bundle> result);
    void scanInProcess (juce::AudioPluginFormat& format, const juce::String& bundlePath,
                        std::vector<juce::PluginDescription>& out);
    void findVst3Bundles (const juce::File& folder, juce::StringArray& found, juce::StringArray& visited,
                          int depth) const;

    static bool comesBefore (const juce::PluginDescription& a, const juce::PluginDescription& b);
    static bool isMakerPlugin (const juce::PluginDescription& d);
    static juce::String identityKey (const juce::PluginDescription& d);

    juce::AudioPluginFormatManager& formatManager;
    juce::File listFile;
    juce::File markerFile;
    std::vector<juce::PluginDescription> scanned;
    std::vector<Bundle> bundles;
    std::vector<Bundle> previousBundles;
    juce::StringArray blocked;
    bool forceRescan = false;

    // Fixed for the whole of a scan, taken by startScan while the thread is not running.
    juce::Array<juce::File> scanFolders;
    juce::StringArray scanBlocked;
    juce::File scanExecutable;
    int scanTimeoutMs = 30000;

    juce::String currentBundle;
    int scanTotal = 0;
    int scanDone = 0;
    juce::CriticalSection progressLock;

    std::shared_ptr<bool> alive;

    JUCE_DECLARE_NON_COPYABLE (PluginCatalog)
};
} // namespace ks
