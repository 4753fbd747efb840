/*
 * Drives a settings dialog through its controls and handlers, then checks the widgets together
 * with the key map and the audio device manager it was given. The fixture owns both objects and
 * every dialog it makes refers to them, so a test can change one side and read the other. The
 * audio tests first open a JACK device and skip when that fails; from there they switch drivers,
 * devices and buffer sizes. A click made with triggerClick is delivered by the message loop, so
 * the loop has to run before the result is read, while calls such as toggleLearning or showTab
 * take effect at once.
 */
#include <gtest/gtest.h>

#include "app/KeyHook.h"
#include "support/MessageLoop.h"
#include "ui/look/LookTestSupport.h"
#include "ui/panels/PanelPictures.h"
#include "ui/panels/SettingsDialog.h"
#include "support/JackServer.h"

#include <cstdlib>
#include <jack/jack.h>
#include "platform/JackClients.h"

namespace
{
using ks::SettingsDialog;

// Dialogs are locals of the tests, so they are gone before the members here that they refer to.
struct Settings : ks::test::LookTest
{
    juce::AudioDeviceManager devices;
    ks::KeyMap keys;
    // Counts the calls of onKeysChanged over all dialogs of one test. Tests compare it with an
    // earlier value once it is no longer zero.
    int keyChanges = 0;

    // Tab 0 holds the audio controls and tab 1 the keys. The callback captures the fixture, so a
    // dialog must not outlive its test.
    std::unique_ptr<SettingsDialog> make (int tab = 1, bool global = false)
    {
        auto d = std::make_unique<SettingsDialog> (devices, keys, global, tab);
        // The bounds expected in the row test hold for this size; a change here means new numbers
        // there.
        d->setSize (580, 500);
        d->onKeysChanged = [this] { ++keyChanges; };
        return d;
    }

    // The modifiers are bits: the tests pass 1 with "Shift+Escape" and 2 with "Ctrl+L". The text
    // is what a row shows for the key, so it has to be given wherever a label is checked
    // afterwards.
    static ks::KeyStroke stroke (int code, int modifiers = 0, const juce::String& text = {}, bool repeat = false)
    {
        ks::KeyStroke s;
        s.keyCode = code;
        s.modifiers = modifiers;
        s.text = text;
        s.isRepeat = repeat;
        return s;
    }

    // Asks the dialog for the row, so the tests need not assume that the list follows the order of
    // the enum.
    static int row (ks::KeyAction a) { return SettingsDialog::rowOfAction ((int) a); }

    // The JACK server the tests run, opened as the engine opens it.
    bool openJack()
    {
        // The final false stops JUCE from falling back to a default device when the saved setup
        // cannot be opened; a fallback could hide that JACK is absent.
        devices.initialise (2, 2, ks::test::jackDeviceSetup().get(), false);
        // The error text of initialise is dropped, so the state decides: a device must be open and
        // it must be a JACK one.
        return devices.getCurrentAudioDevice() != nullptr && devices.getCurrentAudioDeviceType() == "JACK";
    }

    static juce::StringArray items (const juce::ComboBox& box)
    {
        juce::StringArray out;
        for (int i = 0; i < box.getNumItems(); ++i)
            out.add (box.getItemText (i));
        return out;
    }

    // A selected segment gets a "*", so comparing with "256*" checks the text, the selection and
    // the number of segments in one go. Without a control the list is empty.
    static juce::StringArray segments (const SettingsDialog& d)
    {
        juce::StringArray out;
        if (d.bufferSize != nullptr)
            for (auto* b : d.bufferSize->buttons)
                out.add (b->getButtonText() + (b->getToggleState() ? "*" : ""));
        return out;
    }
};
} // namespace

