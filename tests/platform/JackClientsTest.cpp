#include <gtest/gtest.h>

#include "platform/JackClients.h"
#include "support/JackServer.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <thread>

namespace
{
struct JackClients : ::testing::Test
{
    void SetUp() override
    {
        for (auto& s : servers)
        {
            s = std::make_unique<ks::test::OwnJackServer> (1, 1);
            if (! s->running() && s->tableFull())
                GTEST_SKIP() << "the machine's table of JACK servers is full";
            ASSERT_TRUE (s->running());
        }
    }

    std::unique_ptr<ks::test::OwnJackServer> servers[2];
};
} // namespace

// Two clients of one name on servers of their own share one socket path: opened and closed at the same
// moments without the lock, about one open in five fails (or hangs).
TEST_F (JackClients, OneNameOnTwoServersOpensEveryTime)
{
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (auto& server : servers)
        threads.emplace_back ([&failures, name = server->name]
        {
            for (int i = 0; i < 40; ++i)
            {
                auto* client = ks::Platform::openJackClient ("ks-one-name", name.toRawUTF8());
                if (client == nullptr)
                {
                    ++failures;
                    continue;
                }
                if (juce::String (jack_get_client_name (client)) != "ks-one-name")
                    ++failures;
                ks::Platform::closeJackClient (client);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (failures.load(), 0);
}

// The framework's device opens its clients through the same lock: while another process of ours opens
// one, the device waits, then opens.
TEST_F (JackClients, TheFrameworksDeviceWaitsForTheLock)
{
    juce::AudioIODeviceType* type = nullptr;
    juce::OwnedArray<juce::AudioIODeviceType> types;
    juce::AudioDeviceManager manager;
    manager.createAudioDeviceTypes (types);
    for (auto* t : types)
        if (t->getTypeName() == "JACK")
            type = t;
    ASSERT_NE (type, nullptr);

    std::atomic<bool> scanned { false };
    std::thread scan;
    {
        const ks::Platform::JackClientLock held;
        scan = std::thread ([&] { type->scanForDevices(); scanned = true; });
        // Without the lock the scan's client opens and closes in a few milliseconds.
        juce::Thread::sleep (500);
        EXPECT_FALSE (scanned.load());
    }
    for (int i = 0; i < 3000 && ! scanned; ++i)
        juce::Thread::sleep (10);
    scan.join();
    EXPECT_TRUE (type->getDeviceNames (false).contains ("system"));
}

// A loaded server may answer a connect before its graph holds the connection; the framework reads its
// device's channels right after connecting them. Every open shows the channels it connected.
TEST_F (JackClients, TheFrameworksDeviceOpensWithEveryChannelItConnected)
{
    juce::OwnedArray<juce::AudioIODeviceType> types;
    juce::AudioDeviceManager manager;
    manager.createAudioDeviceTypes (types);
    juce::AudioIODeviceType* type = nullptr;
    for (auto* t : types)
        if (t->getTypeName() == "JACK")
            type = t;
    ASSERT_NE (type, nullptr);
    type->scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type->createDevice ("system", "system"));
    ASSERT_NE (device, nullptr);
    juce::BigInteger one;
    one.setBit (0);
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_EQ (device->open (one, one, 48000, 256), "") << i;
        EXPECT_EQ (device->getActiveInputChannels(), one) << i;
        EXPECT_EQ (device->getActiveOutputChannels(), one) << i;
        device->close();
    }
}
