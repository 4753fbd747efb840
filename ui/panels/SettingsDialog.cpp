/*
 * Builds and runs a two-tab dialog that edits live audio device settings and hotkey bindings. The
 * widgets hold no settings of their own: a device choice goes to the device manager, then
 * refreshDeviceSection reads the manager back and refills the controls, so they show what is
 * running rather than what was asked for. Hotkeys follow the same pattern, with keyMap as the
 * source, learningRow as the state of a capture in progress and refreshKeyRows redrawing from
 * both. The constructor creates all controls hidden and ends with showTab, which decides what is
 * visible. The tab headings and audio captions are painted, so paint, mouseDown and resized share
 * fixed coordinates that have to change together.
 */
#include "ui/panels/SettingsDialog.h"

#include "app/KeyHook.h"
#include "app/NamedResource.h"
#include "ui/look/Look.h"
#include "ui/look/Style.h"

#include <algorithm>
#include <cmath>

namespace ks
{
namespace
{
const juce::Colour ink (0xff2b2621), grey (0xff6b6156), olive (0xff8a7a3a), rule (0xffc9bd9f), paper (0xfff3ecdb),
    separator (0xffd6cbb0);

// Index is the row on screen, value is the action and so the index into keyMap.keys: row 5 shows
// action 11 and row 6 shows action 5. It has to stay a permutation of 0 to 11, or an action would
// lose its row or appear twice.
constexpr int rowActions[SettingsDialog::rowCount] = { 0, 1, 2, 3, 4, 11, 5, 9, 6, 10, 7, 8 };

} // namespace

// Rows outside 0 to 11 give -1.
int SettingsDialog::actionOfRow (int row) { return juce::isPositiveAndBelow (row, rowCount) ? rowActions[row] : -1; }

// The inverse of actionOfRow, found by searching the table: action 9 gives row 7, and an action
// without a row gives -1.
int SettingsDialog::rowOfAction (int action)
{
    for (int i = 0; i < rowCount; ++i)
        if (rowActions[i] == action)
            return i;
    return -1;
}

std::vector<int> SettingsDialog::bufferSizeChoices (const juce::Array<int>& offered, int current)
{
    std::vector<int> sizes;
    for (int candidate : { 32, 64, 128, 256, 512, 1024 })
        if (offered.contains (candidate) || candidate == current)
            sizes.push_back (candidate);
    // A running size outside the standard list still needs an entry to be shown as selected. With
    // 64, 96, 128 and 256 offered and 96 running, the loop collects 64, 128, 256 and this step
    // makes it 64, 96, 128, 256; were 128 running, 96 would be left out. Without a device current
    // is 0 and nothing is added.
    if (current > 0 && std::find (sizes.begin(), sizes.end(), current) == sizes.end())
    {
        sizes.push_back (current);
        std::sort (sizes.begin(), sizes.end());
    }
    return sizes;
}

SettingsDialog::SettingsDialog (juce::AudioDeviceManager& devices, KeyMap& keys, bool globalKeysOn, int tabToShow)
    : DialogPanel ("SETTINGS"), deviceManager (devices), keyMap (keys)
{
    // Audio.
    setStyle (testToneButton, "chip", 0, 12.0f, true);
    setStyle (driverPanelButton, "chip", 0, 12.0f, true);
    styleLabel (statusLabel, 12.0f, 0xff2b2621, false, 0.0f);
    statusLabel.setJustificationType (juce::Justification::topLeft);
    styleLabel (channelsHint, 12.0f, 0xff6b6156, false, 0.0f);
    channelsHint.setJustificationType (juce::Justification::topLeft);
    channelsHint.setText ("Channels: choose the input in INPUT and the output in MIX (top right of each panel).",
                          juce::dontSendNotification);
    // Added without being shown; showTab at the end of the constructor makes the controls of the
    // chosen tab visible.
    for (auto* c : std::initializer_list<juce::Component*> { &inputDevice, &outputDevice, &sampleRate, &testToneButton,
                                                              &statusLabel, &channelsHint, &driver, &driverPanelButton })
        addChildComponent (c);
    // These handlers react to the user's choices alone, because fillCombo changes the boxes
    // without notification. Otherwise a refresh would call the setters, which refresh again.
    driver.onChange = [this] { setDriverType (driver.getText()); };
    inputDevice.onChange = [this] { setDevice (true, inputDevice.getText()); };
    outputDevice.onChange = [this] { setDevice (false, outputDevice.getText()); };
    sampleRate.onChange = [this] { setSampleRate (sampleRate.getText()); };
    testToneButton.onClick = [this] { deviceManager.playTestSound(); };
    driverPanelButton.onClick = [this] { showDriverPanel(); };

    // Runs while keyRows is still empty, so the layout it triggers places no hotkey rows yet. It
    // also creates the bufferSize control that showTab switches on and off.
    refreshDeviceSection();

    // Controls.
    keyViewport.setViewedComponent (&keyList, false);
    keyViewport.setScrollBarsShown (true, false);
    keyViewport.setScrollBarThickness (6);
    keyViewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, ink.withAlpha ((juce::uint8) 0x59));
    addChildComponent (keyViewport);
    for (int i = 0; i < rowCount; ++i)
    {
        // keyRows owns the row; keyList below is just its parent on screen.
        auto* row = keyRows.add (new KeyRow());
        row->action = rowActions[i];
        styleLabel (row->nameLabel, 13.0f, 0xff2b2621, false, 0.0f);
        row->nameLabel.setText (keyActionName (row->action), juce::dontSendNotification);
        styleLabel (row->keyLabel, 12.5f, 0xff2b2621, false, 0.0f);
        row->keyLabel.setJustificationType (juce::Justification::centred);
        row->keyLabel.setColour (juce::Label::backgroundColourId, paper);
        row->keyLabel.setColour (juce::Label::outlineColourId, rule);
        row->learnButton.setButtonText ("LEARN");
        setStyle (row->learnButton, "outline", 0, 11.0f, true);
        // Captures the row number, not the action, since toggleLearning and learningRow count in
        // rows.
        row->learnButton.onClick = [this, i] { toggleLearning (i); };
        row->addAndMakeVisible (row->nameLabel);
        row->addAndMakeVisible (row->keyLabel);
        row->addAndMakeVisible (row->learnButton);
        keyList.addAndMakeVisible (row);
    }

