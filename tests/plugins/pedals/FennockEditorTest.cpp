// The pedal board's editor on the real processor: its layout and pictures at zoom 1.25 and 2, the switches
// and knobs with the gestures they give the host, the header drag that reorders the chain, and the presets.

#include "plugins/pedals/FennockEditor.h"
#include "plugins/pedals/PedalInfo.h"
#include "PedalTestSupport.h"
#include "support/MessageLoop.h"
#include "ui/look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace
{
using fk::FennockEditor;
using fk::PedalView;
using ks::test::pixelNear;

// Counts the change gestures and value changes the host would see.
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
    int begins = 0, ends = 0, changes = 0;
};

class FennockEditorTest : public ks::test::LookTest
{
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        // The preset folder lies below the configuration folder: a private one for each test.
        previousConfig = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
        ::setenv ("XDG_CONFIG_HOME", config.get().getFullPathName().toRawUTF8(), 1);
        editor = std::make_unique<FennockEditor> (processor);
    }

    void TearDown() override
    {
        editor.reset();
        if (previousConfig.isEmpty())
            ::unsetenv ("XDG_CONFIG_HOME");
        else
            ::setenv ("XDG_CONFIG_HOME", previousConfig.toRawUTF8(), 1);
        LookTest::TearDown();
    }

    PedalView& view (int pedal) { return *editor->pedalViews[pedal]; }
    float value (const char* id) { return processor.parameters.getParameter (id)->convertFrom0to1 (processor.parameters.getParameter (id)->getValue()); }

    // A mouse event on a view at a point on the screen, with the press at another point on the screen, as
    // the framework delivers them while the view moves under the mouse.
    juce::MouseEvent eventAt (juce::Component& c, juce::Point<int> screen, juce::Point<int> downScreen, juce::ModifierKeys mods = {})
    {
        return ks::test::mouseEvent (c, c.getLocalPoint (nullptr, screen).toFloat(), c.getLocalPoint (nullptr, downScreen).toFloat(), mods);
    }

    // Presses a view's header at a local point, moves by the given steps on the screen, optionally releases.
    void dragHeader (PedalView& v, juce::Point<int> local, std::initializer_list<int> steps, bool release = true)
    {
        const auto down = v.localPointToGlobal (local);
        v.mouseDown (eventAt (v, down, down));
        for (auto dx : steps)
            v.mouseDrag (eventAt (v, down + juce::Point<int> (dx, 0), down));
        if (release)
            v.mouseUp (eventAt (v, down + juce::Point<int> (steps.size() > 0 ? *(steps.end() - 1) : 0, 0), down));
    }

    void finishAnimations() { editor->animator.cancelAllAnimations (true); }

    std::array<int, 4> shownOrder()
    {
        std::array<int, 4> o {};
        for (int s = 0; s < 4; ++s)
            for (int p = 0; p < 4; ++p)
                if (view (p).getX() == FennockEditor::slotX (s))
                    o[(size_t) s] = p;
        return o;
    }

    ks::test::TempFolder config;
    juce::String previousConfig;
    FennockProcessor processor;
    std::unique_ptr<FennockEditor> editor;
};

juce::File pictureFolder()
{
    const auto folder = juce::File (KS_BINARY_DIR).getChildFile ("pedal-editor-pictures");
    folder.createDirectory();
    return folder;
}

void writePicture (const juce::Image& image, const juce::String& name)
{
    const auto file = pictureFolder().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

using Order = std::array<int, 4>;

TEST_F (FennockEditorTest, TheFourPedalsStandInTheBoardsOrderWithTheirControls)
{
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 526);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ (view (p).getBounds(), juce::Rectangle<int> (16 + 195 * p, 80, 183, 430)) << p;
    EXPECT_EQ (editor->previousButton.getBounds(), juce::Rectangle<int> (490, 16, 32, 32));
    EXPECT_EQ (editor->presetBox.getBounds(), juce::Rectangle<int> (526, 16, 220, 32));
    EXPECT_EQ (editor->nextButton.getBounds(), juce::Rectangle<int> (750, 16, 32, 32));

    // Knobs at x 15, 58 and 100 of a 183-wide view, the footswitch at x 51.
    struct Case { int pedal; const char* id; juce::Rectangle<int> bounds; };
    const Case cases[] = {
        { 0, "comp_sustain", { 15, 48, 68, 106 } },  { 0, "comp_level", { 100, 48, 68, 106 } },
        { 1, "drive_drive", { 15, 48, 68, 106 } },   { 1, "drive_level", { 100, 48, 68, 106 } },
        { 1, "drive_tone", { 58, 158, 68, 106 } },   { 2, "chorus_rate", { 15, 48, 68, 106 } },
        { 2, "chorus_depth", { 100, 48, 68, 106 } }, { 3, "delay_time", { 15, 48, 68, 106 } },
        { 3, "delay_note", { 15, 48, 68, 106 } },    { 3, "delay_repeats", { 100, 48, 68, 106 } },
        { 3, "delay_mix", { 58, 158, 68, 106 } },
    };
    for (const auto& c : cases)
    {
        auto* knob = view (c.pedal).findKnob (c.id);
        ASSERT_NE (knob, nullptr) << c.id;
        EXPECT_EQ (knob->getBounds(), c.bounds) << c.id;
        EXPECT_NE (knob->attachment, nullptr) << c.id;
    }
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ (view (p).footswitch.getBounds(), juce::Rectangle<int> (51, 324, 80, 100)) << p;
    EXPECT_EQ (view (1).modeSwitch->getBounds(), juce::Rectangle<int> (10, 274, 163, 38));
    EXPECT_EQ (view (3).syncSwitch->getBounds(), juce::Rectangle<int> (8, 274, 167, 38));
    EXPECT_EQ (view (3).footswitch.getTooltip(), "Switch DELAY on or off");

    // A saved order is shown as it is.
    processor.setPedalOrder ({ 3, 1, 0, 2 });
    FennockEditor second (processor);
    EXPECT_EQ (second.pedalViews[3]->getX(), 16);
    EXPECT_EQ (second.pedalViews[1]->getX(), 211);
    EXPECT_EQ (second.pedalViews[0]->getX(), 406);
    EXPECT_EQ (second.pedalViews[2]->getX(), 601);
}