TEST (SettingsBuffer, OffersTheUsualSizesTheDeviceHasAndTheOneItRunsAt)
{
    struct Case
    {
        juce::Array<int> offered;
        // 0 means that no device runs, and then no size is added to the choices.
        int current;
        std::vector<int> expected;
    };
    // Sizes outside the powers of two from 32 to 1024 are dropped unless the device runs at them.
    // So 48, 96, 192 at 96 leaves just 96, while 480 is put in sorted place between 256 and 512
    // although the device did not offer it. 16 and 2048 with nothing running leave an empty list.
    const Case cases[] = {
        { { 48, 96, 192 }, 96, { 96 } },
        { { 64, 128, 256, 512, 1024, 2048 }, 256, { 64, 128, 256, 512, 1024 } },
        { { 128, 256, 512 }, 480, { 128, 256, 480, 512 } },
        { { 256 }, 256, { 256 } },
        { {}, 0, {} },
        { { 16, 2048 }, 0, {} },
        { { 32, 64, 128, 256, 512, 1024 }, 2048, { 32, 64, 128, 256, 512, 1024, 2048 } },
        { { 1024 }, 32, { 32, 1024 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SettingsDialog::bufferSizeChoices (c.offered, c.current), c.expected) << c.current;
}

TEST_F (Settings, RowsListTheActionsInTheirOrderWithTheirKeys)
{
    auto d = make();
    const char* names[] = { "Play / Pause", "Back", "Forward", "To start point / loop start", "Loop on / off",
                            "Record: REC / TAKE / off", "Count-in on / off", "Click on / off", "Tuner open / close",
                            "Mute your instrument", "Set: next song", "Set: previous song" };
    // A wrong count ends the test here, because the loop below dereferences keyRows[i] without a
    // check.
    ASSERT_EQ (d->keyRows.size(), 12);
    for (int i = 0; i < 12; ++i)
    {
        auto& r = *d->keyRows[i];
        EXPECT_EQ (r.nameLabel.getText(), names[i]);
        // The key map is indexed by action, not by row, so the row's own action picks the binding.
        // An unbound action shows "-".
        const auto& k = keys.keys[(size_t) r.action];
        EXPECT_EQ (r.keyLabel.getText(), k.isBound() ? k.text : juce::String ("-"));
        EXPECT_EQ (r.learnButton.getButtonText(), "LEARN");
    }
    // The list, the check boxes and their hints share the right edge x = 558, for example 22 + 536
    // and 48 + 510. The viewport reaches 12 px further, to 570.
    EXPECT_EQ (d->keyViewport.getBounds(), juce::Rectangle<int> (22, 86, 548, 279));
    EXPECT_EQ (d->keyList.getWidth(), 536);
    EXPECT_EQ (d->jumpBy.getBounds(), juce::Rectangle<int> (370, 369, 110, 23));
    EXPECT_EQ (d->globalKeys.getBounds(), juce::Rectangle<int> (22, 404, 536, 22));
    EXPECT_EQ (d->globalKeysHint.getBounds(), juce::Rectangle<int> (48, 426, 510, 34));
    EXPECT_EQ (d->instrumentControl.getBounds(), juce::Rectangle<int> (22, 464, 536, 22));
    EXPECT_EQ (d->instrumentControlHint.getBounds(), juce::Rectangle<int> (48, 486, 510, 14));
    EXPECT_FALSE (d->instrumentControl.isEnabled());
    EXPECT_EQ (d->doneButton.getBounds(), juce::Rectangle<int> (468, 454, 90, 30));
}

// The steps build on each other: the bindings made for Ctrl+L and L are what the later steps move
// and count, so their order matters.
TEST_F (Settings, LearningBindsOneKeyToOneAction)
{
    auto d = make();
    const auto loop = row (ks::KeyAction::loop), click = row (ks::KeyAction::click), play = row (ks::KeyAction::playPause);

    // Nothing learns: keys go on to the hotkeys.
    EXPECT_FALSE (d->handleLearnKey (stroke (76)));

    // Ctrl+L on "Loop on / off"; the repeats of a held key are swallowed.
    d->keyRows[loop]->learnButton.triggerClick();
    // The click is only posted by triggerClick; without this run the row would not be learning
    // yet. The later steps call toggleLearning directly and need no loop.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (d->getLearningRow(), loop);
    EXPECT_EQ (d->keyRows[loop]->learnButton.getButtonText(), "CANCEL");
    // The bytes are the UTF-8 form of the ellipsis. They go through CharPointer_UTF8 because a
    // plain char pointer given to juce::String is meant for ASCII.
    EXPECT_EQ (d->keyRows[loop]->keyLabel.getText(), juce::String (juce::CharPointer_UTF8 ("Press a key\xe2\x80\xa6")));
    // True means the key was consumed, not that it was bound: the row is still learning
    // afterwards.
    EXPECT_TRUE (d->handleLearnKey (stroke (76, 2, "Ctrl+L", true)));
    EXPECT_EQ (d->getLearningRow(), loop) << "a repeat is no key";
    EXPECT_TRUE (d->handleLearnKey (stroke (76, 2, "Ctrl+L")));
    EXPECT_EQ (d->getLearningRow(), -1);
    // One callback for one binding; the swallowed repeat before it does not count.
    EXPECT_EQ (keyChanges, 1);
    EXPECT_EQ (keys.keys[(size_t) ks::KeyAction::loop].text, "Ctrl+L");
    EXPECT_FALSE (keys.keys[(size_t) ks::KeyAction::loop].isRepeat);
    EXPECT_EQ (d->keyRows[loop]->keyLabel.getText(), "Ctrl+L");

    // Plain L stays a binding of its own next to Ctrl+L.
    d->toggleLearning (click);
    // Key code 76 is used with modifiers 2 and with 0. The two differ as keys, so this does not
    // take the binding away from the loop action.
    EXPECT_TRUE (d->handleLearnKey (stroke (76, 0, "L")));
    EXPECT_EQ (keys.keys[(size_t) ks::KeyAction::loop].keyCode, 76);
    EXPECT_EQ (keys.keys[(size_t) ks::KeyAction::click].text, "L");

    // A key another action has moves: that row shows "-".
    d->toggleLearning (play);
    EXPECT_TRUE (d->handleLearnKey (stroke (76, 0, "L")));
    EXPECT_FALSE (keys.keys[(size_t) ks::KeyAction::click].isBound());
    EXPECT_EQ (d->keyRows[click]->keyLabel.getText(), "-");
    // Counts the actions bound to plain L. Ctrl+L on the loop action has the same key code but
    // modifiers 2, so it is left out and the sum must be 1.
    int bound = 0;
    for (auto& k : keys.keys)
        bound += k.keyCode == 76 && k.modifiers == 0 ? 1 : 0;
    EXPECT_EQ (bound, 1);

    // Plain Escape cancels; Shift+Escape binds.
    const auto before = keys.keys[(size_t) ks::KeyAction::back];
    d->toggleLearning (row (ks::KeyAction::back));
    EXPECT_TRUE (d->handleLearnKey (stroke (27)));
    EXPECT_EQ (d->getLearningRow(), -1);
    EXPECT_EQ (keys.keys[(size_t) ks::KeyAction::back].keyCode, before.keyCode);
    d->toggleLearning (row (ks::KeyAction::back));
    EXPECT_TRUE (d->handleLearnKey (stroke (27, 1, "Shift+Escape")));
    EXPECT_EQ (keys.keys[(size_t) ks::KeyAction::back].text, "Shift+Escape");

    // LEARN on the learning row cancels without a change; another row's LEARN moves the learning.
    const auto changes = keyChanges;
    // Rows 3 and 4 are plain positions in the list; which actions they stand for does not matter
    // here.
    d->toggleLearning (3);
    d->toggleLearning (4);
    EXPECT_EQ (d->getLearningRow(), 4);
    d->toggleLearning (4);
    EXPECT_EQ (d->getLearningRow(), -1);
    EXPECT_EQ (keyChanges, changes);

    // A tab switch stops the learning.
    d->toggleLearning (2);
    d->showTab (0);
    // Coming back to the tab must not resume the learning either.
    d->showTab (1);
    EXPECT_EQ (d->getLearningRow(), -1);
    EXPECT_EQ (d->keyRows[2]->learnButton.getButtonText(), "LEARN");
}

TEST_F (Settings, JumpLengthAndTabs)
{
    // The item ids of the box are seconds. 4.0 is shown as the item 5, but showing it must not
    // write 5 into the key map; a choice by the user does write, as with 10 below.
    keys.seekSeconds = 4.0;
    auto d = make();
    EXPECT_EQ (d->jumpBy.getSelectedId(), 5);
    EXPECT_EQ (keys.seekSeconds, 4.0) << "kept until the user chooses";
    // With sendNotificationSync the box reports inside this call, so no message loop is needed.
    d->jumpBy.setSelectedId (10, juce::sendNotificationSync);
    EXPECT_EQ (keys.seekSeconds, 10.0);
    EXPECT_EQ (keyChanges, 1);

    keys.seekSeconds = 15.0;
    // A second dialog is made because the value was changed behind the first one, which has
    // already set its box.
    EXPECT_EQ (make()->jumpBy.getSelectedId(), 15);

    // A press on a tab header switches; the controls of the other tab hide.
    EXPECT_TRUE (d->keyViewport.isVisible());
    EXPECT_FALSE (d->driver.isVisible());
    auto& source = d->keyViewport; // any component: the event is read in the dialog's coordinates
    juce::ignoreUnused (source);
    // Hands a press straight to the dialog. Both component arguments are the dialog itself, so x
    // and y are read as its own coordinates.
    const auto press = [&] (int x, int y) {
        const auto at = juce::Point<float> ((float) x, (float) y);
        const auto now = juce::Time::getCurrentTime();
        d->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                        0.0f, d.get(), d.get(), now, at, now, 1, false));
    };
    press (60, 60);
    EXPECT_EQ (d->getTab(), 0);
    EXPECT_TRUE (d->driver.isVisible());
    EXPECT_FALSE (d->keyViewport.isVisible());
    EXPECT_FALSE (d->driverPanelButton.isVisible());
    // A point near the lower edge of the header still switches; the press at (300, 60) after it
    // leaves tab 1 chosen.
    press (241, 77);
    EXPECT_EQ (d->getTab(), 1);
    press (300, 60);
    EXPECT_EQ (d->getTab(), 1);
}