    // The item id is the number of seconds itself, so the selected id can be stored as the jump
    // without a lookup.
    for (int n : { 1, 2, 3, 5, 10, 15 })
        jumpBy.addItem (juce::String (n) + " s", n);
    // The stored value is rounded to whole seconds to find its item: 9.8 selects 10 s. A value
    // with no item, such as 7, shows 5 s, while keyMap keeps its 7 until the user picks something.
    const auto jump = (int) std::lround (keyMap.seekSeconds);
    jumpBy.setSelectedId (jumpBy.indexOfItemId (jump) >= 0 ? jump : 5, juce::dontSendNotification);
    jumpBy.onChange = [this] {
        // ComboBox reports id 0 when nothing is selected, which must not become a jump of zero
        // seconds.
        if (jumpBy.getSelectedId() <= 0)
            return;
        keyMap.seekSeconds = jumpBy.getSelectedId();
        if (onKeysChanged)
            onKeysChanged();
    };

    const bool available = KeyHook::isGlobalAvailable();
    // Where global keys are unavailable the box is shown off and disabled whatever globalKeysOn
    // says. It is set without notification, so the owner is not told of a change the user did not
    // make.
    globalKeys.setToggleState (globalKeysOn && available, juce::dontSendNotification);
    globalKeys.setEnabled (available);
    globalKeys.onClick = [this] {
        if (onGlobalKeysChanged)
            onGlobalKeysChanged (globalKeys.getToggleState());
    };
    // The escaped bytes are an en dash in UTF-8. juce::String needs the CharPointer_UTF8 wrapper,
    // as its plain char constructor expects ASCII.
    instrumentControl.setButtonText (juce::String (juce::CharPointer_UTF8 ("Control by instrument \xe2\x80\x93 coming in version 2")));
    instrumentControl.setEnabled (false);
    styleLabel (globalKeysHint, 11.5f, 0xff6b6156, false, 0.0f);
    globalKeysHint.setJustificationType (juce::Justification::topLeft);
    globalKeysHint.setText (available ? "e.g. a PDF with the chords." : "Not available here: this needs an X11 desktop.",
                            juce::dontSendNotification);
    styleLabel (instrumentControlHint, 11.5f, 0x996b6156, false, 0.0f);
    instrumentControlHint.setJustificationType (juce::Justification::topLeft);
    instrumentControlHint.setText ("Two hits on the muted strings = play / pause, three = back to start.",
                                   juce::dontSendNotification);
    for (auto* c : std::initializer_list<juce::Component*> { &jumpBy, &globalKeys, &instrumentControl, &globalKeysHint,
                                                              &instrumentControlHint })
        addChildComponent (c);

