// The amp's editor on the real processor, in a window of its own under the X server: layout, gestures,
// meters, the preset menu and its flows, the manual, and pictures at zoom 1.25 and 2 for a person to look at.

#include "app/NamedResource.h"
#include "plugins/amp/AmpProgram.h"
#include "platform/OpenExternally.h"
#include "plugins/amp/TovarinEditor.h"
#include "plugins/amp/TovarinProcessor.h"
#include "support/MessageLoop.h"
#include "ui/look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <sys/stat.h>

namespace
{
// What the box shows: the selected item's text, or the text for nothing selected.
juce::String shown (juce::ComboBox& box) { return box.getSelectedId() == 0 ? box.getTextWhenNothingSelected() : box.getText(); }

// Counts the starts of parameter gestures, whichever parameter they belong to. The first two
// overrides are empty because the interface requires them.
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    int begins = 0;
};

// A temporary HOME (the preset folder lies below it) and PATH with a recording xdg-open first.
class EditorTest : public ks::test::LookTest
{
protected:
    // The old values are stored before anything is changed, and the recording script is in place
    // before PATH points to it.
    void SetUp() override
    {
        LookTest::SetUp();
        // HOME goes to saved[0] and PATH to saved[1]; the PATH line below and TearDown rely on
        // this order. nullopt marks a variable that was not set, so that it can be unset again and
        // not left empty.
        for (const auto* v : { "HOME", "PATH" })
            saved.push_back (std::getenv (v) != nullptr ? std::optional<std::string> (std::getenv (v)) : std::nullopt);
        home = temp.get().getChildFile ("home");
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        const auto bin = temp.get().getChildFile ("bin");
        bin.createDirectory();
        opened = temp.get().getChildFile ("opened.txt");
        const auto script = bin.getChildFile ("xdg-open");
        // Appends one line per call: the number of arguments, a bar and the first argument. The
        // explicit "\n" matters, because the default line ending here is "\r\n" and a carriage
        // return after /bin/sh would name an interpreter that does not exist.
        script.replaceWithText ("#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + opened.getFullPathName() + "'\n", false, false, "\n");
        // Without the execute bit the search through PATH would pass over the script and go on to
        // the system's xdg-open.
        script.setExecutePermission (true);
        ::setenv ("PATH", (bin.getFullPathName() + ":" + juce::String (saved[1] ? saved[1]->c_str() : "/usr/bin:/bin")).toRawUTF8(), 1);
    }

    // The window is the editor itself, so it leaves the desktop before the editor is deleted. The
    // environment is put back after that, while the editor no longer exists.
    void TearDown() override
    {
        if (window != nullptr)
            window->removeFromDesktop();
        editor.reset();
        const char* names[] = { "HOME", "PATH" };
        for (size_t i = 0; i < 2; ++i)
            saved[i] ? (void) ::setenv (names[i], saved[i]->c_str(), 1) : (void) ::unsetenv (names[i]);
        LookTest::TearDown();
    }

    // Creates the editor and takes ownership of it; a second call replaces the first editor. It
    // does not touch window, so showWindow has to come after it.
    TovarinEditor& open()
    {
        editor.reset (dynamic_cast<TovarinEditor*> (processor.createEditor()));
        return *editor;
    }

    // On the display, off the screen, so that presses can be reported to its peer.
    bool showWindow()
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return false;
        window = editor.get();
        window->setTopLeftPosition (-5000, -5000);
        window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window->setVisible (true);
        ks::test::runMessageLoopFor (50);
        return window->getPeer() != nullptr;
    }

