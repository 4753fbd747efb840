#include "app/exe/KestrolinApp.h"
#include "app/Log.h"
#include "app/Version.h"
#include "platform/Folders.h"
#include "platform/QuitSignals.h"
#include "platform/WindowProtocols.h"

namespace ks
{
class KestrolinApp::PingProtocol final : private juce::ComponentMovementWatcher
{
public:
    explicit PingProtocol (juce::Component& window) : juce::ComponentMovementWatcher (&window), watched (window)
    {
        componentPeerChanged();
    }

private:
    void componentPeerChanged() override
    {
        if (auto* peer = watched.getPeer())
        {
            Platform::advertiseWindowPing (peer->getNativeHandle());
            Platform::advertiseWindowName (peer->getNativeHandle(), watched.getName().toRawUTF8());
        }
    }
    void componentMovedOrResized (bool, bool) override {}
    void componentVisibilityChanged() override {}

    juce::Component& watched;
};

KestrolinApp::~KestrolinApp()
{
    pingProtocol.reset();
    mainWindow.reset();
}

const juce::String KestrolinApp::getApplicationName() { return "Kestrolin"; }
const juce::String KestrolinApp::getApplicationVersion() { return kApplicationVersion; }

// The entry point keeps to one instance per user with a lock of its own before the framework starts: the
// framework's lock on Linux is one file in the shared /var/tmp for every user of the machine.
bool KestrolinApp::moreThanOneInstanceAllowed() { return true; }

void KestrolinApp::initialise (const juce::String&)
{
    Log::open (Platform::localAppDataFolder().getChildFile ("Velkaron/Kestrolin/Logs"));
    juce::Logger::setCurrentLogger (&logBridge);
    // A message thread stuck in a plug-in never quits: the process then ends by the signal with the
    // "running" and "loading" markers left as a kill leaves them, so the next start holds back the
    // plug-in that was loading.
    Platform::installQuitSignalHandler (
        [] {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        },
        [] (int signal) {
            Log::appendRawText ("Quit by signal ");
            Log::appendRawInt (signal);
            Log::appendRawText (" not answered in time: ending now\n");
        });

    mainWindow = std::make_unique<MainWindow> (Platform::roamingAppDataFolder().getChildFile ("Velkaron/Kestrolin"));
    pingProtocol = std::make_unique<PingProtocol> (*mainWindow);
}

void KestrolinApp::shutdown()
{
    pingProtocol.reset();
    mainWindow.reset();
    juce::Logger::setCurrentLogger (nullptr);
    Log::close();
}

void KestrolinApp::systemRequestedQuit()
{
    quit();
}

juce::JUCEApplicationBase* createApplication() { return new KestrolinApp(); }
} // namespace ks
