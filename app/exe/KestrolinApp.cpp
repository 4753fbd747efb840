#include "app/exe/KestrolinApp.h"
#include "app/Log.h"
#include "app/Version.h"
#include "platform/Folders.h"
#include "platform/QuitSignals.h"

namespace ks
{
KestrolinApp::~KestrolinApp()
{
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
    Platform::installQuitSignalHandler ([] {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });

    mainWindow = std::make_unique<MainWindow> (Platform::roamingAppDataFolder().getChildFile ("Velkaron/Kestrolin"));
}

void KestrolinApp::shutdown()
{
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