    // Reports an event to the native window's peer, so it takes the framework's full path, with
    // the hit test and the click counting. The point is in window coordinates and the time is the
    // caller's, since the times decide what counts as a double-click.
    void mouse (juce::Point<float> p, juce::ModifierKeys mods, juce::int64 time)
    {
        window->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods, juce::MouseInputSource::defaultPressure,
                                             juce::MouseInputSource::defaultOrientation, time);
    }

    // A move without buttons, a press and a release, one millisecond apart. The move first brings
    // the pointer over the component that is to get the press.
    void click (juce::Point<float> p, juce::ModifierKeys extra = {})
    {
        // Time stamps run ahead of the clock by one more second per click: the first is 1000 ms
        // ahead, the second 2000 ms, so two clicks in a row are at least a second apart.
        const auto t = juce::Time::currentTimeMillis() + 1000 * (++clicks); // never a double-click by accident
        mouse (p, extra, t);
        mouse (p, extra.withFlags (juce::ModifierKeys::leftButtonModifier), t + 1);
        mouse (p, extra, t + 2);
        ks::test::runMessageLoopFor (20);
    }

    // Presses at t and t + 40 ms with releases 5 ms after them, close enough together to count as
    // one double-click.
    void doubleClick (juce::Point<float> p)
    {
        const auto t = juce::Time::currentTimeMillis() + 1000 * (++clicks);
        for (int i = 0; i < 2; ++i)
        {
            mouse (p, juce::ModifierKeys::leftButtonModifier, t + 40 * i);
            mouse (p, {}, t + 40 * i + 5);
        }
        ks::test::runMessageLoopFor (20);
    }

    // A press delivered to the component itself at an exact (fractional) point.
    static void pressAt (juce::Component& c, juce::Point<float> p)
    {
        const auto now = juce::Time::getCurrentTime();
        juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, false);
        c.mouseDown (e);
    }

    // From a component's own coordinates to the window's, which mouse, click and doubleClick
    // expect.
    juce::Point<float> in (juce::Component& c, juce::Point<float> local) { return window->getLocalPoint (&c, local); }

    juce::File presetFolder() const { return TovarinProcessor::getAmpPresetFolder(); }

    // Saves through a second processor, so the one under test learns nothing of the file, as if
    // another program had put it there. An empty File is the sign of a failed save.
    void writePreset (const juce::String& name)
    {
        TovarinProcessor other;
        ASSERT_NE (other.savePresetFile (name), juce::File());
    }

    // Flattens the menu into one text per entry: "# " before a heading, "--" for a separator,
    // otherwise the id, " (off)" if disabled, and the text, as in "999 (off) (none yet)".
    juce::StringArray menuTexts()
    {
        juce::StringArray out;
        for (juce::PopupMenu::MenuItemIterator it (*editor->presetBox.getRootMenu()); it.next();)
        {
            const auto& item = it.getItem();
            out.add (item.isSectionHeader ? "# " + item.text
                     : item.isSeparator   ? juce::String ("--")
                                          : juce::String (item.itemID) + (item.isEnabled ? " " : " (off) ") + item.text);
        }
        return out;
    }

    // The synchronous notification runs the menu's handler before setSelectedId returns; the short
    // loop then lets posted work finish.
    void choose (int id)
    {
        editor->presetBox.setSelectedId (id, juce::sendNotificationSync);
        ks::test::runMessageLoopFor (10);
    }

    // Declared before the processor and the editor, so the folder is removed after both are gone.
    ks::test::TempFolder temp;
    juce::File home, opened;
    std::vector<std::optional<std::string>> saved;
    // Built together with the fixture, before SetUp changes HOME. The editor comes later, from
    // open(), when the temporary HOME is in place.
    TovarinProcessor processor;
    std::unique_ptr<TovarinEditor> editor;
    // The editor again, as a plain pointer that owns nothing; null until showWindow has run.
    juce::Component* window = nullptr;
    int clicks = 0;
};

// Bounds are relative to the parent, so a page's controls count from the page, which starts at y =
// 64 and fills the rest: 64 + 374 = 438.
TEST_F (EditorTest, AFreshEditorHasTheLayoutAndShowsBritishCrunchOnTheGuitarPage)
{
    auto& e = open();
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 760, 438));
    const struct { juce::Component* c; juce::Rectangle<int> bounds; } layout[] = {
        { &e.manualButton, { 710, 16, 32, 32 } },  { &e.nextButton, { 670, 16, 32, 32 } },
        { &e.presetBox, { 470, 16, 196, 32 } },    { &e.previousButton, { 434, 16, 32, 32 } },
        { &e.instrumentSwitch, { 252, 16, 170, 32 } }, { &e.guitarPage, { 0, 64, 760, 374 } },
        { &e.bassPage, { 0, 64, 760, 374 } },     { &e.presetDialog, { 0, 0, 760, 438 } },
        { &e.guitarPage.modelTiles, { 32, 66, 468, 58 } }, { &e.guitarPage.volumeKnob, { 357, 136, 130, 146 } },
        { &e.bassPage.grMeter, { 548, 66, 180, 70 } }, { &e.guitarPage.effectKnob, { 573, 146, 130, 146 } },
    };
    for (const auto& row : layout)
        EXPECT_EQ (row.c->getBounds(), row.bounds) << row.c->getName();
    // Tiles share 468 with gaps of 8. Four guitar tiles get (468 - 3 * 8) / 4 = 111 each and three
    // bass tiles (468 - 2 * 8) / 3 = 150.667, so the third bass tile starts at 2 * 158.667 =
    // 317.33.
    EXPECT_NEAR (e.guitarPage.modelTiles.getTileBounds (1).getWidth(), 111.0f, 1e-4);
    EXPECT_NEAR (e.bassPage.modelTiles.getTileBounds (2).getWidth(), 150.667f, 1e-3);
    EXPECT_NEAR (e.bassPage.modelTiles.getTileBounds (2).getX(), 2 * (150.667f + 8.0f), 1e-3);

    EXPECT_TRUE (e.guitarPage.isVisible());
    EXPECT_FALSE (e.bassPage.isVisible());
    EXPECT_EQ (e.instrumentSwitch.selectedIndex, 0);
    EXPECT_EQ (e.instrumentSwitch.accentColour, juce::Colour (0xffb8662c));
    // Program ids in the box are the index plus one, because a combo box keeps 0 for nothing
    // selected.
    EXPECT_EQ (e.presetBox.getSelectedId(), 1);
    EXPECT_EQ (e.presetBox.getText(), "British Crunch");
    // Both page objects own both views, but a page adds just the one it shows: the reverb view on
    // the guitar page, the gain reduction meter on the bass page. The other has no parent and is
    // not drawn.
    EXPECT_EQ (e.guitarPage.reverbView.getParentComponent(), &e.guitarPage);
    EXPECT_EQ (e.guitarPage.grMeter.getParentComponent(), nullptr);
    EXPECT_EQ (e.bassPage.reverbView.getParentComponent(), nullptr);
    EXPECT_EQ (e.guitarPage.gainKnob.slider.getName(), "Guitar Gain");
}