    setStyle (doneButton, "accent", 0xff8a7a3a, 12.0f, true);
    // There is nothing to apply here, because device and key changes take effect as they are made.
    doneButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (doneButton);

    // Has to come after the rows and controls exist, since it sets their visibility and fills in
    // the key texts.
    showTab (tabToShow);
    startTimer (500);
}

SettingsDialog::~SettingsDialog() { stopTimer(); }

// Out-of-range tabs are clamped, so 5 opens tab 1. Switching also ends a capture in progress;
// otherwise key strokes would still be taken for a row that is no longer visible.
void SettingsDialog::showTab (int t)
{
    tab = juce::jlimit (0, 1, t);
    learningRow = -1;
    const bool audio = tab == 0;
    for (auto* c : std::initializer_list<juce::Component*> { &inputDevice, &outputDevice, &sampleRate, &testToneButton,
                                                              &statusLabel, &channelsHint, &driver })
        c->setVisible (audio);
    if (bufferSize != nullptr)
        bufferSize->setVisible (audio);
    for (auto* c : std::initializer_list<juce::Component*> { &keyViewport, &jumpBy, &globalKeys, &instrumentControl,
                                                              &globalKeysHint, &instrumentControlHint })
        c->setVisible (! audio);
    // Kept out of the list above because it depends on the current device as well as on the tab.
    driverPanelButton.setVisible (audio && currentDeviceHasPanel());
    refreshKeyRows();
    // Brings the status line up to date now instead of at the next half-second tick.
    timerCallback();
    repaint();
}

bool SettingsDialog::currentDeviceHasPanel() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->hasControlPanel();
}

// Polls the owner for the status text twice a second. Until getStatusText is set the label keeps
// what it has.
void SettingsDialog::timerCallback()
{
    if (getStatusText)
        statusLabel.setText (getStatusText(), juce::dontSendNotification);
}

// Item ids are the list index plus one, because ComboBox reserves 0 for no selection. Empty names
// are skipped but still use up their number: "A", "", "B" get ids 1 and 3. The first name equal to
// selected wins, and when none matches the id stays 0 and the box shows no choice.
void SettingsDialog::fillCombo (juce::ComboBox& box, const juce::StringArray& names, const juce::String& selected)
{
    box.clear (juce::dontSendNotification);
    for (int i = 0; i < names.size(); ++i)
        if (names[i].isNotEmpty())
            box.addItem (names[i], i + 1);
    int id = 0;
    for (int i = 0; i < names.size() && id == 0; ++i)
        if (names[i].isNotEmpty() && names[i] == selected)
            id = i + 1;
    box.setSelectedId (id, juce::dontSendNotification);
}