TEST_F (FennockEditorTest, SwitchesSetTheirParameterInOneGestureAndTheVeilFollowsAtTheNextTick)
{
    GestureCounter counter;
    processor.addListener (&counter);
    auto& drive = view (1);
    ASSERT_FALSE (processor.isPedalOn (1));
    EXPECT_FALSE (drive.shownOn);

    // The footswitch: one gesture, the pressed cap until the release, the veil at the next tick.
    auto& fs = drive.footswitch;
    fs.mouseDown (ks::test::mouseEvent (fs, { 40, 54 }, { 40, 54 }));
    EXPECT_TRUE (processor.isPedalOn (1));
    EXPECT_TRUE (fs.on);
    EXPECT_TRUE (fs.pressed);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    fs.mouseUp (ks::test::mouseEvent (fs, { 40, 54 }, { 40, 54 }));
    EXPECT_FALSE (fs.pressed);
    EXPECT_FALSE (drive.shownOn);
    editor->timerCallback();
    EXPECT_TRUE (drive.shownOn);

    // Switched from outside, as the main screen does: the view follows at the next tick.
    processor.setPedalOn (0, false);
    editor->timerCallback();
    EXPECT_FALSE (view (0).shownOn);
    EXPECT_FALSE (view (0).footswitch.on);

    // The dimmed knobs still work.
    auto* sustain = view (0).findKnob ("comp_sustain");
    sustain->slider.setValue (7.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (value ("comp_sustain"), 7.0f);

    // The mode switch: a press 5 px above a segment takes it, 7 px above does not, nor the selected one.
    auto& mode = *drive.modeSwitch;
    const auto h = (float) mode.getHeight();
    struct Case { float x, y; int expected; };
    const Case cases[] = {
        { 150.0f, h / 2.0f - 11.0f - 7.0f, 1 }, // too high: stays
        { 150.0f, h / 2.0f - 11.0f - 5.0f, 2 },
        { 10.0f, h / 2.0f + 11.0f + 5.0f, 0 },
        { 60.0f, h / 2.0f + 11.0f + 7.0f, 0 },  // too low: stays
        { 60.0f, h / 2.0f, 1 },
    };
    ASSERT_EQ (mode.selected, 1);
    for (const auto& c : cases)
    {
        const auto before = counter.begins;
        const auto was = mode.selected;
        mode.mouseDown (ks::test::mouseEvent (mode, { c.x, c.y }, { c.x, c.y }));
        EXPECT_EQ (mode.selected, c.expected) << c.x << ", " << c.y;
        EXPECT_EQ (juce::roundToInt (value ("drive_mode")), c.expected);
        EXPECT_EQ (counter.begins - before, was != c.expected ? 1 : 0);
    }
    // Pressing the selected segment changes nothing.
    const auto before = counter.begins;
    mode.mouseDown (ks::test::mouseEvent (mode, { 60.0f, h / 2.0f }, { 60.0f, h / 2.0f }));
    EXPECT_EQ (counter.begins, before);

    // The sync switch: its top line toggles, the readout line does not; the TIME knob follows.
    auto& delay = view (3);
    auto& sync = *delay.syncSwitch;
    ASSERT_TRUE (sync.on);
    EXPECT_TRUE (delay.findKnob ("delay_note")->isVisible());
    EXPECT_FALSE (delay.findKnob ("delay_time")->isVisible());
    sync.mouseDown (ks::test::mouseEvent (sync, { 20.0f, 25.0f }, { 20.0f, 25.0f }));
    EXPECT_TRUE (sync.on);
    sync.mouseDown (ks::test::mouseEvent (sync, { 160.0f, 19.0f }, { 160.0f, 19.0f }));
    EXPECT_FALSE (sync.on);
    EXPECT_FLOAT_EQ (value ("delay_sync"), 0.0f);
    editor->timerCallback();
    EXPECT_FALSE (delay.findKnob ("delay_note")->isVisible());
    EXPECT_TRUE (delay.findKnob ("delay_time")->isVisible());
    EXPECT_EQ (sync.readout, "free time");
    processor.removeListener (&counter);
}

TEST_F (FennockEditorTest, TheReadoutShowsWholeNumbersOfTheDelayAndTheHostTempo)
{
    struct Case { bool sync; float ms, bpm; const char* text; };
    const Case cases[] = {
        // The delay is read at the tempo the readout names: a quarter at 100.2 BPM (598.8 ms) reads 600 at 100.
        { true, 500.0f, 120.0f, "500 ms at 120 BPM" }, { true, 380.5f, 119.6f, "379 ms at 120 BPM" },
        { true, 381.5f, 90.5f, "384 ms at 90 BPM" },   { true, 250.0f, 0.0f, "250 ms" },
        { true, 598.8f, 100.2f, "600 ms at 100 BPM" }, { true, 600.0f, 100.0f, "600 ms at 100 BPM" },
        { true, 500.0f, 10.0f, "500 ms at 10 BPM" },
        { true, 250.0f, -3.0f, "250 ms" },             { false, 500.0f, 120.0f, "free time" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (fk::makeDelayReadout (c.sync, c.ms, c.bpm), juce::String (c.text)) << c.text;

    // Through the real processor: blocks with a play head at 119.6 BPM.
    ks::test::FixedTempoPlayHead head;
    head.bpm = 119.6;
    processor.setPlayHead (&head);
    processor.prepareToPlay (48000.0, 128);
    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
    editor->timerCallback();
    EXPECT_TRUE (view (3).syncSwitch->readout.endsWith (" ms at 120 BPM")) << view (3).syncSwitch->readout;
    EXPECT_EQ (view (3).syncSwitch->readout, fk::makeDelayReadout (true, processor.getDelayTimeMs(), 119.6f));
    processor.setPlayHead (nullptr);
}

TEST_F (FennockEditorTest, KnobsReturnToTheirDefaultOnDoubleClickOrAltClick)
{
    processor.setParameterValue ("delay_sync", 0.0f);
    editor->timerCallback();
    struct Case { int pedal; const char* id; float moved, expected; bool alt; };
    const Case cases[] = {
        { 3, "delay_time", 900.0f, 380.0f, false },
        { 3, "delay_time", 700.0f, 380.0f, true },
        { 0, "comp_sustain", 9.0f, 5.0f, false },
        { 0, "comp_sustain", 2.0f, 5.0f, true },
    };
    for (const auto& c : cases)
    {
        processor.setParameterValue (c.id, c.moved);
        auto& slider = view (c.pedal).findKnob (c.id)->slider;
        ASSERT_FLOAT_EQ (value (c.id), c.moved);
        const auto centre = slider.getLocalBounds().getCentre().toFloat();
        if (c.alt)
        {
            slider.mouseDown (ks::test::mouseEvent (slider, centre, centre, juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier));
            slider.mouseUp (ks::test::mouseEvent (slider, centre, centre, juce::ModifierKeys::altModifier));
        }
        else
        {
            slider.mouseDoubleClick (ks::test::mouseEvent (slider, centre, centre, {}, 2));
        }
        EXPECT_FLOAT_EQ (value (c.id), c.expected) << c.id << (c.alt ? " alt" : " double");
    }

    // A knob on a parameter the board does not have turns and changes nothing.
    const auto before = processor.parameters.copyState().createXml()->toString();
    fk::SmallKnob stray (processor.parameters, "no_such_parameter", "STRAY", juce::Colours::red);
    EXPECT_EQ (stray.attachment, nullptr);
    stray.slider.setValue (stray.slider.getMaximum(), juce::sendNotificationSync);
    EXPECT_FALSE (stray.slider.isDoubleClickReturnEnabled());
    EXPECT_EQ (processor.parameters.copyState().createXml()->toString(), before);
}

TEST_F (FennockEditorTest, TheHeaderDragStartsAtFourPixelsOnTheScreen)
{
    auto& comp = view (0);
    std::vector<int> drags;
    int starts = 0, ends = 0;
    comp.onDragStart = [&] { ++starts; };
    comp.onDrag = [&] (int dx) { drags.push_back (dx); };
    comp.onDragEnd = [&] { ++ends; };

    struct Case { int y; std::vector<int> steps; int starts; std::vector<int> drags; };
    const Case cases[] = {
        { 18, { 1, 3, -3 }, 0, {} },
        { 18, { 2, 4, 9 }, 1, { 4, 9 } },
        { 18, { -4 }, 1, { -4 } },
        { 35, { 30 }, 1, { 30 } },
        { 36, { 4, 50, 200 }, 0, {} },
        { 200, { 100 }, 0, {} },
    };
    for (const auto& c : cases)
    {
        starts = ends = 0;
        drags.clear();
        const auto down = comp.localPointToGlobal (juce::Point<int> (60, c.y));
        comp.mouseDown (eventAt (comp, down, down));
        for (auto dx : c.steps)
            comp.mouseDrag (eventAt (comp, down + juce::Point<int> (dx, 0), down));
        comp.mouseUp (eventAt (comp, down, down));
        EXPECT_EQ (starts, c.starts) << c.y;
        EXPECT_EQ (ends, c.starts) << c.y;
        EXPECT_EQ (drags, c.drags) << c.y;
    }

    // The view moves under the mouse: the distance is measured on the screen, not in the view.
    starts = 0;
    drags.clear();
    const auto down = comp.localPointToGlobal (juce::Point<int> (60, 18));
    comp.mouseDown (eventAt (comp, down, down));
    comp.mouseDrag (eventAt (comp, down + juce::Point<int> (10, 0), down));
    comp.setTopLeftPosition (comp.getX() + 10, comp.getY());
    comp.mouseDrag (eventAt (comp, down + juce::Point<int> (12, 0), down));
    comp.mouseUp (eventAt (comp, down + juce::Point<int> (12, 0), down));
    EXPECT_EQ (drags, (std::vector<int> { 10, 12 }));
    EXPECT_EQ (comp.getTooltip(), comp.getMouseXYRelative().y <= 35 ? "Drag to change the order of the pedals" : "");
}

TEST_F (FennockEditorTest, DraggingAPedalReordersTheChainWhileTheOthersSlideAside)
{
    // The first pedal to the far right: it stops at x 601, the others slide left, the release stores it.
    dragHeader (view (0), { 60, 18 }, { 5, 300, 700, 900 }, false);
    EXPECT_EQ (view (0).getX(), 601);
    EXPECT_EQ (editor->dragOrder, (Order { 1, 2, 3, 0 }));
    EXPECT_EQ (editor->animator.getComponentDestination (&view (1)), FennockEditor::getSlotBounds (0));
    EXPECT_EQ (editor->animator.getComponentDestination (&view (3)), FennockEditor::getSlotBounds (2));
    EXPECT_EQ (processor.getPedalOrder(), (Order { 0, 1, 2, 3 })); // nothing stored before the release
    view (0).mouseUp (eventAt (view (0), view (0).localPointToGlobal (juce::Point<int> (60, 18)), view (0).localPointToGlobal (juce::Point<int> (60, 18))));
    EXPECT_EQ (processor.getPedalOrder(), (Order { 1, 2, 3, 0 }));
    finishAnimations();
    EXPECT_EQ (shownOrder(), (Order { 1, 2, 3, 0 }));

    // Releases around the slot boundaries, from the default order: the first pedal released at an x.
    struct Case { int releaseX; Order stored; };
    const Case cases[] = {
        { 113, { 0, 1, 2, 3 } }, { 114, { 1, 0, 2, 3 } }, { 308, { 1, 0, 2, 3 } },
        { 309, { 1, 2, 0, 3 } }, { 503, { 1, 2, 0, 3 } }, { 504, { 1, 2, 3, 0 } },
    };
    for (const auto& c : cases)
    {
        processor.setPedalOrder ({ 0, 1, 2, 3 });
        editor->timerCallback();
        finishAnimations();
        ASSERT_EQ (view (0).getX(), 16);
        dragHeader (view (0), { 60, 18 }, { 5, c.releaseX - 16 });
        EXPECT_EQ (processor.getPedalOrder(), c.stored) << c.releaseX;
        finishAnimations();
        EXPECT_EQ (shownOrder(), c.stored) << c.releaseX;
        EXPECT_EQ (editor->draggedPedal, -1);
    }

    // Released where it began: the same order is stored again and the pedal glides back.
    processor.setPedalOrder ({ 2, 0, 3, 1 });
    editor->timerCallback();
    finishAnimations();
    dragHeader (view (3), { 60, 18 }, { 6, 30, 0 });
    EXPECT_EQ (processor.getPedalOrder(), (Order { 2, 0, 3, 1 }));
    EXPECT_EQ (editor->animator.getComponentDestination (&view (3)), FennockEditor::getSlotBounds (2));
    finishAnimations();
    EXPECT_EQ (shownOrder(), (Order { 2, 0, 3, 1 }));
}

TEST_F (FennockEditorTest, AnOrderSetFromOutsideWaitsForTheDragAndSlidesTheViewsWhenIdle)
{
    dragHeader (view (3), { 60, 18 }, { -5, -400 }, false);
    EXPECT_EQ (editor->dragOrder, (Order { 0, 3, 1, 2 }));
    processor.setPedalOrder ({ 2, 1, 0, 3 });
    editor->timerCallback();
    EXPECT_EQ (editor->order, (Order { 0, 1, 2, 3 })); // not shown during the drag
    EXPECT_EQ (view (3).getX(), 601 - 400);
    view (3).mouseUp (eventAt (view (3), view (3).localPointToGlobal (juce::Point<int> (60, 18)), view (3).localPointToGlobal (juce::Point<int> (60, 18))));
    EXPECT_EQ (processor.getPedalOrder(), (Order { 0, 3, 1, 2 })); // the release wins

    finishAnimations();
    processor.setPedalOrder ({ 3, 2, 1, 0 });
    editor->timerCallback();
    EXPECT_EQ (editor->order, (Order { 3, 2, 1, 0 }));
    finishAnimations();
    EXPECT_EQ (shownOrder(), (Order { 3, 2, 1, 0 }));
}

// The menu as the box holds it: (id, text, enabled), section headings with id 0.
struct MenuEntry
{
    int id;
    juce::String text;
    bool enabled;
    bool operator== (const MenuEntry& o) const { return id == o.id && text == o.text && enabled == o.enabled; }
};

std::vector<MenuEntry> menuOf (PresetComboBox& box)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        if (! item.isSeparator)
            entries.push_back ({ item.itemID, item.text, item.isEnabled });
    }
    return entries;
}

std::vector<int> idsOf (const std::vector<MenuEntry>& entries)
{
    std::vector<int> ids;
    for (const auto& e : entries)
        ids.push_back (e.id);
    return ids;
}

// What the box shows: the selected item's text, or its text for nothing selected.
juce::String shownText (PresetComboBox& box) { return box.getSelectedId() == 0 ? box.getTextWhenNothingSelected() : box.getText(); }

const juce::String ellipsisSave (juce::CharPointer_UTF8 ("Save preset\xe2\x80\xa6"));

class FennockEditorPresetsTest : public FennockEditorTest
{
protected:
    juce::File folder() const { return FennockProcessor::getPedalPresetFolder(); }

    // A preset file written by another board, as another editor or a copy would leave it.
    void writePreset (const juce::String& name)
    {
        FennockProcessor other;
        ASSERT_NE (other.savePresetFile (name), juce::File()) << name;
    }

    void choose (int id) { editor->presetBox.setSelectedId (id, juce::sendNotificationSync); }

    // Where the processor stands: a program number 1..13, or the name of a user preset.
    juce::String sound()
    {
        return processor.getProgramIndex() >= 0 ? juce::String (processor.getProgramIndex() + 1) : "'" + processor.getPresetName() + "'";
    }
};

TEST_F (FennockEditorPresetsTest, TheMenuListsTheProgramsTheUserPresetsAndTheCommands)
{
    auto menu = menuOf (editor->presetBox);
    ASSERT_EQ (menu.size(), 13u + 5u);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (menu[(size_t) i], (MenuEntry { i + 1, processor.getProgramName (i), true })) << i;
    EXPECT_EQ (menu[13], (MenuEntry { 0, "My Presets", true }));
    EXPECT_EQ (menu[14], (MenuEntry { 999, "(none yet)", false }));
    EXPECT_EQ (menu[15], (MenuEntry { 3001, ellipsisSave, true }));
    EXPECT_EQ (menu[16], (MenuEntry { 3002, "Delete preset", false }));
    EXPECT_EQ (menu[17], (MenuEntry { 3003, "Show preset folder", true }));
    EXPECT_EQ (editor->presetBox.getSelectedId(), 1);
    EXPECT_EQ (editor->presetBox.getText(), "Clean Ambient");

    // Saving lists the preset and shows it; the delete item names it.
    editor->presetMenu.saveNamed ("Lead 10");
    writePreset ("Lead 2");
    editor->presetMenu.rebuild();
    menu = menuOf (editor->presetBox);
    EXPECT_EQ (idsOf (menu), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 1000, 1001, 3001, 3002, 3003 }));
    EXPECT_EQ (menu[14].text, "Lead 2");
    EXPECT_EQ (menu[15].text, "Lead 10");
    EXPECT_EQ (editor->presetBox.getSelectedId(), 1001);
    EXPECT_EQ (menu[17], (MenuEntry { 3002, "Delete \"Lead 10\"", true }));

    // A factory program chosen: the delete item is plain and disabled again.
    choose (4);
    EXPECT_EQ (processor.getProgramIndex(), 3);
    EXPECT_EQ (menuOf (editor->presetBox)[17], (MenuEntry { 3002, "Delete preset", false }));

    // A user preset chosen from the menu loads it.
    choose (1000);
    EXPECT_EQ (sound(), "'Lead 2'");
    EXPECT_EQ (editor->presetBox.getSelectedId(), 1000);

    // The commands leave the box showing the current sound.
    for (const auto id : { 3001, 3003 })
    {
        choose (id);
        EXPECT_EQ (editor->presetBox.getSelectedId(), 1000) << id;
        EXPECT_EQ (editor->presetBox.getText(), "Lead 2") << id;
        EXPECT_EQ (editor->presetDialog.isVisible(), id == 3001) << id;
        editor->presetDialog.dismiss();
    }
    EXPECT_TRUE (folder().isDirectory());

    // Save suggests the user preset's name, nothing for a factory program.
    editor->presetMenu.showSaveDialog();
    EXPECT_EQ (editor->presetDialog.nameEditor.getText(), "Lead 2");
    editor->presetDialog.dismiss();
    choose (2);
    editor->presetMenu.showSaveDialog();
    EXPECT_EQ (editor->presetDialog.nameEditor.getText(), "");
    editor->presetDialog.dismiss();
}