TEST_F (EditorTest, TilesCabinetSwitchAndKnobsChangeParametersInOneGestureOrNone)
{
    auto& e = open();
    if (! showWindow())
        GTEST_SKIP() << "no display";
    // Needs removing at the end, as the last line does, because the processor outlives this local
    // object and would otherwise keep a dangling listener.
    GestureCounter counter;
    processor.addListener (&counter);
    // Raw values are in the parameter's own units, so the model reads as 0 to 3 and not as a
    // fraction of 1.
    auto* model = processor.parameters.getRawParameterValue ("g_model");
    auto* cab = processor.parameters.getRawParameterValue ("g_cab");
    auto& tiles = e.guitarPage.modelTiles;

    // The rows run in order and build on each other. Tiles are 111 wide with gaps of 8: x = 114
    // falls between tile 0 and tile 1, tile 2 covers 238 to 349, and 467.5 is the last half pixel
    // of tile 3. The cabinet switch reacts at x = 75 and no longer at 76.
    const struct { const char* what; juce::Component* c; juce::Point<float> at; int gestures; float model; float cab; } cases[] = {
        { "the selected tile", &tiles, { 50.0f, 30.0f }, 0, 0.0f, 1.0f },
        { "the gap after tile 0", &tiles, { 114.0f, 30.0f }, 0, 0.0f, 1.0f },
        { "tile 2", &tiles, { 260.0f, 30.0f }, 1, 2.0f, 1.0f },
        { "tile 2 again", &tiles, { 300.0f, 10.0f }, 0, 2.0f, 1.0f },
        { "the last tile's right end", &tiles, { 467.5f, 57.5f }, 1, 3.0f, 1.0f },
        { "the cabinet text", &e.guitarPage.cabSwitch, { 76.0f, 13.0f }, 0, 3.0f, 1.0f },
        { "the cabinet toggle", &e.guitarPage.cabSwitch, { 10.0f, 13.0f }, 1, 3.0f, 0.0f },
        { "the CAB label", &e.guitarPage.cabSwitch, { 75.0f, 13.0f }, 1, 3.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        counter.begins = 0;
        pressAt (*c.c, c.at);
        // Pressing what is already selected must not open a gesture, since a host could record it
        // as a change or an undo step.
        EXPECT_EQ (counter.begins, c.gestures);
        EXPECT_EQ (model->load(), c.model);
        EXPECT_EQ (cab->load(), c.cab);
        EXPECT_EQ (tiles.selectedIndex, (int) c.model);
    }

    // The host moves the model: the tiles at once, the colours and cabinet text on the next tick.
    processor.parameters.getParameter ("g_model")->setValueNotifyingHost (processor.parameters.getParameter ("g_model")->convertTo0to1 (1.0f));
    EXPECT_EQ (tiles.selectedIndex, 1);
    // Still the old colour, which shows that the tick does the work. No message loop runs in
    // between, so the real timer cannot have fired.
    EXPECT_NE (e.guitarPage.cabSwitch.accentColour, getModelColour (0, 1));
    e.timerCallback();
    EXPECT_EQ (e.guitarPage.cabSwitch.accentColour, getModelColour (0, 1));
    EXPECT_EQ (e.guitarPage.cabSwitch.cabinetText, getCabinetText (0, 1));
    EXPECT_EQ (e.instrumentSwitch.accentColour, getModelColour (0, 1));

    // Double-click and Alt-click return the gain to its default.
    auto* gain = processor.parameters.getRawParameterValue ("g_gain");
    auto& slider = e.guitarPage.gainKnob.slider;
    // The lowest 20 pixels are cut off before the centre is taken, so the point sits in the middle
    // of the part above them.
    const auto knobCentre = in (slider, slider.getLocalBounds().toFloat().withTrimmedBottom (20.0f).getCentre());
    // Moved away from the default first; otherwise the return to 5.5 would prove nothing.
    slider.setValue (9.0, juce::sendNotificationSync);
    ASSERT_EQ (gain->load(), 9.0f);
    doubleClick (knobCentre);
    EXPECT_FLOAT_EQ (gain->load(), 5.5f);
    slider.setValue (2.0, juce::sendNotificationSync);
    {
        const auto local = slider.getLocalPoint (window, knobCentre);
        const auto now = juce::Time::getCurrentTime();
        // An event made by hand in the slider's own coordinates, with Alt and the left button
        // held. It goes to the slider directly, press and release, so no key state of the real
        // keyboard is involved.
        const juce::MouseEvent alt (juce::Desktop::getInstance().getMainMouseSource(), local,
                                    juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier),
                                    1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider, now, local, now, 1, false);
        slider.mouseDown (alt);
        slider.mouseUp (alt);
    }
    EXPECT_FLOAT_EQ (gain->load(), 5.5f);

    // The exact middle of the switch chooses BASS; the bass page shows at once with its own program.
    counter.begins = 0;
    // The switch is 170 wide, so x = 85 is the first point of the right half and 84, used further
    // down, still belongs to the left one.
    click (in (e.instrumentSwitch, { 85.0f, 16.0f }));
    EXPECT_EQ (counter.begins, 1);
    EXPECT_TRUE (e.bassPage.isVisible());
    EXPECT_FALSE (e.guitarPage.isVisible());
    EXPECT_EQ (e.instrumentSwitch.selectedIndex, 1);
    // Each instrument keeps its own program, so changing the page brings back the bass one and
    // does not carry the guitar's over.
    EXPECT_EQ (e.presetBox.getText(), "Vintage Bass");
    counter.begins = 0;
    click (in (e.instrumentSwitch, { 120.0f, 16.0f })); // the selected half
    EXPECT_EQ (counter.begins, 0);
    click (in (e.instrumentSwitch, { 84.0f, 16.0f }));
    EXPECT_TRUE (e.guitarPage.isVisible());
    processor.removeListener (&counter);
}

