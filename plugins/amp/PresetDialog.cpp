/*
 * Runs one modal card in two modes that share the same controls. Each show method sets the texts,
 * the mode and a callback, then calls showCard(), which lays out and paints by that mode. A
 * button, a plain Return or Escape, or a click beside the card leads to confirm() or dismiss().
 * confirm() hides the card and then runs the callback, while dismiss() drops it, so a callback
 * runs at most once per showing.
 */
#include "plugins/amp/PresetDialog.h"

#include "plugins/amp/PresetFiles.h"
#include "plugins/amp/TovarinLookAndFeel.h"
#include "platform/OpenExternally.h"

using namespace PluginColours;

namespace
{
const juce::String overwriteWarning ("A preset with this name exists and will be replaced.");

// True when none of Shift, Ctrl and Alt is held, so that a combination such as Alt+Return neither
// confirms nor closes the card.
bool isPlain (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
}
} // namespace

PresetDialog::PresetDialog()
{
    // In message mode the dialog itself takes the focus, which is how Return and Escape reach
    // keyPressed().
    setWantsKeyboardFocus (true);

    nameEditor.setMultiLine (false);
    nameEditor.setFont (getLatoFont (15.0f, false));
    nameEditor.setIndents (10, 6);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (paper));
    nameEditor.setColour (juce::TextEditor::textColourId, juce::Colour (ink));
    nameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (tickGrey).withAlpha ((juce::uint8) 0x80));
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (teal));
    nameEditor.setInputRestrictions (PresetFiles::maxNameLength);
    // While the field has the focus it consumes Return and Escape, so both keys are wired here as
    // well as in keyPressed().
    nameEditor.onReturnKey = [this] { confirm(); };
    nameEditor.onEscapeKey = [this] { dismiss(); };
    nameEditor.onTextChange = [this] { updateOverwriteHint(); };
    addChildComponent (nameEditor);

    for (auto* b : { &confirmButton, &cancelButton })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colour (arcTrack));
        b->setColour (juce::TextButton::textColourOffId, juce::Colour (ink));
        addAndMakeVisible (b);
    }
    // Overrides the colours both buttons got in the loop, so it has to come after it.
    confirmButton.setColour (juce::TextButton::buttonColourId, juce::Colour (teal));
    confirmButton.setColour (juce::TextButton::textColourOffId, juce::Colour (paper));
    confirmButton.onClick = [this] { confirm(); };
    cancelButton.onClick = [this] { dismiss(); };

    setVisible (false);
}

PresetDialog::~PresetDialog() = default;

void PresetDialog::showSaveDialog (const juce::String& suggestedName, const juce::StringArray& existingPresetNames,
                                   std::function<void (const juce::String&)> saveCallback)
{
    title = "SAVE PRESET";
    message = "Name for your preset:";
    existingNames = existingPresetNames;
    saveMode = true;
    onSave = std::move (saveCallback);
    onOk = nullptr;
    confirmButton.setButtonText ("Save");
    cancelButton.setVisible (true);
    nameEditor.setVisible (true);
    nameEditor.setText (suggestedName, false);
    nameEditor.selectAll();
    // setText() was told to send no change message, so the warning and the Save button's state are
    // worked out here for the suggested name.
    updateOverwriteHint();
    showCard();
    nameEditor.grabKeyboardFocus();
    // Opened from a click in a window that may only now come to the front: the field takes the focus
    // again once that click is over.
    juce::MessageManager::callAsync ([target = juce::Component::SafePointer<juce::TextEditor> (&nameEditor)] {
        // The pointer is null if the editor was closed before this ran, and a card dismissed
        // meanwhile is no longer showing; in both cases the focus stays where it is.
        if (target != nullptr && target->isShowing() && ! target->hasKeyboardFocus (false))
            target->grabKeyboardFocus();
    });
}

void PresetDialog::showMessageWithAction (const juce::String& titleText, const juce::String& text,
                                          const juce::String& buttonText, std::function<void()> callback)
{
    title = titleText;
    message = text;
    hint = {};
    saveMode = false;
    onOk = std::move (callback);
    onSave = nullptr;
    confirmButton.setButtonText (buttonText);
    // Save mode may have left the button disabled over an empty name.
    confirmButton.setEnabled (true);
    cancelButton.setVisible (true);
    nameEditor.setVisible (false);
    showCard();
    grabKeyboardFocus();
}

void PresetDialog::showMessage (const juce::String& titleText, const juce::String& text)
{
    // With an empty callback, confirm() just closes the card. The call shows the cancel button, so
    // hiding it has to follow.
    showMessageWithAction (titleText, text, "OK", {});
    cancelButton.setVisible (false);
    resized();
}

// Callers set saveMode first: the card's height, and with it the place of the buttons, depends on
// it.
void PresetDialog::showCard()
{
    setVisible (true);
    toFront (false);
    resized();
    repaint();
}

