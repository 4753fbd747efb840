/*
 * Gathers the choices for saving a project or exporting a take on two pages of one panel and
 * reports them through onSave and onExport. The constructor fills the controls and then calls
 * setPage, which shows one page's set and hides the other. Edits of the name run updateTarget,
 * changes of export kind or length run updateOptionText, and the playback tick runs
 * applyPlaybackRule. A negative take length means no take: the tabs are then not added and page
 * stays 0.
 */
#include "ui/look/SaveDialog.h"

#include "ui/look/Colours.h"
#include "ui/look/Look.h"
#include "ui/look/NameDialog.h"
#include "ui/look/Palette.h"
#include "ui/look/Style.h"
#include "ui/look/TimeText.h"

#include <cmath>

namespace ks
{
namespace
{
// Literals with bytes above 127 must be read as UTF-8; String's plain char constructor expects
// ASCII.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

juce::Font captionFont()
{
    auto font = makeFont (11.0f, true);
    font.setExtraKerningFactor (0.12f);
    return font;
}
} // namespace

juce::String SaveDialog::clockLabel (double seconds)
{
    return formatRoundedMinutesSeconds (seconds);
}

SaveDialog::SaveDialog (const juce::String& defaultName, bool includePlaybackTicked, const juce::String& songDescription,
                        const TakeInfo& take, bool openOnTakePage, ProjectFileLookup lookup)
    : DialogPanel (take.takeLength >= 0.0 ? "SAVE" : "SAVE PROJECT"), projectFileFor (std::move (lookup))
{
    songLoaded = songDescription.isNotEmpty();
    hasTake = take.takeLength >= 0.0;
    page = 0;

    editor.setText (defaultName, false);
    styleNameEditor (editor);
    editor.onReturnKey = [this] { saveButton.triggerClick(); };
    editor.onTextChange = [this] { updateTarget(); };
    addAndMakeVisible (editor);

    // Without a song the tick is cleared and the box disabled, so playback stays off and, by
    // applyPlaybackRule, the take box is disabled too.
    includePlayback.setToggleState (includePlaybackTicked && songLoaded, juce::dontSendNotification);
    includePlayback.setEnabled (songLoaded);
    addAndMakeVisible (includePlayback);

    styleLabel (songLabel, 11.5f, Palette::muted, false, 0.0f);
    songLabel.setText (songLoaded ? songDescription : juce::String ("No audio file loaded."), juce::dontSendNotification);
    addAndMakeVisible (songLabel);

    includeTake.setToggleState (take.includeTake, juce::dontSendNotification);
    styleLabel (takeLabel, 11.5f, Palette::muted, false, 0.0f);
    takeLabel.setText (clockLabel (take.takeLength) + " recorded" + kDotSeparator
                           + "saved next to the project (FLAC, lossless)",
                       juce::dontSendNotification);

    // The tick was set silently, so the rule is applied once by hand; onClick covers later clicks.
    includePlayback.onClick = [this] { applyPlaybackRule(); };
    applyPlaybackRule();

    if (hasTake)
    {
        addAndMakeVisible (includeTake);
        addAndMakeVisible (takeLabel);
    }

    styleLabel (projectNote, 11.5f, Palette::muted, false, 0.0f);
    projectNote.setJustificationType (juce::Justification::topLeft);
    projectNote.setText (utf8 ("A project always keeps the sound: plugins and their settings, order, bypass, input and "
                               "blend. Without playback, loading the project keeps the file that is loaded. The audio "
                               "file is not copied \xe2\x80\x93 if you move it, Kestrolin asks where it went."),
                         juce::dontSendNotification);
    addAndMakeVisible (projectNote);

    setStyle (cancelButton, "chip", 0, 12.0f, true);
    setStyle (saveButton, "accent", Palette::olive, 12.0f, true);
    cancelButton.onClick = [this] {
        if (onCancel)
            onCancel();
    };
    saveButton.onClick = [this] { submit(); };
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (saveButton);

    updateTarget();

    if (hasTake)
    {
        tabs.markedTab = 1;
        tabs.markColour = Palette::red;
        tabs.repaint();
        tabs.onChange = [this] (int p) { setPage (p); };
        addAndMakeVisible (tabs);

        // An out-of-range kind is brought to the nearest segment, for example 7 to 2.
        takeKind.setSelectedIndex (juce::jlimit (0, 2, take.exportKind));
        takeKind.onChange = [this] (int) { updateOptionText(); };

        takeRange.setSegmentText (0, "TAKE ONLY" + kDotSeparator + clockLabel (take.takeLength));
        takeRange.setSegmentText (1, "WHOLE SONG" + kDotSeparator + clockLabel (take.songLength));
        // A wish for the whole song lasts only with kind 1: updateOptionText below sets the length
        // back to the take for the other kinds.
        takeRange.setSelectedIndex (take.wholeSong ? 1 : 0);
        takeRange.onChange = [this] (int) { updateOptionText(); };

        styleLabel (takeNote, 11.5f, Palette::muted, false, 0.0f);
        takeNote.setJustificationType (juce::Justification::topLeft);

        setStyle (exportButton, "accent", Palette::teal, 12.0f, true);
        exportButton.setButtonText ("EXPORT" + kEllipsis);
        exportButton.onClick = [this] {
            if (onExport)
                onExport (takeKind.getSelectedIndex(), takeRange.getSelectedIndex() == 1);
        };

        // Added hidden, unlike the project page's controls; setPage decides when they show.
        for (auto* c : std::initializer_list<juce::Component*> { &takeKind, &takeRange, &takeNote, &exportButton })
        {
            c->setVisible (false);
            addChildComponent (c);
        }
        updateOptionText();
    }

    // Comes after the controls are added, because it overrides the visibility that
    // addAndMakeVisible turned on for the project page.
    setPage (openOnTakePage && hasTake ? 1 : 0);

    // The dialog is shown after this returns; the name field can take the focus only then, and only when
    // its page shows. The editor may be gone by the time the message arrives.
    juce::MessageManager::callAsync ([target = juce::Component::SafePointer<juce::TextEditor> (&editor)] {
        if (target != nullptr && target->isShowing())
        {
            target->grabKeyboardFocus();
            target->selectAll();
        }
    });
}

void SaveDialog::applyPlaybackRule()
{
    // A take goes into a project only together with its playback settings.
    const auto on = includePlayback.getToggleState();
    // Only disables the box and keeps its tick, so the choice returns with playback; submit
    // therefore tests playback again.
    includeTake.setEnabled (on);
    takeLabel.setAlpha (on ? 1.0f : 0.45f);
}

void SaveDialog::updateTarget()
{
    const auto name = editor.getText().trim();
    // projectFileFor is asked only for a non-empty name, and a folder at that path does not count
    // as existing.
    const auto exists = name.isNotEmpty() && projectFileFor != nullptr && projectFileFor (name).existsAsFile();
    saveButton.setButtonText (exists ? "REPLACE" : "SAVE");
}

void SaveDialog::updateOptionText()
{
    const auto k = takeKind.getSelectedIndex();
    // Only the mix with playback has a length to choose. Going from TAKE + PLAYBACK with WHOLE
    // SONG to DRY sets the length to 0, and it stays there on the way back.
    takeRange.setEnabled (k == 1);
    if (k != 1)
        takeRange.setSelectedIndex (0);
    // The order must match the export kinds 0 to 2.
    static const char* const notes[] = {
        "Your take through your plugins as they are set now, with 1 s to ring out.",
        "Your take through your plugins, mixed with the song as the blend is set now.",
        "Your take straight from the input, without plugins \xe2\x80\x93 for reamping.",
    };
    takeNote.setText (utf8 (notes[juce::jlimit (0, 2, k)]) + " WAV 24 bit.", juce::dontSendNotification);
}

void SaveDialog::submit()
{
    const auto name = editor.getText().trim();
    if (name.isEmpty())
    {
        editor.grabKeyboardFocus();
        return;
    }
    const auto playback = includePlayback.getToggleState();
    // With playback off and the take box still ticked, this reports false for both.
    if (onSave)
        onSave (name, playback, hasTake && playback && includeTake.getToggleState());
}

void SaveDialog::setPage (int p)
{
    // With a take, 5 becomes 1 and -2 becomes 0; without one, the page is 0 whatever is asked.
    page = hasTake && p >= 0 ? juce::jmin (p, 1) : 0;
    if (tabs.selected != page)
    {
        tabs.selected = page;
        tabs.repaint();
    }
    const auto project = page == 0;
    // cancelButton is in neither list, so it stays on both pages.
    for (auto* c : std::initializer_list<juce::Component*> { &editor, &includePlayback, &songLabel, &projectNote, &saveButton })
        c->setVisible (project);
    includeTake.setVisible (project && hasTake);
    takeLabel.setVisible (project && hasTake);
    for (auto* c : std::initializer_list<juce::Component*> { &takeKind, &takeRange, &takeNote, &exportButton })
        c->setVisible (! project);
    // The captions are drawn by paint for the current page, not by child components.
    repaint();
}

void SaveDialog::paint (juce::Graphics& g)
{
    DialogPanel::paint (g);
    g.setFont (captionFont());
    g.setColour (colourOf (Palette::muted));
    if (page == 0)
    {
        g.drawText ("NAME", juce::Rectangle<int> (22, 58, 140, 30), juce::Justification::centredLeft, true);
    }
    else
    {
        g.drawText ("WHAT", juce::Rectangle<int> (22, 54, 140, 18), juce::Justification::centredLeft, true);
        g.drawText ("LENGTH", juce::Rectangle<int> (22, 114, 140, 18), juce::Justification::centredLeft, true);
    }
}

// Places the controls of both pages whichever shows, so setPage need only switch visibility.
void SaveDialog::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto t = (int) std::ceil (titleFont().getStringWidthFloat (title));
    tabs.setBounds (t + 34, 8, tabs.getIdealWidth(), 24);
    editor.setBounds (172, 58, w - 194, 30);
    includePlayback.setBounds (22, 104, w - 44, 22);
    songLabel.setBounds (48, 126, w - 70, 18);
    includeTake.setBounds (22, 150, 116, 22);
    takeLabel.setBounds (138, 152, w - 160, 18);
    // The note moves down 26 for the take row, the same amount by which heightWithTake exceeds
    // height.
    projectNote.setBounds (48, hasTake ? 180 : 154, w - 70, 60);
    takeKind.setBounds (22, 76, w - 44, 28);
    // Two thirds of the full row: at width 540, (1080 - 88) / 3 = 330 of 496.
    takeRange.setBounds (22, 136, (2 * w - 88) / 3, 28);
    takeNote.setBounds (22, 174, w - 44, 36);
    saveButton.setBounds (w - 122, h - 48, 100, 30);
    // Both buttons share one place; setPage shows one of them at a time.
    exportButton.setBounds (saveButton.getBounds());
    cancelButton.setBounds (saveButton.getX() - 108, h - 48, 100, 30);
}
} // namespace ks