TEST_F (EditorTest, MetersKeepTheirBallistics)
{
    GrMeter meter;
    // Gain reduction comes in as negative dB and is kept as a positive amount: -20 becomes 20 and
    // is cut to the bar's 12.
    meter.setGainReduction (-20.0f, 1.0f / 30.0f);
    EXPECT_EQ (meter.gainReductionDb, 12.0f); // a rise shows at once, clamped to the bar
    meter.setGainReduction (3.0f, 0.0f);
    EXPECT_EQ (meter.gainReductionDb, 12.0f); // no time, no fall
    int ticks = 0;
    // Feeds a steady 6 dB at 30 ticks a second until a tick changes nothing. Starting last at -1
    // lets the loop begin, and the bound of 1000 ends it if the meter does not come to rest.
    for (float last = -1.0f; last != meter.gainReductionDb && ticks < 1000; ++ticks)
    {
        last = meter.gainReductionDb;
        meter.setGainReduction (-6.0f, 1.0f / 30.0f);
    }
    // The fall stops slightly above its target, between 6 and 6.075, and then holds the exact same
    // value, so a meter with steady input has no reason to repaint.
    EXPECT_GT (meter.gainReductionDb, 6.0f);
    EXPECT_LT (meter.gainReductionDb, 6.075f);
    const auto before = meter.gainReductionDb;
    meter.setGainReduction (-6.0f, 1.0f / 30.0f);
    EXPECT_EQ (meter.gainReductionDb, before);

    ReverbView room;
    room.setLevel (0.15f, 1.0f, 1.0f / 30.0f); // 0.125 and above is the full level; a rise takes 2/3
    EXPECT_NEAR (room.level, 2.0f / 3.0f, 1e-6);
    // With 0 as the second argument the level falls by 2/15 of itself in one tick of 1/30 s:
    // 0.6667 * 0.8667 = 0.5778. A rise, at 2/3 of the way, is much quicker.
    room.setLevel (0.15f, 0.0f, 1.0f / 30.0f);
    EXPECT_NEAR (room.level, 2.0f / 3.0f * (1.0f - 2.0f / 15.0f), 1e-6);

    // A larger amount gives more and stronger reflections. The alpha is not a straight line
    // between its ends: that would give 114 + 0.15 * 141 = 135 at 0.15, and the view gives 144.
    const struct { float amount; int reflections; int alpha; } rooms[] = { { 0.0f, 14, 114 }, { 0.15f, 17, 144 }, { 1.0f, 31, 255 } };
    for (const auto& r : rooms)
    {
        room.amount = r.amount;
        EXPECT_EQ (room.getNumReflections(), r.reflections) << r.amount;
        EXPECT_EQ ((int) room.getReflectionAlpha(), r.alpha) << r.amount;
    }
}

// Follows one menu through its states: empty folder, two presets, an action chosen, a preset
// deleted, a file appearing from elsewhere and a program chosen twice.
TEST_F (EditorTest, TheMenuListsProgramsPresetsAndActions)
{
    auto& e = open();
    // U+2026 as its three UTF-8 bytes, the same character that the menu text ends with.
    const auto ellipsis = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    juce::StringArray expected { "# Guitar" };
    for (int i = 0; i < ampProgramCount; ++i)
    {
        // A heading is due where the instrument differs from the entry before, so the program
        // table must keep the programs of one instrument together; a mixed order would repeat
        // headings.
        if (i > 0 && ampPrograms[i].instrument != ampPrograms[i - 1].instrument)
            expected.add ("# Bass");
        expected.add (juce::String (i + 1) + " " + ampPrograms[i].name);
    }
    // Id ranges keep the kinds apart: programs from 1, the disabled placeholder 999, user presets
    // from 1000 and actions from 3001. Delete is disabled while no user preset is current.
    expected.addArray ({ "# My Presets", "999 (off) (none yet)", "--", "3001 Save preset" + ellipsis, "3002 (off) Delete preset",
                         "3003 Show preset folder" });
    EXPECT_EQ (menuTexts(), expected);

    // Written in the opposite of the expected order, so the list cannot be right just by following
    // the order of writing.
    writePreset ("Lead 10");
    writePreset ("Lead 2");
    // The files came from another processor, so the menu has to be told to read the folder again.
    e.presetMenu.rebuild();
    choose (1001); // natural order: Lead 2, Lead 10
    EXPECT_EQ (processor.presetName[0], "Lead 10");
    EXPECT_EQ (e.presetBox.getSelectedId(), 1001);
    const auto texts = menuTexts();
    EXPECT_TRUE (texts.contains ("1000 Lead 2"));
    EXPECT_TRUE (texts.contains ("1001 Lead 10"));
    EXPECT_FALSE (texts.contains ("999 (off) (none yet)"));
    EXPECT_TRUE (texts.contains ("3002 Delete \"Lead 10\""));

    // Actions leave the box on the current sound.
    choose (PresetMenu::showFolderId);
    EXPECT_EQ (e.presetBox.getSelectedId(), 1001);
    EXPECT_TRUE (presetFolder().isDirectory());
    // The script runs as a process of its own and writes its line at some later moment, hence the
    // wait.
    EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return opened.loadFileAsString().contains (presetFolder().getFullPathName()); }, 30000));

    // Deleting the current preset keeps the sound and shows "(custom)".
    const auto gain = processor.parameters.getRawParameterValue ("g_gain")->load();
    // This only opens the question; the file goes when the dialog is confirmed.
    choose (PresetMenu::deleteId);
    EXPECT_EQ (e.presetBox.getSelectedId(), 1001);
    ASSERT_TRUE (e.presetDialog.isVisible());
    EXPECT_EQ (e.presetDialog.title, "DELETE PRESET");
    EXPECT_EQ (e.presetDialog.message, "Delete \"Lead 10\"?\nThe current sound stays as it is.");
    e.presetDialog.confirm();
    EXPECT_FALSE (presetFolder().getChildFile ("Lead 10.tvpreset").exists());
    // The box follows the processor on the tick, so one is needed before "(custom)" shows.
    e.timerCallback();
    EXPECT_EQ (shown (e.presetBox), "(custom)");
    EXPECT_EQ (e.presetBox.getSelectedId(), 0);
    EXPECT_EQ (processor.parameters.getRawParameterValue ("g_gain")->load(), gain);
    EXPECT_TRUE (menuTexts().contains ("3002 (off) Delete preset"));

    // A hand-made file shows within 60 ticks.
    writePreset ("By Hand");
    // The folder is read again on ticks whose count is a multiple of 60. This stops one short of
    // that, so the next call is the rescan, and no message loop runs that could add ticks of its
    // own.
    while ((e.tickCount + 1) % 60 != 0)
        e.timerCallback();
    EXPECT_FALSE (menuTexts().contains ("1000 By Hand"));
    e.timerCallback();
    EXPECT_TRUE (menuTexts().contains ("1000 By Hand"));

    // Re-choosing the selected program reapplies it.
    choose (3);
    // Moves the gain to its lowest value, so that a reapplied program is visible in the parameter.
    processor.parameters.getParameter ("g_gain")->setValueNotifyingHost (0.0f);
    // Keeps the box on program 3 without a notification and then calls the handler directly, as
    // the box does when the selected item is chosen again. Program id 3 is table row 2.
    e.presetBox.setSelectedId (3, juce::dontSendNotification);
    e.presetMenu.onChosen();
    EXPECT_EQ (processor.parameters.getRawParameterValue ("g_gain")->load(), ampPrograms[2].gain);
}