void PresetDialog::confirm()
{
    if (saveMode)
    {
        const auto name = PresetFiles::cleanName (nameEditor.getText().trim());
        // Return in the field gets here even while the Save button is disabled, so an empty name
        // is refused again and the card stays open.
        if (name.isEmpty())
            return;
        // Copied because dismiss() empties the member. Hiding first matters too: a callback may
        // open this dialog again, as a failed save does, and a dismiss() after it would close that
        // message.
        auto callback = onSave;
        dismiss();
        if (callback)
            callback (name);
        return;
    }

    auto callback = onOk;
    dismiss();
    if (callback)
        callback();
}

// Clearing the callbacks releases what they captured and leaves nothing for a later confirm() to
// run.
void PresetDialog::dismiss()
{
    setVisible (false);
    onSave = nullptr;
    onOk = nullptr;
}

void PresetDialog::updateOverwriteHint()
{
    // Compares the name as it would be saved: typing "Le/ad" gives "Lead" and warns when a Lead
    // exists.
    const auto name = PresetFiles::cleanName (nameEditor.getText());
    // File names differ by case here: "lead" beside "Lead" is a second preset, not a replacement.
    hint = existingNames.contains (name, false) ? overwriteWarning : juce::String();
    confirmButton.setEnabled (name.isNotEmpty());
    repaint();
}

// Centres the card. In an area of 760 by 438 the save card starts at x 190, y 130 and the message
// card at x 190, y 139.
juce::Rectangle<int> PresetDialog::getPanelBounds() const
{
    const int h = saveMode ? savePanelHeight : messagePanelHeight;
    return { (getWidth() - panelWidth) / 2, (getHeight() - h) / 2, panelWidth, h };
}

// Clicks on the field and the buttons go to those children. What arrives here is the dimmed area,
// which cancels, and the bare card, which does nothing.
void PresetDialog::mouseDown (const juce::MouseEvent& e)
{
    if (! getPanelBounds().contains (e.getPosition()))
        dismiss();
}

void PresetDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000).withAlpha ((juce::uint8) 0x8c));

    const auto panel = getPanelBounds().toFloat();
    g.setColour (juce::Colour (0xff000000).withAlpha ((juce::uint8) 0x59));
    g.fillRoundedRectangle (panel.translated (0.0f, 4.0f), 10.0f);

    const auto body = drawPluginPanel (g, panel, juce::Colour (teal), title, {}, true);
    auto text = juce::Rectangle<float> (body.getX() + 20.0f, body.getY() + 14.0f, juce::jmax (body.getWidth() - 40.0f, 0.0f),
                                        juce::jmax (body.getHeight() - 28.0f, 0.0f))
                    .toNearestInt();

    // Each strip is cut off the top of what is left, and jmin keeps a strip from being taller than
    // that.
    const auto messageArea = text.removeFromTop (juce::jmin (text.getHeight(), saveMode ? 20 : 54));
    g.setColour (juce::Colour (ink));
    g.setFont (getLatoFont (13.0f, false));
    // Wrapped, never squeezed.
    g.drawFittedText (message, messageArea, juce::Justification::topLeft, 3, 1.0f);

    if (saveMode && hint.isNotEmpty())
    {
        // Skips the band between the message and the warning, where resized() puts the name field.
        text.removeFromTop (juce::jmin (text.getHeight(), 42));
        g.setColour (juce::Colour (orange));
        g.setFont (getLatoFont (11.5f, false));
        g.drawText (hint, text.removeFromTop (juce::jmin (text.getHeight(), 18)), juce::Justification::centredLeft, true);
    }
}

bool PresetDialog::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && isPlain (key))
    {
        dismiss();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey && isPlain (key))
    {
        confirm();
        return true;
    }
    return false;
}

// Offsets are from the card's corner. The field's 340 pixels leave 20 on either side of the 380
// wide card; the buttons span 150 to 250 and 260 to 360, ending at the same right margin.
void PresetDialog::resized()
{
    const auto panel = getPanelBounds();
    if (saveMode)
        nameEditor.setBounds (panel.getX() + 20, panel.getY() + 74, 340, 32);
    const int buttonY = panel.getY() + panel.getHeight() - 41;
    cancelButton.setBounds (panel.getX() + 150, buttonY, 100, 30);
    confirmButton.setBounds (panel.getX() + 260, buttonY, 100, 30);
}

void PresetDialog::confirmDelete (const juce::String& presetName, std::function<void()> deletePreset)
{
    showMessageWithAction ("DELETE PRESET", "Delete \"" + presetName + "\"?\nThe current sound stays as it is.", "Delete",
                           std::move (deletePreset));
}

void PresetDialog::showSaveFailed (const juce::File& folder)
{
    showMessage ("SAVE PRESET", "The preset could not be saved to\n" + folder.getFullPathName());
}

void PresetDialog::showFolder (const juce::File& folder)
{
    // The folder may not exist before the first save.
    folder.createDirectory();
    ks::Platform::revealInFileManager (folder);
}

// Needs a total above 0, as it divides by it. Adding total keeps the sum from going negative for
// steps of one: with 5 entries, back from 0 gives (0 + 5 - 1) % 5 = 4, and forward from 4 gives 10
// % 5 = 0.
int PresetDialog::steppedEntry (int current, int total, int delta)
{
    if (current < 0)
        return delta > 0 ? 0 : total - 1;
    return (current + total + delta) % total;
}
