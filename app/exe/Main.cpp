#include <cstring>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/OwnExecutable.h"
#include "app/exe/KestrolinApp.h"
#include "hosting/Vst3ScanChild.h"
#include "platform/Folders.h"
#include "platform/InstanceLock.h"

int main (int argc, char* argv[])
{
    // Scan mode: a child of the plug-in catalog that scans one bundle and ends. It never starts the
    // application, the log or the markers.
    if (argc >= 4 && std::strcmp (argv[1], "--scan-vst3") == 0)
        ks::runVst3ScanChild (juce::String::fromUTF8 (argv[2]), juce::String::fromUTF8 (argv[3]));

    // One instance per user. A second start ends at once, before any window or log exists; the running
    // instance would ignore its command line anyway.
    const ks::Platform::InstanceLock instanceLock (ks::Platform::localAppDataFolder().getChildFile ("Velkaron/Kestrolin/instance.lock"));
    if (! instanceLock.isOnlyInstance())
        return 0;

    ks::setOwnExecutable (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
    juce::JUCEApplicationBase::createInstance = &ks::createApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