// A rebuild replaces the entries of a menu that somebody may be choosing from, so the tick that is
// due must leave an open menu as it is and a later one has to catch up.
TEST_F (EditorTest, TheFolderIsNotRescannedWhileTheMenuIsOpen)
{
    auto& e = open();
    if (! showWindow())
        GTEST_SKIP() << "no display";
    e.presetBox.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); // opens the menu as a user would
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return e.presetBox.isPopupActive(); }, 30000));
    ASSERT_TRUE (e.presetBox.isPopupActive());
    ks::test::runMessageLoopFor (100);

    // The open menu, for a person to look at.
    const auto folder = juce::File (KS_BINARY_DIR).getChildFile ("amp-editor-pictures");
    folder.createDirectory();
    // Every showing desktop component other than the editor's window is pictured, which takes in
    // the open menu because it has a desktop window of its own.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); c != window && c->isShowing())
            for (const auto zoom : { 1.25f, 2.0f })
            {
                const auto file = folder.getChildFile ("open-menu-" + juce::String (zoom, 2) + ".png");
                // A FileOutputStream adds to the end of an existing file, so the picture of an
                // earlier run has to go first.
                file.deleteFile();
                juce::FileOutputStream out (file);
                juce::PNGImageFormat().writeImageToStream (c->createComponentSnapshot (c->getLocalBounds(), true, zoom), out);
            }

    // Another program's window on the shared display may take the focus and close the menu: open it again.
    for (int attempt = 0; attempt < 10 && ! e.presetBox.isPopupActive(); ++attempt)
    {
        e.presetBox.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        ks::test::runMessageLoopUntil ([&] { return e.presetBox.isPopupActive(); }, 30000);
    }
    ASSERT_TRUE (e.presetBox.isPopupActive());
    // From here on no message loop runs, so the menu stays open through the rescan tick.
    while ((e.tickCount + 1) % 60 != 0)
        e.timerCallback();
    // Written just before the tick that would have read the folder, so its absence from the menu
    // comes from the open popup and not from the timing.
    writePreset ("While Open");
    e.timerCallback();
    EXPECT_FALSE (menuTexts().contains ("1000 While Open"));
    juce::PopupMenu::dismissAllActiveMenus();
    // The popup's end is handled through the message loop, so the box still counts it as open
    // right after the dismissal.
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return ! e.presetBox.isPopupActive(); }, 30000));
    // Sixty ticks in a row include one multiple of 60 wherever the count stands.
    for (int i = 0; i < 60; ++i)
        e.timerCallback();
    EXPECT_TRUE (menuTexts().contains ("1000 While Open"));
}