TEST_F (Settings, GlobalKeysNeedAnX11Desktop)
{
    const auto* old = std::getenv ("XDG_SESSION_TYPE");
    // The value is copied before setenv, which may invalidate the pointer from getenv. After that,
    // old is used just to tell whether the variable was set.
    const juce::String saved = old != nullptr ? old : "";
    ::setenv ("XDG_SESSION_TYPE", "wayland", 1);
    // The dialog is asked to start with global keys on, yet the box has to be off as well as
    // disabled.
    auto d = make (1, true);
    EXPECT_FALSE (d->globalKeys.isEnabled());
    EXPECT_FALSE (d->globalKeys.getToggleState());
    EXPECT_EQ (d->globalKeysHint.getText(), "Not available here: this needs an X11 desktop.");
    // Restored before the second half, which depends on the real session. A variable that was
    // unset is removed again, not left as an empty one.
    if (old != nullptr)
        ::setenv ("XDG_SESSION_TYPE", saved.toRawUTF8(), 1);
    else
        ::unsetenv ("XDG_SESSION_TYPE");

    // Depends on the desktop the tests run under; elsewhere this half checks nothing.
    if (ks::KeyHook::isGlobalAvailable())
    {
        auto e = make (1, true);
        EXPECT_TRUE (e->globalKeys.isEnabled());
        EXPECT_TRUE (e->globalKeys.getToggleState());
        EXPECT_EQ (e->globalKeysHint.getText(), "e.g. a PDF with the chords.");
        // Empty until the callback comes, so a report of false can be told from no report. The box
        // starts on, so one click has to report false.
        std::optional<bool> reported;
        e->onGlobalKeysChanged = [&] (bool on) { reported = on; };
        e->globalKeys.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (reported, std::optional<bool> (false));
    }
}

