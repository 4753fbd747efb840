#include "ui/panels/SettingsDialog.h"

#include "ui/look/Look.h"
#include "ui/look/Style.h"

namespace ks
{
namespace
{
const juce::Colour ink (0xff2b2621), olive (0xff8a7a3a), outline (0xffc9bd9f), rule (0xffd6cbb0);
} // namespace

SettingsDialog::SettingsDialog (KeyMap& keys, bool globalKeysOn, bool globalKeysAvailable)
    : DialogPanel ("SETTINGS"), keyMap (keys)
{
    for (int i = 0; i < keyActionCount; ++i)
    {
        auto* row = rows.add (new Row());
        styleLabel (row->nameLabel, 12.5f, 0xff2b2621, false, 0.0f);
        row->nameLabel.setText (keyActionName (i), juce::dontSendNotification);
        row->keyLabel.setJustificationType (juce::Justification::centred);
        setStyle (row->learnButton, "chip", 0, 11.0f, true);
        row->learnButton.setClickingTogglesState (false);
        row->learnButton.onClick = [this, i] { startLearning (learningRow == i ? -1 : i); };
        keyList.addAndMakeVisible (row->nameLabel);
        keyList.addAndMakeVisible (row->keyLabel);
        keyList.addAndMakeVisible (row->learnButton);
    }
    keyViewport.setViewedComponent (&keyList, false);
    keyViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (keyViewport);

    globalKeys.setToggleState (globalKeysOn && globalKeysAvailable, juce::dontSendNotification);
    globalKeys.setEnabled (globalKeysAvailable);
    globalKeys.onClick = [this] {
        if (onGlobalKeysChanged)
            onGlobalKeysChanged (globalKeys.getToggleState());
    };
    addAndMakeVisible (globalKeys);
    styleLabel (globalKeysHint, 11.5f, 0xff6b6156, false, 0.0f);
    globalKeysHint.setJustificationType (juce::Justification::topLeft);
    globalKeysHint.setText (globalKeysAvailable ? "The hotkeys also work while a PDF of the chords is in front."
                                                : "Not available here: this needs an X11 desktop.",
                            juce::dontSendNotification);
    addAndMakeVisible (globalKeysHint);
    refreshKeyRows();
}

void SettingsDialog::startLearning (int row)
{
    learningRow = row >= 0 && row < keyActionCount ? row : -1;
    refreshKeyRows();
}

bool SettingsDialog::handleLearnKey (const KeyStroke& stroke)
{
    if (learningRow < 0)
        return false;
    if (stroke.isRepeat)
        return true;
    if (stroke.keyCode == 27 && stroke.modifiers == 0)
    {
        learningRow = -1;
        refreshKeyRows();
        return true;
    }
    // One binding never stays on two actions.
    for (auto& k : keyMap.keys)
        if (k.isBound() && k.keyCode == stroke.keyCode && k.modifiers == stroke.modifiers)
            k = KeyStroke();
    auto& learnt = keyMap.keys[(size_t) learningRow];
    learnt = stroke;
    learnt.isRepeat = false;
    learningRow = -1;
    refreshKeyRows();
    if (onKeysChanged)
        onKeysChanged();
    return true;
}

void SettingsDialog::refreshKeyRows()
{
    for (int i = 0; i < rows.size(); ++i)
    {
        auto& row = *rows[i];
        const bool learning = i == learningRow;
        const auto& binding = keyMap.keys[(size_t) i];
        row.keyLabel.setText (learning ? juce::String (juce::CharPointer_UTF8 ("Press a key\xe2\x80\xa6"))
                                       : binding.isBound() ? binding.text : juce::String ("-"),
                              juce::dontSendNotification);
        auto font = makeFont (12.5f, false);
        if (learning)
            font.setItalic (true);
        row.keyLabel.setFont (font);
        row.keyLabel.setColour (juce::Label::textColourId, learning ? olive : ink);
        row.keyLabel.setColour (juce::Label::outlineColourId, learning ? olive : outline);
        row.learnButton.setToggleState (learning, juce::dontSendNotification);
        const juce::String text = learning ? "CANCEL" : "LEARN";
        if (row.learnButton.getButtonText() != text)
            row.learnButton.setButtonText (text);
    }
    keyList.repaint();
    repaint();
}

void SettingsDialog::KeyList::paint (juce::Graphics& g)
{
    if (dialog.learningRow >= 0 && dialog.learningRow < dialog.rows.size())
    {
        g.setColour (olive.withAlpha ((juce::uint8) 0x29));
        g.fillRect (0, dialog.learningRow * rowHeight, getWidth(), rowHeight);
    }
    g.setColour (rule);
    for (int i = 0; i < dialog.rows.size(); ++i)
        g.fillRect (0, (i + 1) * rowHeight - 1, getWidth(), 1);
}

void SettingsDialog::resized()
{
    const int W = getWidth(), H = getHeight(), count = rows.size();
    const int g = std::max (W - 44, 0);
    const int a = std::max (H - 86, 0);
    const int L = std::min (std::min (count, 9) * rowHeight, a);
    const int s = count > 9 ? 12 : 0;
    keyViewport.setBounds (22, 86, std::max (std::max (g + 2 * s, 0) - s, 0), std::max (L, 0));
    keyList.setBounds (keyList.getX(), keyList.getY(), g, count * rowHeight);
    for (int j = 0; j < count; ++j)
    {
        auto& row = *rows[j];
        const int w = g;
        const int learnW = std::min (w, 70);
        const int y = j * rowHeight + 4, h = std::max (rowHeight - 8, 0);
        row.learnButton.setBounds (w - learnW, y, learnW, h);
        const int keyX = std::max (w - learnW - 8 - 110, 0);
        row.keyLabel.setBounds (keyX, y, std::min (110, std::max (w - learnW - 8, 0)), h);
        row.nameLabel.setBounds (0, y, keyX, h);
    }

    int r = a - L;
    int y = 86 + L;
    const auto take = [&r, &y] (int want) { const int got = std::min (r, want); r -= got; const int at = y; y += got; return std::pair<int, int> (at, got); };
    take (31); // the jump row, with the panels' step choice
    take (8);
    const auto [gy, gh] = take (22);
    globalKeys.setBounds (22, gy, g, gh);
    const auto [hy, hh] = take (34);
    globalKeysHint.setBounds (48, hy, std::max (g - 26, 0), hh);
}
} // namespace ks