// Previous and Next walk one ring: all programs, then the user presets, then the first program
// again. A step may cross to the other instrument and then changes the page too.
TEST_F (EditorTest, PreviousAndNextWrapOverProgramsAndPresets)
{
    auto& e = open();
    e.presetMenu.step (-1); // British Crunch, no user presets: Growl Bass, on the bass page
    // programIndex and presetName have one entry per instrument, 0 for the guitar and 1 for the
    // bass.
    EXPECT_EQ (processor.programIndex[1], ampProgramCount - 1);
    EXPECT_TRUE (e.bassPage.isVisible());
    EXPECT_EQ (e.presetBox.getSelectedId(), ampProgramCount);
    e.presetMenu.step (1);
    EXPECT_EQ (processor.programIndex[0], 0);
    EXPECT_TRUE (e.guitarPage.isVisible());

    writePreset ("A");
    writePreset ("B");
    // No rebuild and no tick comes before this, so step has to find the two new files by itself.
    e.presetMenu.step (-1);
    EXPECT_EQ (processor.presetName[0], "B");
    EXPECT_EQ (e.presetBox.getText(), "B");
    e.presetMenu.step (1);
    EXPECT_EQ (processor.programIndex[0], 0);

    // A custom sound: Next is the first entry, Previous the last.
    processor.setParameterValue ("g_gain", 1.0f);
    // Index -1 with an empty name means a custom sound, which has no place in the ring. The state
    // is set again for each row, because the step before it has loaded something. After a program
    // is loaded, presetName holds the program's name.
    const struct { int delta; int program; const char* preset; } custom[] = { { 1, 0, "" }, { -1, -1, "B" } };
    for (const auto& c : custom)
    {
        processor.programIndex[0] = -1;
        processor.presetName[0] = {};
        e.presetMenu.step (c.delta);
        EXPECT_EQ (processor.programIndex[0], c.program) << c.delta;
        EXPECT_EQ (processor.presetName[0], c.program >= 0 ? juce::String (ampPrograms[c.program].name) : juce::String (c.preset));
    }
    // A broken file says so.
    presetFolder().getChildFile ("A.tvpreset").replaceWithText ("<nope");
    processor.setCurrentProgram (0);
    e.presetMenu.step (-1); // B
    e.presetMenu.step (-1); // the broken A
    EXPECT_TRUE (e.presetDialog.isVisible());
    EXPECT_EQ (e.presetDialog.message, "This preset could not be loaded.");
}

// User preset ids grow from 1000 towards the actions at 3001. Without a cap on the listed presets
// a full folder would give a preset the id of Save or Delete.
TEST_F (EditorTest, MoreUserPresetsThanTheMenuHoldsNeverReachTheActionIds)
{
    auto& e = open();
    presetFolder().createDirectory();
    // One real preset is saved and then copied as a file, which gives valid contents without a
    // save for every name. The function's own processor leaves the one under test unchanged.
    const auto one = [&] { TovarinProcessor o; return o.savePresetFile ("x"); }();
    ASSERT_TRUE (one.existsAsFile());
    // Five more than the cap, and "x" besides. The zero-padded numbers keep the copies in order,
    // and "x" sorts after every "p", so it is the last preset and lies outside the menu.
    for (int k = 0; k < PresetMenu::maxListedPresets + 5; ++k)
        one.copyFileTo (presetFolder().getChildFile ("p" + juce::String (k).paddedLeft ('0', 5) + ".tvpreset"));
    e.presetMenu.rebuild();
    int highest = 0, presets = 0;
    for (juce::PopupMenu::MenuItemIterator it (*e.presetBox.getRootMenu()); it.next();)
        if (const auto id = it.getItem().itemID; id >= 1000 && id < 3001)
            highest = juce::jmax (highest, id), ++presets;
    EXPECT_EQ (presets, PresetMenu::maxListedPresets);
    EXPECT_LT (highest, PresetMenu::saveId);

    // The last preset lies beyond the menu: the box shows its name; next still reaches it.
    e.presetMenu.step (-1); // last program → ... the list wraps: previous from British Crunch is the last preset
    // The step uses the full list, not the menu. Since "x" has no entry there, the box holds id 0
    // and shows the name through its text for nothing selected.
    EXPECT_EQ (processor.presetName[0], "x");
    EXPECT_EQ (e.presetBox.getSelectedId(), 0);
    EXPECT_EQ (shown (e.presetBox), "x");

    // Choosing "Save preset…" still saves, never loads one of the presets beyond the menu.
    choose (PresetMenu::saveId);
    EXPECT_TRUE (e.presetDialog.isVisible());
    EXPECT_TRUE (e.presetDialog.saveMode);
    // The current preset is unchanged, so the id was taken as the action and not as a position in
    // the list.
    EXPECT_EQ (processor.presetName[0], "x");
    e.presetDialog.dismiss();
}

TEST_F (EditorTest, SavingAndHostileNamesStayInsideTheFolder)
{
    auto& e = open();
    choose (PresetMenu::saveId);
    ASSERT_TRUE (e.presetDialog.isVisible());
    EXPECT_TRUE (e.presetDialog.saveMode);
    // No message loop runs before confirm, so the name saved is the text now in the field and not
    // one remembered from a change report.
    e.presetDialog.nameEditor.setText ("Mine");
    e.presetDialog.confirm();
    EXPECT_TRUE (presetFolder().getChildFile ("Mine.tvpreset").existsAsFile());
    EXPECT_EQ (e.presetBox.getText(), "Mine");

    // A folder in the file's place: saving fails with the folder named.
    presetFolder().getChildFile ("Busy.tvpreset").createDirectory();
    e.presetMenu.saveNamed ("Busy");
    EXPECT_EQ (e.presetDialog.title, "SAVE PRESET");
    EXPECT_EQ (e.presetDialog.message, "The preset could not be saved to\n" + presetFolder().getFullPathName());
    e.presetDialog.dismiss();

    // A host state naming "../x" deletes nothing outside the folder.
    const auto victim = presetFolder().getParentDirectory().getChildFile ("x.tvpreset");
    ASSERT_TRUE (victim.replaceWithText ("keep"));
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // The state may be plain XML text or the framework's binary wrapping of it, so the text is
    // tried first and the wrapped form second.
    auto xml = juce::parseXML (state.toString());
    if (xml == nullptr)
        xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("presetName0", "../x");
    // Program -1 leaves the name as the only description of the sound, so the state claims a user
    // preset called "../x".
    xml->setAttribute ("programIndex0", -1);
    juce::MemoryBlock hostile;
    juce::AudioProcessor::copyXmlToBinary (*xml, hostile);
    processor.setStateInformation (hostile.getData(), (int) hostile.getSize());
    e.timerCallback();
    // Two outcomes are accepted: the processor drops the name, or it keeps it and the deletion is
    // then tried in full. In both the file outside must still hold its text.
    if (processor.hasUserPresetName())
    {
        choose (PresetMenu::deleteId);
        if (e.presetDialog.isVisible())
            e.presetDialog.confirm();
    }
    EXPECT_EQ (victim.loadFileAsString(), "keep");
}

