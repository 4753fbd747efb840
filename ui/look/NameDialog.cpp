/*
 * Collects a trimmed, non-empty name and hands it to onResult. Each edit runs updateOkButton,
 * which asks nameExists and sets the button's caption; Return clicks the OK button, so key and
 * mouse both end in submit. A taken name is passed on too: the REPLACE caption is the only notice
 * given here.
 */
#include "ui/look/NameDialog.h"

#include "ui/look/Colours.h"
#include "ui/look/Look.h"
#include "ui/look/Palette.h"
#include "ui/look/Style.h"

namespace ks
{
void styleNameEditor (juce::TextEditor& editor)
{
    // setFont covers text entered from now on; text already in the editor keeps its old font until
    // applyFontToAllText.
    editor.setFont (makeFont (14.0f, false));
    editor.applyFontToAllText (makeFont (14.0f, false));
    editor.setIndents (10, 6);
    editor.setEscapeAndReturnKeysConsumed (false);
}

NameDialog::NameDialog (juce::String titleText, const juce::String& initialName, const juce::String& hintText,
                        juce::String ok, std::function<bool (const juce::String&)> exists)
    : DialogPanel (std::move (titleText)), okText (std::move (ok)), nameExists (std::move (exists))
{
    // Set without a change message, so the caption needs the explicit updateOkButton call at the
    // end of the set-up.
    editor.setText (initialName, false);
    styleNameEditor (editor);
    // The click arrives later, as the framework's click trigger posts it.
    editor.onReturnKey = [this] { okButton.triggerClick(); };
    editor.onTextChange = [this] { updateOkButton(); };

    styleLabel (hint, 11.5f, Palette::muted, false, 0.0f);
    hint.setJustificationType (juce::Justification::topLeft);
    hint.setText (hintText, juce::dontSendNotification);

    setStyle (cancelButton, "chip", 0, 12.0f, true);
    setStyle (okButton, "accent", Palette::olive, 12.0f, true);
    cancelButton.onClick = [this] {
        if (onCancel)
            onCancel();
    };
    okButton.onClick = [this] { submit(); };

    addAndMakeVisible (editor);
    addAndMakeVisible (hint);
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (okButton);
    updateOkButton();

    // The dialog is shown after this returns; the focus can only be taken then. The editor may be gone by
    // the time the message arrives.
    juce::MessageManager::callAsync ([target = juce::Component::SafePointer<juce::TextEditor> (&editor)] {
        if (target != nullptr && target->isShowing())
        {
            target->grabKeyboardFocus();
            target->selectAll();
        }
    });
}

void NameDialog::paint (juce::Graphics& g)
{
    DialogPanel::paint (g);
    auto font = makeFont (11.0f, true);
    font.setExtraKerningFactor (0.12f);
    g.setFont (font);
    g.setColour (colourOf (Palette::muted));
    g.drawText ("NAME", juce::Rectangle<int> (22, 58, 70, 30), juce::Justification::centredLeft, true);
}

void NameDialog::resized()
{
    const auto w = getWidth(), h = getHeight();
    editor.setBounds (100, 58, w - 122, 30);
    hint.setBounds (100, 94, w - 122, 40);
    okButton.setBounds (w - 122, h - 48, 100, 30);
    // 108 is the button's width of 100 plus a gap of 8.
    cancelButton.setBounds (okButton.getX() - 108, h - 48, 100, 30);
}

void NameDialog::updateOkButton()
{
    // The same trimming as in submit, so the name checked is the name reported: " Blues " is
    // looked up as "Blues". nameExists runs at each edit but is not asked about an empty name.
    const auto name = editor.getText().trim();
    const auto taken = nameExists != nullptr && name.isNotEmpty() && nameExists (name);
    okButton.setButtonText (taken ? juce::String ("REPLACE") : okText);
}

void NameDialog::submit()
{
    const auto name = editor.getText().trim();
    // An empty or all-blank name reports nothing; the dialog stays and the editor gets the focus
    // back.
    if (name.isEmpty())
    {
        editor.grabKeyboardFocus();
        return;
    }
    if (onResult)
        onResult (name);
}
} // namespace ks