// Reads the whole audio state from the device manager into the controls and never writes to it.
// The setters call it after a change, whether that was accepted or rolled back. Do not call it
// directly from bufferSize's own callback, because it destroys and replaces that control.
void SettingsDialog::refreshDeviceSection()
{
    const auto setup = deviceManager.getAudioDeviceSetup();
    if (auto* type = deviceManager.getCurrentDeviceTypeObject())
    {
        // JUCE requires a scan before the names are asked for, and scanning again picks up devices
        // plugged in since the last refresh. With no current type this block is skipped and both
        // lists keep their contents.
        type->scanForDevices();
        fillCombo (inputDevice, type->getDeviceNames (true), setup.inputDeviceName);
        fillCombo (outputDevice, type->getDeviceNames (false), setup.outputDeviceName);
    }

    const auto currentType = deviceManager.getCurrentAudioDeviceType();
    juce::StringArray types;
    for (auto* t : deviceManager.getAvailableDeviceTypes())
    {
        const auto name = t->getTypeName();
        // The type in use is listed whatever its name, so the selection below has an entry to
        // match.
        if (name == "ALSA" || name == "JACK" || (name == currentType && currentType.isNotEmpty()))
            types.add (name);
    }
    fillCombo (driver, types, currentType);

    auto* device = deviceManager.getCurrentAudioDevice();
    juce::StringArray rates;
    juce::String currentRate;
    if (device != nullptr)
    {
        // The list and currentRate have to be formatted alike, since fillCombo selects by
        // comparing text: 44100.0 becomes "44100 Hz" in both. setSampleRate turns the text back
        // into a number.
        for (auto r : device->getAvailableSampleRates())
            rates.add (juce::String ((juce::int64) r) + " Hz");
        currentRate = juce::String ((juce::int64) device->getCurrentSampleRate()) + " Hz";
    }
    fillCombo (sampleRate, rates, currentRate);

    const auto currentSize = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
    bufferSizes = bufferSizeChoices (device != nullptr ? device->getAvailableBufferSizes() : juce::Array<int>(), currentSize);

    if (bufferSize != nullptr)
        removeChildComponent (bufferSize.get());
    juce::StringArray labels;
    for (auto size : bufferSizes)
        labels.add (juce::String (size));
    // The labels are handed over at construction, so a changed list of sizes means a new control.
    // The assignment deletes the old one.
    bufferSize = std::make_unique<Segmented> (labels, true);
    const auto selected = std::find (bufferSizes.begin(), bufferSizes.end(), currentSize);
    // A running device's size is found here because bufferSizeChoices adds it when needed; without
    // a device the index is -1.
    bufferSize->setSelectedIndex (selected != bufferSizes.end() ? (int) (selected - bufferSizes.begin()) : -1);
    bufferSize->onChange = [this] (int i) { setBufferSize (i); };
    addChildComponent (*bufferSize);
    bufferSize->setVisible (tab == 0);

    driverPanelButton.setVisible (tab == 0 && currentDeviceHasPanel());
    // The new bufferSize control has no bounds until the layout runs.
    resized();
    timerCallback();
}

// setAudioDeviceSetup returns an error text, empty on success. The old setup has to be read before
// the attempt, and it is restored only if a device was open, as otherwise there is nothing to go
// back to.
void SettingsDialog::applySetup (const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    const auto before = deviceManager.getAudioDeviceSetup();
    const bool hadDevice = deviceManager.getCurrentAudioDevice() != nullptr;
    if (deviceManager.setAudioDeviceSetup (setup, true).isNotEmpty() && hadDevice)
        deviceManager.setAudioDeviceSetup (before, true);
}

void SettingsDialog::setDriverType (const juce::String& name)
{
    if (name.isEmpty() || name == deviceManager.getCurrentAudioDeviceType())
        return;
    deviceManager.setCurrentAudioDeviceType (name, true);
    auto setup = deviceManager.getAudioDeviceSetup();
    // Selects the first input and the first two outputs on the new driver. The two useDefault
    // flags must be off, or the device manager would use its default channels instead of these
    // bits.
    setup.inputChannels.clear();
    setup.inputChannels.setBit (0);
    setup.outputChannels.clear();
    setup.outputChannels.setRange (0, 2, true);
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    deviceManager.setAudioDeviceSetup (setup, true);
    refreshDeviceSection();
}