TEST_F (EditorTest, TheManualIsWrittenOnceIntoAPrivateFolderAndOpened)
{
    auto& e = open();
    int size = 0;
    // The call also sets size to the number of bytes, which the exported copy is compared with
    // below.
    ASSERT_NE (ks::getNamedResource ("TovarinManual_pdf", size), nullptr);
    const auto copy = TovarinEditor::getManualCopy();
    ASSERT_NE (copy, juce::File());
    EXPECT_EQ (copy.getFileName(), "Tovarin-v0.2.1-Manual.pdf");
    // Removes a copy left by an earlier run, so the first export has to write the file. Its folder
    // already exists at this point, as the next check needs.
    copy.deleteFile();
    struct stat st {};
    ASSERT_EQ (::stat (copy.getParentDirectory().getFullPathName().toRawUTF8(), &st), 0);
    // The mask drops the file type bits and keeps the permissions; 0700 gives access to the owner
    // and nobody else.
    EXPECT_EQ (st.st_mode & 0777, 0700u);

    e.exportManual();
    ASSERT_EQ (copy.getSize(), (juce::int64) size);
    const auto written = copy.getLastModificationTime();
    // Lets the clock move on, so that a second write would leave a different modification time.
    juce::Thread::sleep (20);
    e.exportManual();
    EXPECT_EQ (copy.getLastModificationTime(), written);
    // Trimming removes the last line end, so a "\n" remains inside only once both calls have
    // written their lines.
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return opened.loadFileAsString().trim().contains ("\n"); }, 30000));
    const auto lines = juce::StringArray::fromLines (opened.loadFileAsString().trim());
    // One argument, the path of the copy. It would read differently if the path had been split or
    // an option put before it.
    const juce::String line = "1|" + copy.getFullPathName();
    EXPECT_EQ (lines, juce::StringArray (line, line));
    EXPECT_FALSE (e.presetDialog.isVisible());
}

// Follows the fallback from start to end: the copy cannot be written, a file dialog opens, a name
// and Save are given, and the manual is written there and opened.
TEST_F (EditorTest, WithAFolderInTheCopysPlaceTheSaveDialogTakesTheManual)
{
    auto& e = open();
    if (! showWindow())
        GTEST_SKIP() << "no display";
    const auto copy = TovarinEditor::getManualCopy();
    // Clears a file or folder of an earlier run; the new directory then takes the name that the
    // manual's file would need.
    copy.deleteRecursively();
    ASSERT_TRUE (copy.createDirectory());
    e.exportManual();
    ASSERT_NE (e.fileChooser, nullptr);
    juce::Component* dialog = nullptr;
    // The dialog is recognised as a showing desktop component other than the editor. Whether it
    // was found is checked two statements later, after the cleanup.
    ks::test::runMessageLoopUntil ([&] {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); c != window && c->isShowing())
                dialog = c;
        return dialog != nullptr;
    }, 5000);
    // Done before the checks, since a failing ASSERT leaves the test at once and the folder would
    // stay in the way of later exports.
    copy.deleteRecursively();
    ASSERT_NE (dialog, nullptr) << "no save dialog";
    juce::FileBrowserComponent* browser = nullptr;
    // A std::function, because a lambda has no name by which it could call itself for the
    // children.
    std::function<void (juce::Component&)> find = [&] (juce::Component& c) {
        if (auto* b = dynamic_cast<juce::FileBrowserComponent*> (&c))
            browser = b;
        for (auto* child : c.getChildren())
            find (*child);
    };
    find (*dialog);
    // A dialog of the desktop system would contain no FileBrowserComponent, and the rest of the
    // test could not operate it.
    ASSERT_NE (browser, nullptr) << "not the framework's own dialog";
    const auto target = temp.get().getChildFile ("saved.pdf");
    browser->setFileName (target.getFullPathName());
    juce::TextButton* save = nullptr;
    std::function<void (juce::Component&)> findSave = [&] (juce::Component& c) {
        if (auto* b = dynamic_cast<juce::TextButton*> (&c); b != nullptr && b->getButtonText().equalsIgnoreCase ("save"))
            save = b;
        for (auto* child : c.getChildren())
            findSave (*child);
    };
    findSave (*dialog);
    ASSERT_NE (save, nullptr);
    save->triggerClick();
    // The path shows up here once the file is handed to xdg-open, so this waits for the saving too
    // before the bytes are read back.
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&]() -> bool { return opened.loadFileAsString().contains (target.getFullPathName()); }, 30000));
    int size = 0;
    const auto* data = ks::getNamedResource ("TovarinManual_pdf", size);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    EXPECT_EQ (bytes, juce::MemoryBlock (data, (size_t) size));
}

