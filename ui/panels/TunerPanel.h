#pragma once

#include "audio/AudioEngine.h"
#include "audio/Tuner.h"
#include "ui/look/ChipSwitch.h"
#include "ui/look/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace ks
{
// Note names with real accidentals: a token such as "C#" or "Bb" is drawn as its letter followed by a
// drawn sharp or flat sign, because the application's typefaces have neither symbol.
bool isNoteWithAccidental (const juce::String& token);
float measureNoteText (const juce::Font& font, const juce::String& text, bool upperCase);
// Draws the text's tokens from x on the baseline; returns the x after the last one.
float drawNoteText (juce::Graphics& g, const juce::Font& font, const juce::String& text, float x, float baselineY,
                    bool upperCase);
void drawFlatSign (juce::Graphics& g, juce::Rectangle<float> area);
void drawSharpSign (juce::Graphics& g, juce::Rectangle<float> area);

// The tuner shown in the main screen's overlay: about thirty times a second it reads the newest 0.1 s of
// the instrument from the engine's tuner ring, detects the pitch and shows the note, its cents on a
// needle and the matched string of the chosen tuning. It never owns the engine; it writes only the
// engine's tuner mute flag and reports every choice through its callbacks.
// A tick draws again only the parts of the reading that changed, inside an opaque area of its own, so that
// the screen under the panel is never drawn by a tick: on a slow machine a tick that drew the whole panel
// and the screen beneath it took longer than the tick, and the window's input then waited behind it.
class TunerPanel : public juce::Component, public juce::Timer
{
public:
    // The tuning selector at the top of the panel; a click opens the tuning menu.
    class TuningBox : public juce::Component
    {
    public:
        void mouseDown (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        TunerPanel* owner = nullptr;
    };

    // The reading between the top row and the bottom row: the note, the dial with its needle and arrows,
    // the information line and the strings. Opaque, it is drawn again alone.
    class ReadingArea : public juce::Component
    {
    public:
        ReadingArea();
        void paint (juce::Graphics&) override;

        TunerPanel* owner = nullptr;
    };

    TunerPanel (AudioEngine& engine, double referenceHz, bool muted, int tuningIndex);
    ~TunerPanel() override;

    std::function<void (double)> onReferenceChanged;
    std::function<void (bool)> onMuteChanged;
    std::function<void (const juce::String&)> onTuningChanged;
    std::function<void()> onClose;

    void setReference (double hz);
    void setTuning (int index);
    void showTuningMenu();
    juce::PopupMenu makeTuningMenu() const;
    // The menu's answer; the panel may be gone by then.
    static void tuningMenuResult (juce::Component::SafePointer<TunerPanel> panel, int id);

    // The end of a needle of this length for a deviation, around the dial's pivot.
    juce::Point<float> needlePoint (float cents, float radius) const;

    double getReference() const { return reference; }
    int getTuningIndex() const { return tuningIndex; }
    const TunerReading& getReading() const { return reading; }
    // The line under the dial: the frequency, the deviation and which way to turn the peg.
    juce::String getInfoText() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

protected:
    // The tick's clock, in milliseconds; tests step it without waiting.
    virtual double nowMs() const;

private:
    friend class TunerPanelTestAccess;

    // What a tick shows; the parts that differ from the last one are drawn again.
    struct Shown
    {
        bool valid = false;
        int note = 0, stringIndex = -1;
        double cents = 0.0;
        juce::String info;
        bool operator== (const Shown&) const = default;
    };
    Shown getShown() const;
    void repaintChanged (const Shown& before, const Shown& after);

    void muteClicked();
    void paintReading (juce::Graphics&) const;
    void paintDial (juce::Graphics&, bool valid, bool inTune, float cents) const;
    void paintInfoLine (juce::Graphics&) const;
    void paintStrings (juce::Graphics&, bool valid, bool inTune) const;

    AudioEngine* engine = nullptr;
    double reference = 440.0;
    int tuningIndex = 0;
    int lockedString = -1;
    TuningBox tuningBox;
    ReadingArea readingArea;
    std::vector<float> samples;
    TunerReading reading;
    double holdUntilMs = 0.0;
    ChipSwitch muteSwitch;
    IconButton closeButton;
    juce::TextButton referenceDownButton { juce::String::fromUTF8 ("\xe2\x97\x80") };
    juce::TextButton referenceUpButton { juce::String::fromUTF8 ("\xe2\x96\xb6") };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerPanel)
};
} // namespace ks