TEST_F (FennockEditorPresetsTest, PreviousAndNextRunThroughProgramsAndUserPresetsInOneRing)
{
    struct Case { std::vector<const char*> presets; const char* from; int direction; const char* to; };
    // "from": a program number, 'name' a user preset, "custom" no program and no name, 'Gone' a name whose
    // file was deleted elsewhere.
    const Case cases[] = {
        { {}, "1", -1, "13" },
        { {}, "13", 1, "1" },
        { {}, "5", 1, "6" },
        { { "A", "B" }, "1", -1, "'B'" },
        { { "A", "B" }, "'B'", 1, "1" },
        { { "A", "B" }, "13", 1, "'A'" },
        { { "A", "B" }, "'A'", 1, "'B'" },
        { { "A", "B" }, "'A'", -1, "13" },
        { { "A", "B" }, "custom", 1, "1" },
        { { "A", "B" }, "custom", -1, "'B'" },
        { { "A", "B" }, "'Gone'", 1, "1" },
        { { "A", "B" }, "'Gone'", -1, "'B'" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " " + juce::String (c.direction));
        folder().deleteRecursively();
        for (const auto* name : c.presets)
            writePreset (name);
        const juce::String from (c.from);
        if (from == "custom" || from == "'Gone'")
        {
            const auto file = processor.savePresetFile ("Gone");
            ASSERT_TRUE (file.existsAsFile());
            if (from == "custom")
                ASSERT_TRUE (processor.deletePresetFile (file));
            else
                ASSERT_TRUE (file.deleteFile());
        }
        else if (from.startsWith ("'"))
        {
            ASSERT_TRUE (processor.loadPresetFile (folder().getChildFile (from.removeCharacters ("'") + ".fkpreset")));
        }
        else
        {
            processor.setCurrentProgram (from.getIntValue() - 1);
        }
        editor->presetMenu.rebuild();
        if (from == "'Gone'")
        {
            EXPECT_EQ (editor->presetBox.getSelectedId(), 0);
            EXPECT_EQ (shownText (editor->presetBox), "Gone");
        }
        if (from == "custom")
        {
            EXPECT_EQ (shownText (editor->presetBox), "(custom)");
        }

        (c.direction < 0 ? editor->previousButton : editor->nextButton).triggerClick();
        ks::test::runMessageLoopUntil ([&] { return sound() == c.to; }, 30000);
        EXPECT_EQ (sound(), c.to);
        const auto expectedId = processor.getProgramIndex() >= 0 ? processor.getProgramIndex() + 1 : 1000 + (juce::String (c.to) == "'B'" ? 1 : 0);
        EXPECT_EQ (editor->presetBox.getSelectedId(), expectedId);
    }
}