TEST_F (Settings, WithoutADeviceTheListsAreEmpty)
{
    auto d = make (0);
    d->getStatusText = [] { return juce::String ("No audio device"); };
    // The status callback was set after the dialog was built, so the tab is shown again to have
    // the text fetched through it.
    d->showTab (0);
    EXPECT_EQ (d->sampleRate.getNumItems(), 0);
    // The control exists even with no sizes to offer; it just has no segments.
    ASSERT_NE (d->bufferSize, nullptr);
    EXPECT_EQ (d->bufferSize->getNumSegments(), 0);
    EXPECT_EQ (d->statusLabel.getText(), "No audio device");
    EXPECT_FALSE (d->driverPanelButton.isVisible());
    // Nothing to change: the choices do nothing and nothing breaks.
    d->setBufferSize (0);
    d->setSampleRate ("48000 Hz");
    // Lets anything the two calls posted run while the dialog is still alive.
    ks::test::runMessageLoopFor (30);
}

TEST_F (Settings, OnJackTheDialogShowsWhatTheDeviceRuns)
{
    if (! openJack())
        GTEST_SKIP() << "no JACK server";
    auto d = make (0);
    d->getStatusText = [] { return juce::String ("Latency: "); };
    d->showTab (0);

    EXPECT_EQ (d->driver.getText(), "JACK");
    // Whatever else JUCE may list on this machine, the dialog offers these two types alone.
    for (auto& t : items (d->driver))
        EXPECT_TRUE (t == "ALSA" || t == "JACK") << t;
    EXPECT_EQ (d->outputDevice.getText(), "system");
    // The JACK server fixes the sample rate and, as expected here, the period, so each list has a
    // single entry.
    EXPECT_EQ (items (d->sampleRate), juce::StringArray { "48000 Hz" });
    EXPECT_EQ (d->sampleRate.getText(), "48000 Hz");
    EXPECT_EQ (segments (*d), juce::StringArray { "256*" });
    EXPECT_FALSE (d->driverPanelButton.isVisible()) << "JACK has no panel of its own";
    EXPECT_EQ (d->statusLabel.getText(), "Latency: ");
    ks::test::keepPicture (ks::test::snapshot (*d, 2.0f), "settings-audio-200.png");
    d->showTab (1);
    ks::test::keepPicture (ks::test::snapshot (*d, 2.0f), "settings-controls-200.png");
    ks::test::keepPicture (ks::test::snapshot (*d, 1.25f), "settings-controls-125.png");
    d->showTab (0);

    // The segment clicked is rebuilt only after its click; the device runs on.
    auto* old = d->bufferSize.get();
    juce::Component::SafePointer<juce::Component> watch (old);
    old->buttons[0]->triggerClick();
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return d->bufferSize.get() != old; }, 30000));
    EXPECT_EQ (segments (*d), juce::StringArray { "256*" });
    EXPECT_NE (devices.getCurrentAudioDevice(), nullptr);

    // Choosing the driver or device already in use reopens nothing.
    auto* device = devices.getCurrentAudioDevice();
    d->setDriverType ("JACK");
    d->setDevice (false, "system");
    EXPECT_EQ (devices.getCurrentAudioDevice(), device);

    // A device that cannot be opened leaves the one that ran.
    d->setDevice (false, "no such device");
    // The name is compared here and not the address, since going back to the old device may create
    // a new object.
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (devices.getCurrentAudioDevice()->getName(), "system");
    EXPECT_EQ (d->outputDevice.getText(), "system");
    EXPECT_EQ (segments (*d), juce::StringArray { "256*" });

    // ALSA and back: the driver list stays, and JACK opens its device again.
    d->setDriverType ("ALSA");
    EXPECT_EQ (d->driver.getText(), "ALSA");
    d->setDriverType ("JACK");
    EXPECT_EQ (d->driver.getText(), "JACK");
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (d->outputDevice.getText(), "system");
    EXPECT_EQ (segments (*d), juce::StringArray { "256*" });
    devices.closeAudioDevice();
}