// Pictures are drawn from the component without a window. Where a colour at a known point says
// enough it is checked, and the rest is left to the eye.
TEST_F (EditorTest, PicturesAtZoomOneAndAQuarterAndTwo)
{
    auto& e = open();
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    const auto folder = juce::File (KS_BINARY_DIR).getChildFile ("amp-editor-pictures");
    folder.createDirectory();
    std::cout << "Amp editor pictures in " << folder.getFullPathName() << std::endl;

    // Writes the picture as "name-zoom.png", for example "fresh-1.25.png", and returns it so that
    // the probes read the same pixels.
    const auto shoot = [&] (const juce::String& name, float zoom) {
        auto image = e.createComponentSnapshot (e.getLocalBounds(), true, zoom);
        const auto file = folder.getChildFile (name + "-" + juce::String (zoom, 2) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return image;
    };
    // Takes points in unscaled editor coordinates: (280, 22) at zoom 1.25 is read at (350, 28)
    // after rounding.
    const auto probe = [] (const juce::Image& image, float zoom, juce::Point<float> p, juce::uint32 argb, int tolerance = 6) {
        return ks::test::pixelNear (image, juce::roundToInt (p.x * zoom), juce::roundToInt (p.y * zoom), argb, tolerance);
    };
    for (const auto zoom : { 1.25f, 2.0f })
    {
        SCOPED_TRACE (zoom);
        // The round before ended on the bass page, so the guitar and its first program are set
        // again; the tick then brings the editor in line with the processor.
        processor.setInstrument (false);
        processor.setCurrentProgram (0);
        e.timerCallback();
        auto fresh = shoot ("fresh", zoom);
        EXPECT_TRUE (probe (fresh, zoom, { 280.0f, 22.0f }, 0xffb8662c)); // the switch's left half
        EXPECT_TRUE (probe (fresh, zoom, { 5.0f, 5.0f }, 0xff26231f));
        // The y is the page's top, the tiles' top and 50 of the tile's 58; x = 40 lies 8 inside
        // the first tile, which starts at 32.
        EXPECT_TRUE (probe (fresh, zoom, { 40.0f, 64.0f + 66.0f + 50.0f }, getModelColour (0, 0).getARGB())); // the selected tile

        const struct { float amount; const char* name; } rooms[] = { { 0.0f, "room-0" }, { 0.15f, "room-0.15" }, { 1.0f, "room-1" } };
        for (const auto& r : rooms)
        {
            // The reverb parameter runs to 10 while the room's amount runs to 1, so 0.15 is set as
            // 1.5.
            processor.setParameterValue ("g_reverb", r.amount * 10.0f);
            e.timerCallback();
            const auto image = shoot (r.name, zoom);
            // The room's area on the page, with 64 + 66 = 130 as its top. The wide tolerance of 70
            // lets the bars match although they are blended with what lies behind them.
            const auto bars = ks::test::countPixelsNear (image, (juce::Rectangle<float> (548, 130, 180, 70) * zoom).toNearestInt(), 0xff2f6e6a, 70);
            EXPECT_GT (bars, 0);
        }

        processor.setParameterValue ("g_cab", 0.0f);
        e.timerCallback();
        auto cabOff = shoot ("cab-off", zoom);
        EXPECT_TRUE (probe (cabOff, zoom, { 47.0f, 64.0f + 316.0f + 13.0f }, 0xffb9ae98, 10));
        // Turned on again so that the next zoom starts with the cabinet as the first one did.
        processor.setParameterValue ("g_cab", 1.0f);

        processor.setInstrument (true);
        // Set directly, because no audio runs here that could produce a gain reduction.
        processor.compressorReduction = -6.0f;
        e.timerCallback();
        auto bass = shoot ("bass-meter-6db", zoom);
        // The bar from the right end to its middle: 6 dB of 12.
        EXPECT_TRUE (probe (bass, zoom, { 548.0f + 130.0f, 64.0f + 66.0f + 36.0f }, 0xff8a7f3c));
        // The meter spans x = 548 to 728 and fills from the right, so 6 of 12 dB reach back to
        // 638. The probe above at 678 is lit and this one at 608 is not.
        EXPECT_TRUE (probe (bass, zoom, { 548.0f + 60.0f, 64.0f + 66.0f + 36.0f }, 0xffb9ae98));
        EXPECT_TRUE (probe (bass, zoom, { 400.0f, 22.0f }, getModelColour (1, 0).getARGB())); // the right half
        processor.compressorReduction = 0.0f;

        e.presetMenu.showSaveDialog();
        auto save = shoot ("save-dialog", zoom);
        // A corner outside the card, where the dialog lays black with alpha 0x8c, 140 of 255 or
        // about 55 %, over the editor: red 0x2b, that is 43, drops to about 19.
        EXPECT_TRUE (probe (save, zoom, { 3.0f, 430.0f }, juce::Colour (0xff2b2824).overlaidWith (juce::Colour (0x8c000000)).getARGB(), 10));
        // Hidden again, or it would cover the pictures of the next zoom.
        e.presetDialog.dismiss();
    }
}
} // namespace