void SettingsDialog::setDevice (bool isInput, const juce::String& name)
{
    auto setup = deviceManager.getAudioDeviceSetup();
    // Choosing the name already in use changes nothing, so the device is not reopened and its
    // channel choice survives.
    if (name == (isInput ? setup.inputDeviceName : setup.outputDeviceName))
        return;
    auto* type = deviceManager.getCurrentDeviceTypeObject();
    // Some driver types treat input and output as one device. For those a choice in either box
    // sets both names, because a setup naming two different devices would not fit such a type. The
    // channels go back to the first input and the first output pair, since the previous choice
    // belonged to the other device.
    const bool both = type != nullptr && ! type->hasSeparateInputsAndOutputs();
    if (isInput || both)
    {
        setup.inputDeviceName = name;
        setup.inputChannels.clear();
        setup.inputChannels.setBit (0);
        setup.useDefaultInputChannels = false;
    }
    if (! isInput || both)
    {
        setup.outputDeviceName = name;
        setup.outputChannels.clear();
        setup.outputChannels.setRange (0, 2, true);
        setup.useDefaultOutputChannels = false;
    }
    applySetup (setup);
    refreshDeviceSection();
}

void SettingsDialog::setSampleRate (const juce::String& text)
{
    auto setup = deviceManager.getAudioDeviceSetup();
    // Strips the unit added by refreshDeviceSection: "48000 Hz" becomes 48000.0.
    setup.sampleRate = text.retainCharacters ("0123456789").getDoubleValue();
    applySetup (setup);
    refreshDeviceSection();
}

// The index refers to bufferSizes as filled by the last refresh, which has the same order as the
// segments. An index outside it, including -1 for no selection, is ignored.
void SettingsDialog::setBufferSize (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) bufferSizes.size()))
        return;
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.bufferSize = bufferSizes[(size_t) index];
    applySetup (setup);
    // This runs inside the click of a segment of the control the refresh replaces: rebuild it once the
    // click has been delivered.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SettingsDialog> (this)] {
        // The dialog may be deleted before the message arrives; the SafePointer is then null and
        // the refresh is dropped.
        if (safe != nullptr)
            safe->refreshDeviceSection();
    });
}

void SettingsDialog::showDriverPanel()
{
    // showControlPanel returns true when the device has to be reopened for its new settings to
    // count, hence the close and restart. The device pointer must not be used after the close. The
    // refresh at the end runs in either case and fetches the device anew.
    if (auto* device = deviceManager.getCurrentAudioDevice(); device != nullptr && device->hasControlPanel())
        if (device->showControlPanel())
        {
            deviceManager.closeAudioDevice();
            deviceManager.restartLastAudioDevice();
        }
    refreshDeviceSection();
}

//==================================================================================================
void SettingsDialog::toggleLearning (int row)
{
    // With row 3 learning, LEARN on row 3 gives -1 and stops, while LEARN on row 5 moves the
    // capture there. A row out of range also stops it.
    learningRow = learningRow == row || ! juce::isPositiveAndBelow (row, rowCount) ? -1 : row;
    refreshKeyRows();
}

// The result tells the caller whether the stroke was used up here. Without a learning row it is
// false and nothing changes.
bool SettingsDialog::handleLearnKey (const KeyStroke& stroke)
{
    if (learningRow < 0)
        return false;
    // Repeats of a held key are swallowed without being bound, and the row goes on learning.
    if (stroke.isRepeat)
        return true;
    // Key code 27 without modifiers cancels and leaves the old binding in place, so it cannot be
    // learnt alone; together with a modifier it can.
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
    // Written after the loop above, which also clears this action's own entry if the same key is
    // learnt again. If action 3 had the key and row 5 learns it, action 3 ends up unbound and
    // action 11 holds it.
    auto& learnt = keyMap.keys[(size_t) rowActions[learningRow]];
    learnt.keyCode = stroke.keyCode;
    learnt.modifiers = stroke.modifiers;
    learnt.text = stroke.text;
    learnt.isRepeat = false;
    // Learning ends before the refresh so that the row shows its new key, and the owner is told
    // last, when the key map is complete.
    learningRow = -1;
    refreshKeyRows();
    if (onKeysChanged)
        onKeysChanged();
    return true;
}