TEST_F (FennockEditorPresetsTest, FailuresDeletionAndFilesFromOutside)
{
    // A listed preset that cannot be read: the message, and the sound stays.
    writePreset ("Good");
    ASSERT_TRUE (folder().getChildFile ("Broken.fkpreset").replaceWithText ("<FennockPreset"));
    editor->presetMenu.rebuild();
    processor.setCurrentProgram (2);
    editor->timerCallback();
    choose (1000); // "Broken" sorts first
    EXPECT_TRUE (editor->presetDialog.isVisible());
    EXPECT_EQ (editor->presetDialog.title, "PRESET");
    EXPECT_EQ (editor->presetDialog.message, "This preset could not be loaded.");
    EXPECT_EQ (sound(), "3");
    EXPECT_EQ (editor->presetBox.getSelectedId(), 3);
    editor->presetDialog.dismiss();

    // Deleting the loaded preset: asked first, the sound stays, the box reads "(custom)".
    choose (1001);
    ASSERT_EQ (sound(), "'Good'");
    const auto settings = processor.parameters.copyState().createXml()->toString();
    choose (3002);
    ASSERT_TRUE (editor->presetDialog.isVisible());
    EXPECT_EQ (editor->presetDialog.title, "DELETE PRESET");
    EXPECT_EQ (editor->presetDialog.message, "Delete \"Good\"?\nThe current sound stays as it is.");
    EXPECT_TRUE (folder().getChildFile ("Good.fkpreset").existsAsFile());
    editor->presetDialog.confirm();
    EXPECT_FALSE (folder().getChildFile ("Good.fkpreset").existsAsFile());
    EXPECT_EQ (shownText (editor->presetBox), "(custom)");
    EXPECT_EQ (editor->presetBox.getSelectedId(), 0);
    EXPECT_EQ (processor.parameters.copyState().createXml()->toString(), settings);
    EXPECT_EQ (menuOf (editor->presetBox).back().text, "Show preset folder");

    // A file made elsewhere is listed at the 30th tick, not before.
    editor->tickCount = 0;
    writePreset ("Later");
    for (int i = 0; i < 29; ++i)
        editor->timerCallback();
    EXPECT_EQ (editor->presetMenu.getFiles().size(), 1);
    editor->timerCallback();
    ASSERT_EQ (editor->presetMenu.getFiles().size(), 2);
    EXPECT_EQ (editor->presetMenu.getFiles()[1].getFileNameWithoutExtension(), "Later");

    // A restored name that would leave the folder deletes nothing outside it.
    const auto outside = folder().getParentDirectory().getChildFile ("x.fkpreset");
    ASSERT_TRUE (outside.replaceWithText ("keep"));
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    xml->setAttribute ("program", -1);
    xml->setAttribute ("presetName", "../x");
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    editor->timerCallback();
    ASSERT_EQ (processor.getProgramIndex(), -1);
    choose (3002);
    if (editor->presetDialog.isVisible())
        editor->presetDialog.confirm();
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_EQ (outside.loadFileAsString(), "keep");
}