namespace
{
// A JACK client of the test's own that records the loudest sample arriving at its input.
struct Listener
{
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    // Written on JACK's thread and read on the test's, hence atomic. It only grows, so silence has
    // to be checked before the tone starts, and a short tone is not missed between two polls.
    std::atomic<float> peak { 0.0f };

    // The process callback holds a pointer to this object, so the client has to be closed before
    // the object goes.
    ~Listener()
    {
        if (client != nullptr)
        {
            ks::Platform::closeJackClient (client);
        }
    }

    // The port and the callback are set before jack_activate, because process may run as soon as
    // the client is active and reads port. Without a port the client is not activated; the
    // destructor still closes it.
    bool open()
    {
        client = ks::Platform::openJackClient ("ks-settings-listener");
        if (client == nullptr)
            return false;
        port = jack_port_register (client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback (client, &Listener::process, this);
        return port != nullptr && jack_activate (client) == 0;
    }

    // Connects the first output of the other JUCE client on the server.
    bool connect()
    {
        // The name is a regular expression and the first match is taken. JACK returns null when
        // nothing matches, so a device must be open before this is called.
        const char** ports = jack_get_ports (client, "Kestrolin.*:out_1", nullptr, 0);
        bool ok = false;
        // A full port name is "client:port". The client name is asked from JACK because the server
        // may have altered it to keep names unique.
        if (ports != nullptr && ports[0] != nullptr)
            ok = jack_connect (client, ports[0], (juce::String (jack_get_client_name (client)) + ":in").toRawUTF8()) == 0;
        jack_free (ports);
        return ok;
    }

    // Runs on JACK's realtime thread, so it neither locks nor allocates. A separate load and store
    // are enough because no other thread writes peak. A return of 0 tells JACK that the cycle went
    // well.
    static int process (jack_nframes_t n, void* arg)
    {
        auto& self = *static_cast<Listener*> (arg);
        const auto* in = static_cast<const float*> (jack_port_get_buffer (self.port, n));
        float p = self.peak.load();
        for (jack_nframes_t i = 0; i < n; ++i)
            p = std::max (p, std::abs (in[i]));
        self.peak = p;
        return 0;
    }
};
} // namespace

TEST_F (Settings, TestToneIsHeardOnTheDevice)
{
    if (! openJack())
        GTEST_SKIP() << "no JACK server";
    // Opened after the device, whose output port has to exist for connect to find it.
    Listener listener;
    ASSERT_TRUE (listener.open());
    ASSERT_TRUE (listener.connect());
    auto d = make (0);
    // Gives the callback time to see real blocks; otherwise the peak would be 0 simply because
    // nothing had arrived.
    ks::test::runMessageLoopFor (300);
    EXPECT_LT (listener.peak.load(), 1.0e-4f) << "silence before the tone";
    d->testToneButton.triggerClick();
    // The loop has to run for the click to be delivered. The limit 0.1 is a thousand times the
    // level accepted as silence.
    EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return listener.peak.load() > 0.1f; }, 30000)) << listener.peak.load();
    devices.closeAudioDevice();
}