// Derives the look of the rows from learningRow and keyMap, so it has to be called after either
// changes. The learning row shows a prompt, an accent colour and CANCEL; an unbound action shows a
// dash.
void SettingsDialog::refreshKeyRows()
{
    for (int i = 0; i < keyRows.size(); ++i)
    {
        auto& row = *keyRows[i];
        const bool learning = i == learningRow;
        const auto& binding = keyMap.keys[(size_t) row.action];
        row.keyLabel.setText (learning ? juce::String (juce::CharPointer_UTF8 ("Press a key\xe2\x80\xa6"))
                                       : binding.isBound() ? binding.text : juce::String ("-"),
                              juce::dontSendNotification);
        auto font = makeFont (12.5f, false);
        if (learning)
            font.setItalic (true);
        row.keyLabel.setFont (font);
        row.keyLabel.setColour (juce::Label::textColourId, learning ? olive : ink);
        row.keyLabel.setColour (juce::Label::outlineColourId, learning ? olive : rule);
        row.learnButton.setToggleState (learning, juce::dontSendNotification);
        const juce::String text = learning ? "CANCEL" : "LEARN";
        if (row.learnButton.getButtonText() != text)
            row.learnButton.setButtonText (text);
    }
    // The highlight behind the learning row is painted by the list, not by the row, so the list
    // needs its own repaint.
    keyList.repaint();
    repaint();
}

// Paints behind the rows, which draw no background themselves. The highlight is about 16 % opaque
// (0x29 of 255). Labels and buttons end at 27 of the 31 pixels, so the separator in the last pixel
// line stays uncovered.
void SettingsDialog::KeyList::paint (juce::Graphics& g)
{
    const auto& rows = dialog->keyRows;
    if (juce::isPositiveAndBelow (dialog->learningRow, rows.size()))
    {
        g.setColour (olive.withAlpha ((juce::uint8) 0x29));
        g.fillRect (rows[dialog->learningRow]->getBounds());
    }
    g.setColour (separator);
    for (auto* row : rows)
        g.fillRect (row->getX(), row->getBottom() - 1, row->getWidth(), 1);
}

//==================================================================================================
void SettingsDialog::mouseDown (const juce::MouseEvent& e)
{
    // The hit areas repeat the headings drawn in paint: 110 wide from x 22 and x 132, 28 high from
    // y 50. A click on the open tab does nothing, so it does not interrupt learning.
    const auto p = e.getEventRelativeTo (this).getPosition();
    if (p.y >= 50 && p.y < 78)
    {
        if (p.x >= 22 && p.x < 132 && tab != 0)
            showTab (0);
        else if (p.x >= 132 && p.x < 242 && tab != 1)
            showTab (1);
    }
}

void SettingsDialog::paint (juce::Graphics& g)
{
    // The base panel goes first so that the headings and captions land on top of it.
    DialogPanel::paint (g);

    const char* tabNames[] = { "AUDIO", "CONTROLS" };
    g.setFont (makeFont (11.5f, true, 0.12f));
    for (int i = 0; i < 2; ++i)
    {
        const int x = 22 + 110 * i;
        g.setColour (i == tab ? ink : grey);
        g.drawText (tabNames[i], x, 50, 110, 28, juce::Justification::centred, false);
        g.setColour (i == tab ? olive : rule);
        g.fillRect (x, 76, 110, 2);
    }

    if (tab == 0)
    {
        g.setColour (grey);
        g.setFont (makeFont (11.0f, true, 0.12f));
        // The y values are the tops of the matching controls in resized, and the captions end at x
        // 162, ten pixels before those controls begin.
        const std::pair<const char*, int> captions[] = {
            { "DRIVER", 98 }, { "INPUT DEVICE", 136 }, { "OUTPUT DEVICE", 174 }, { "SAMPLE RATE", 212 }, { "BUFFER SIZE", 250 }
        };
        for (auto [text, y] : captions)
            g.drawText (text, 22, y, 140, 28, juce::Justification::centredLeft, true);

        int size = 0;
        if (const auto* data = getNamedResource ("ASIOCompatibleLogo_png", size); data != nullptr && size > 0)
        {
            // ImageCache keeps the decoded image, so repaints do not decode the data again.
            const auto logo = juce::ImageCache::getFromMemory (data, size);
            if (logo.isValid())
                g.drawImage (logo, juce::Rectangle<float> (22.0f, 302.0f, 110.0f, 103.0f),
                             juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop);
        }
    }
    else
    {
        g.setColour (ink);
        g.setFont (makeFont (13.0f, false));
        // The text ends 8 pixels before the box: with the box at x 350 it starts at 22 and is 320
        // wide, ending at 342.
        g.drawText ("Back / Forward jump by", std::min (jumpBy.getX() - 8, 22), jumpBy.getY(),
                    std::max (jumpBy.getX() - 30, 0), jumpBy.getHeight(), juce::Justification::centredLeft, true);
    }
}

