#pragma once

#include <juce_core/juce_core.h>

#include "platform/JackClients.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ks::test
{
// A JACK server of the test's own name on the dummy driver, with the channel counts asked for; the
// test's JACK clients (the engine's included) reach it while the object lives. It is ended with SIGTERM,
// also when the test process dies, so that it leaves no entry in JACK's table of servers (which holds 8).
class OwnJackServer
{
public:
    OwnJackServer (int inputs, int outputs, int rate = 48000)
        : name ("ks-device-" + juce::String ((int) ::getpid()) + "-" + juce::String (++instances()))
    {
        if (const char* previous = std::getenv ("JACK_DEFAULT_SERVER"))
            previousServer = previous;
        output = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name + ".log");

        const juce::StringArray args { "jackd", "-n", name, "--no-realtime", "-d", "dummy", "-r", juce::String (rate),
                                       "-p", "256", "-C", juce::String (inputs), "-P", juce::String (outputs) };
        std::vector<std::string> storage;
        for (const auto& a : args)
            storage.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& a : storage)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        const auto logPath = output.getFullPathName().toStdString();

        ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
        pid = ::fork();
        if (pid == 0)
        {
            ::prctl (PR_SET_PDEATHSIG, SIGTERM);
            const int fd = ::open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0)
            {
                ::dup2 (fd, 1);
                ::dup2 (fd, 2);
            }
            ::execvp ("jackd", argv.data());
            ::_exit (127);
        }
        ::setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
        for (int i = 0; i < 200 && pid > 0 && ! running(); ++i)
            juce::Thread::sleep (25);
    }

    ~OwnJackServer()
    {
        if (previousServer.isNotEmpty())
            ::setenv ("JACK_DEFAULT_SERVER", previousServer.toRawUTF8(), 1);
        else
            ::unsetenv ("JACK_DEFAULT_SERVER");
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            int status = 0;
            ::waitpid (pid, &status, 0);
        }
        output.deleteFile();
    }

    bool running() const
    {
        juce::ChildProcess lsp;
        return lsp.start (juce::StringArray { "flock", ks::Platform::JackClientLock::path(), "jack_lsp", "-s", name })
            && lsp.waitForProcessToFinish (15000)
            && lsp.getExitCode() == 0;
    }

    // JACK keeps at most 8 servers on a machine; the shared test machine may hold them all.
    bool tableFull() const { return output.loadFileAsString().contains ("Too many servers"); }

    const juce::String name;

private:
    static int& instances()
    {
        static int count = 0;
        return count;
    }

    pid_t pid = -1;
    juce::File output;
    juce::String previousServer;
};

// The saved device setting that opens the test's JACK server ("system" both ways, 48 kHz, 256 samples) as
// the engine opens it; channel masks as the setting stores them, left to the device when empty.
inline std::unique_ptr<juce::XmlElement> jackDeviceSetup (const juce::String& inputChannels = {},
                                                          const juce::String& outputChannels = {})
{
    auto xml = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    xml->setAttribute ("deviceType", "JACK");
    xml->setAttribute ("audioOutputDeviceName", "system");
    xml->setAttribute ("audioInputDeviceName", "system");
    xml->setAttribute ("audioDeviceRate", 48000);
    xml->setAttribute ("audioDeviceBufferSize", 256);
    if (inputChannels.isNotEmpty())
        xml->setAttribute ("audioDeviceInChans", inputChannels);
    if (outputChannels.isNotEmpty())
        xml->setAttribute ("audioDeviceOutChans", outputChannels);
    return xml;
}

} // namespace ks::test