// At most 2000 user presets are listed, so their ids stay below the commands; previous and next reach all.
TEST_F (FennockEditorPresetsTest, TwoThousandUserPresetsAreListedAndTheRestReachedByPreviousAndNext)
{
    folder().createDirectory();
    for (int i = 1; i <= 2002; ++i)
        ASSERT_TRUE (folder().getChildFile ("p" + juce::String (i).paddedLeft ('0', 4) + ".fkpreset").replaceWithText ("<FennockPreset/>"));
    writePreset ("p2002"); // the last one readable
    editor->presetMenu.rebuild();
    const auto ids = idsOf (menuOf (editor->presetBox));
    ASSERT_EQ (ids.size(), 13u + 1u + 2000u + 3u);
    EXPECT_EQ (ids[14], 1000);
    EXPECT_EQ (ids[14 + 1999], 2999);
    EXPECT_EQ (ids[14 + 2000], 3001);

    editor->previousButton.triggerClick();
    ks::test::runMessageLoopUntil ([&] { return sound() == "'p2002'"; }, 30000);
    EXPECT_EQ (sound(), "'p2002'");
    EXPECT_EQ (editor->presetBox.getSelectedId(), 0);
    EXPECT_EQ (shownText (editor->presetBox), "p2002");
    EXPECT_EQ (menuOf (editor->presetBox).back().text, "Show preset folder");
    // Choosing "Save preset…" still saves, never loads.
    choose (3001);
    EXPECT_TRUE (editor->presetDialog.isVisible()) << editor->presetBox.getSelectedId() << " " << editor->presetDialog.title;
    EXPECT_TRUE (editor->presetDialog.saveMode);
    editor->presetDialog.dismiss();
    editor->nextButton.triggerClick();
    ks::test::runMessageLoopUntil ([&] { return sound() == "1"; }, 30000);
    EXPECT_EQ (sound(), "1");
}