void SettingsDialog::resized()
{
    const int W = getWidth(), H = getHeight();
    // 172 pixels to the left of the controls plus a margin of 22 on the right.
    const int cw = W - 194;
    driver.setBounds (172, 98, cw, 28);
    inputDevice.setBounds (172, 136, cw, 28);
    outputDevice.setBounds (172, 174, cw, 28);
    sampleRate.setBounds (172, 212, cw, 28);
    if (bufferSize != nullptr)
        bufferSize->setBounds (172, 250, cw, 28);
    statusLabel.setBounds (172, 294, cw, 54);
    channelsHint.setBounds (172, 352, cw, 36);
    testToneButton.setBounds (22, H - 46, 120, 30);
    driverPanelButton.setBounds (152, H - 46, 130, 30);
    doneButton.setBounds (W - 112, H - 46, 90, 30);

    // The hotkey tab.
    const int rows = keyRows.size();
    const int g = std::max (W - 44, 0);
    const int a = std::max (H - 86, 0);
    // At most 9 rows are visible, 279 pixels, or fewer if the dialog is too low; the rest is
    // reached by scrolling.
    const int L = std::min (std::min (rows, 9) * rowHeight, a);
    const int s = rows > 9 ? 12 : 0;
    // With more than 9 rows the viewport extends 12 pixels into the right margin to hold the
    // scroll bar, so the rows keep the full content width. At W = 560, g is 516, the viewport is
    // 528 wide and the list 516.
    keyViewport.setBounds (22, 86, std::max (std::max (g + 2 * s, 0) - s, 0), std::max (L, 0));
    // Position is kept because it is the viewport's scroll offset; resetting it would jump the
    // list to the top on each layout.
    keyList.setBounds (keyList.getX(), keyList.getY(), keyViewport.getWidth() - s, rows * rowHeight);
    const int lw = keyList.getWidth();
    for (int j = 0; j < rows; ++j)
    {
        auto& row = *keyRows[j];
        row.setBounds (0, rowHeight * j, lw, rowHeight);
        // Columns are laid out from the right: a list 516 wide puts LEARN at 446, the key at 328
        // to 438 and leaves 328 for the name. The clamps keep widths from going negative in a
        // narrow dialog.
        const int learnW = std::min (lw, 70);
        const int h = std::max (rowHeight - 8, 0);
        row.learnButton.setBounds (lw - learnW, 4, learnW, h);
        const int keyRight = std::max (lw - learnW - 8, 0);
        const int keyX = std::max (keyRight - 110, 0);
        row.keyLabel.setBounds (keyX, 4, keyRight - keyX, h);
        row.nameLabel.setBounds (0, 4, keyX, h);
    }

    int r = a - L;
    int y = 86 + L;
    // Hands out the height left below the list from top to bottom, so the order of the calls is
    // the order on screen. A request gets what remains: with 115 pixels left, the last check box
    // gets 16 of its 22 and its hint gets 0.
    const auto take = [&r, &y] (int want) {
        const int got = std::min (r, want);
        r -= got;
        const int at = y;
        y += got;
        return std::pair<int, int> (at, got);
    };
    const auto [jy, jh] = take (31);
    jumpBy.setBounds (W - 210, jy + 4, 110, std::max (jh - 8, 0));
    // The result is unused because this call just leaves a gap.
    take (8);
    const auto [gy, gh] = take (22);
    globalKeys.setBounds (22, gy, g, gh);
    const auto [hy, hh] = take (34);
    globalKeysHint.setBounds (48, hy, std::max (g - 26, 0), hh);
    take (4);
    const auto [iy, ih] = take (22);
    instrumentControl.setBounds (22, iy, g, ih);
    const auto [ty, th] = take (20);
    instrumentControlHint.setBounds (48, ty, std::max (g - 26, 0), th);
}
} // namespace ks