TEST_F (Settings, OnAnAlsaPlugDeviceTheBufferSizeIsChosenAndReopened)
{
    // A hinted "plug" over the JACK plug-in's PCM, which the dummy server paces; ALSA reads the file from
    // this process's home the first time a device list is made.
    ks::test::TempFolder home;
    // The hint makes ALSA list this PCM, and its description is the name by which the dialog is
    // asked for it below.
    home.get().getChildFile (".asoundrc").replaceWithText ("pcm.kspanelsplug {\n  type plug\n  slave.pcm \"jack\"\n"
                                                         "  hint { show on description \"Kestrolin panels plug\" }\n}\n");
    ::setenv ("HOME", home.get().getFullPathName().toRawUTF8(), 1);
    // Opened to learn whether a server runs, since the PCM needs one, and closed again so that the
    // dialog starts without a device.
    if (! openJack())
        GTEST_SKIP() << "no JACK server";
    devices.closeAudioDevice();

    auto d = make (0);
    d->setDriverType ("ALSA");
    if (! d->outputDevice.getText().isEmpty() || d->outputDevice.getNumItems() == 0)
    {
        juce::StringArray names;
        for (int i = 0; i < d->outputDevice.getNumItems(); ++i)
            names.add (d->outputDevice.getItemText (i));
        // Whether the plug-in is installed is a matter of the machine, so its absence skips the
        // test and does not fail it.
        if (! names.contains ("Kestrolin panels plug"))
            GTEST_SKIP() << "the ALSA plug-in for JACK is missing: " << names.joinIntoString (", ");
    }
    d->setDevice (false, "Kestrolin panels plug");
    d->setDevice (true, "Kestrolin panels plug");
    // Read after both directions are set, as each choice may open the device anew.
    auto* device = devices.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (d->driver.getText(), "ALSA");
    // Guards front and back, which are undefined on an empty vector.
    ASSERT_FALSE (d->bufferSizes.empty());
    EXPECT_EQ (d->bufferSizes.front(), 32);
    EXPECT_EQ (d->bufferSizes.back(), 1024);

    // 512: applied at once, the control rebuilt after the click.
    const auto at512 = (int) (std::find (d->bufferSizes.begin(), d->bufferSizes.end(), 512) - d->bufferSizes.begin());
    ASSERT_LT (at512, (int) d->bufferSizes.size());
    auto* old = d->bufferSize.get();
    old->buttons[at512]->triggerClick();
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return d->bufferSize.get() != old; }, 30000));
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    // First what the device really runs at, then what the rebuilt control shows; the two could
    // differ if the dialog kept its own idea of the size.
    EXPECT_EQ (devices.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 512);
    EXPECT_EQ (d->bufferSize->getSelectedIndex(), at512);
    EXPECT_TRUE (d->bufferSize->buttons[at512]->getToggleState());
    ks::test::keepPicture (ks::test::snapshot (*d, 2.0f), "settings-alsa-200.png");
    devices.closeAudioDevice();
}