// Pictures of the editor at zoom 1.25 and 2 for a person to look at, checked by probes at design points.
TEST_F (FennockEditorTest, PicturesAtZoomOneAndAQuarterAndTwo)
{
    std::cout << "Pedal editor pictures in " << pictureFolder().getFullPathName() << std::endl;
    const auto body = juce::Colour (0xffe8dfc8);
    const auto veiled = body.overlaidWith (juce::Colour (0x662b2824));
    for (const auto zoom : { 1.25f, 2.0f })
    {
        SCOPED_TRACE (zoom);
        const auto at = [zoom] (float x, float y) { return juce::Point<int> ((int) std::floor (x * zoom), (int) std::floor (y * zoom)); };
        const auto probe = [&] (const juce::Image& image, float x, float y, juce::uint32 expected, int tolerance = 3) {
            const auto p = at (x, y);
            return pixelNear (image, p.x, p.y, expected, tolerance);
        };
        const auto suffix = "-" + juce::String (zoom, 2) + ".png";

        // The default program: COMP, DRIVE under its veil, MODULATION, DELAY.
        processor.setCurrentProgram (0);
        editor->timerCallback();
        auto image = ks::test::snapshot (*editor, zoom);
        writePicture (image, "default" + suffix);
        for (int slot = 0; slot < 4; ++slot)
        {
            const auto x = (float) FennockEditor::slotX (slot);
            EXPECT_TRUE (probe (image, x + 3.0f, 290.0f, slot == 1 ? veiled.getARGB() : body.getARGB())) << slot;
            EXPECT_TRUE (probe (image, x - 3.0f, 290.0f, 0xff2b2824)) << slot;
        }
        for (int slot = 1; slot < 4; ++slot)
        {
            const auto x = (float) FennockEditor::slotX (slot);
            const auto area = juce::Rectangle<float> (x - 9.0f, 93.0f, 6.0f, 10.0f) * zoom;
            EXPECT_GT (ks::test::countPixelsNear (image, area.toNearestInt(), 0xffa59c8c, 30), 2) << slot;
        }
        EXPECT_TRUE (probe (image, 16.0f + 4.0f, 80.0f + 20.0f, pedalInfos[0].colour)); // the header
        EXPECT_TRUE (probe (image, 400.0f, 30.0f, 0xff26231f));

        // Pressed: the darker cap fills (COMP is on, so no veil).
        auto& fs = view (0).footswitch;
        fs.pressed = true;
        image = ks::test::snapshot (*editor, zoom);
        fs.pressed = false;
        const auto cx = 16.0f + 51.0f + 40.0f, cy = 80.0f + 324.0f + 54.0f;
        EXPECT_TRUE (probe (image, cx + 0.5f, cy + 0.5f, 0xffd2cec4));
        EXPECT_TRUE (probe (image, cx + 12.0f, cy + 0.5f, 0xffc1bcb0));
        EXPECT_TRUE (probe (image, cx + 18.0f, cy + 0.5f, 0xffa59e92));
        writePicture (image, "pressed" + suffix);

        // Every other mode, sync off with its free time, all pedals on.
        processor.setParameterValue ("drive_on", 1.0f);
        processor.setParameterValue ("drive_mode", 2.0f);
        processor.setParameterValue ("chorus_mode", 0.0f);
        processor.setParameterValue ("delay_sync", 0.0f);
        editor->timerCallback();
        image = ks::test::snapshot (*editor, zoom);
        writePicture (image, "modes-free" + suffix);
        EXPECT_TRUE (probe (image, 211.0f + 3.0f, 290.0f, body.getARGB()));
        // The selected segment in the pedal's colour: DIST on DRIVE, FLANGER on MODULATION.
        EXPECT_TRUE (probe (image, 211.0f + 10.0f + 163.0f * 5.0f / 6.0f, 80.0f + 274.0f + 19.0f - 8.0f, pedalInfos[1].colour));
        EXPECT_TRUE (probe (image, 406.0f + 10.0f + 163.0f / 6.0f, 80.0f + 274.0f + 19.0f - 8.0f, pedalInfos[2].colour));
        processor.setParameterValue ("drive_mode", 0.0f);
        processor.setParameterValue ("chorus_mode", 2.0f);
        processor.setParameterValue ("delay_sync", 1.0f);
        editor->timerCallback();
        image = ks::test::snapshot (*editor, zoom);
        writePicture (image, "modes-sync" + suffix);
        EXPECT_TRUE (probe (image, 211.0f + 10.0f + 163.0f / 6.0f, 80.0f + 274.0f + 19.0f - 8.0f, pedalInfos[1].colour));
        EXPECT_TRUE (probe (image, 406.0f + 10.0f + 163.0f * 5.0f / 6.0f, 80.0f + 274.0f + 19.0f - 8.0f, pedalInfos[2].colour));

        // A drag in progress: the first pedal halfway over the second, which has slid left.
        dragHeader (view (0), { 60, 18 }, { 5, 130 }, false);
        finishAnimations();
        image = ks::test::snapshot (*editor, zoom);
        writePicture (image, "drag" + suffix);
        EXPECT_EQ (view (1).getX(), 16);
        EXPECT_EQ (view (0).getX(), 146);
        view (0).mouseUp (eventAt (view (0), view (0).localPointToGlobal (juce::Point<int> (60, 18)), view (0).localPointToGlobal (juce::Point<int> (60, 18))));
        processor.setPedalOrder ({ 0, 1, 2, 3 });
        editor->timerCallback();
        finishAnimations();

        // The save dialog over the editor.
        editor->presetMenu.showSaveDialog();
        image = ks::test::snapshot (*editor, zoom);
        writePicture (image, "dialog" + suffix);
        EXPECT_TRUE (editor->presetDialog.isVisible());
        editor->presetDialog.dismiss();
    }
}
} // namespace
