/*
 * Builds the page for one instrument, where 1 means bass and other values mean guitar, and keeps
 * its colours, texts and meter in step with the processor. Parameter IDs are picked once in the
 * constructor; after that, update compares the tiles' selection with shownModel and feeds the
 * visible meter. The meters smooth what they get over dt, store it and ask for a repaint only when
 * the change is large enough to matter. The paint methods then draw from that stored state.
 */
#include "plugins/amp/InstrumentPage.h"

#include "plugins/amp/AmpModelInfo.h"
#include "plugins/amp/TovarinLookAndFeel.h"
#include "plugins/amp/TovarinProcessor.h"

#include <cmath>

namespace
{
juce::String pid (int instrument, const char* guitar, const char* bass) { return instrument == 1 ? bass : guitar; }

// In release builds jassert is empty and the pointer is dereferenced as it is, so each ID used
// here must exist in the processor's parameters.
juce::RangedAudioParameter& parameterOf (TovarinProcessor& p, const juce::String& id)
{
    auto* parameter = p.parameters.getParameter (id);
    jassert (parameter != nullptr);
    return *parameter;
}

void drawWell (juce::Graphics& g, const juce::Component& c)
{
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (c.getWidth() - 1, 0), (float) juce::jmax (c.getHeight() - 1, 0));
    g.setColour (juce::Colour (0xffd9cfb6));
    g.fillRoundedRectangle (r, 7.0f);
    g.setColour (juce::Colour (0xffb9ae98));
    g.drawRoundedRectangle (r, 7.0f, 1.0f);
}

constexpr float reflectionHeights[12] = { 0.92f, 0.71f, 0.85f, 0.64f, 0.97f, 0.78f, 0.88f, 0.69f, 0.94f, 0.81f, 0.74f, 0.90f };

// Height of bar i as a share of the full height. It falls linearly with the bar's position m and
// reaches zero at m = (amount + 0.8) / 1.5, so at 0.53 for amount 0 and 1.2 for amount 1. The
// table makes the row uneven, and the first four bars get a larger factor.
float reflectionDecay (int i, float amount)
{
    const auto m = (float) i * 1.5f / 40.0f + 0.02f;
    return juce::jmax (1.0f - (m * 60.0f / (amount + 0.8f)) / 40.0f, 0.0f) * reflectionHeights[i % 12] * (i < 4 ? 0.75f : 0.62f);
}
} // namespace

//==============================================================================
void GrMeter::setGainReduction (float reductionDb, float dt)
{
    const auto t = juce::jlimit (0.0f, 12.0f, -reductionDb);
    const auto g = gainReductionDb;
    // A rise is taken whole; a fall covers 4 * dt of the gap, so from 6 to 0 dB with dt 0.05 the
    // next value is 4.8. The cap at 1 stops a long dt from overshooting.
    const auto next = t > g ? t : g + juce::jmin (4.0f * dt, 1.0f) * (t - g);
    if (std::abs (next - g) > 0.01f)
    {
        gainReductionDb = next;
        repaint();
    }
}

void GrMeter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    drawWell (g, *this);

    auto grFont = getLatoFont (9.5f, true);
    grFont.setExtraKerningFactor (0.12f);
    g.setColour (juce::Colour (0xff6b6156));
    g.setFont (grFont);
    g.drawText ("GR", juce::Rectangle<float> (w - 54.5f, 6.5f, 40.0f, 12.0f), juce::Justification::centredRight, false);

    const auto xr = w - 14.5f, bw = w - 29.0f;
    g.setColour (juce::Colour (0xffb9ae98));
    g.fillRoundedRectangle (14.5f, h / 2.0f - 4.0f, bw, 10.0f, 3.0f);
    if (gainReductionDb > 0.05f)
    {
        // Zero reduction is the right end: with a width of 180, bw is 151 and 3 dB puts x1 at
        // 127.75, leaving a bar 37.75 wide.
        const auto x1 = (1.0f - gainReductionDb / 12.0f) * bw + 14.5f;
        g.setColour (juce::Colour (0xff8a7f3c));
        g.fillRoundedRectangle (x1, h / 2.0f - 4.0f, juce::jmax (bw + 14.5f - x1, 0.0f), 10.0f, 3.0f);
    }

    g.setFont (getLatoFont (9.0f, false));
    for (const int n : { 0, 3, 6, 9, 12 })
    {
        const auto x = xr - ((float) n / 12.0f) * bw;
        g.setColour (juce::Colour (0xff8b8172));
        g.drawLine (x, h / 2.0f + 10.0f, x, h / 2.0f + 15.0f, 1.0f);
        g.setColour (juce::Colour (0xff6b6156));
        g.drawText (n == 0 ? juce::String ("0") : juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) + juce::String (n),
                    juce::Rectangle<float> (x - 15.0f, h / 2.0f + 15.0f, 30.0f, 12.0f), juce::Justification::centred, false);
    }
}

//==============================================================================
void ReverbView::setLevel (float newAmount, float reverbLevel, float dt)
{
    const auto t = juce::jlimit (0.0f, 1.0f, reverbLevel * 8.0f);
    const auto v = level;
    // Faster up than down: with dt 0.02 the level closes 40 percent of the gap when rising and 8
    // percent when falling.
    const auto rate = t > v ? 20.0f : 4.0f;
    const auto next = v + juce::jmin (rate * dt, 1.0f) * (t - v);
    // NaN never equals itself, so it counts as a change.
    if (! (newAmount == amount) || std::abs (next - v) > 0.003f)
    {
        amount = newAmount;
        level = next;
        repaint();
    }
}

int ReverbView::getNumReflections() const
{
    // Uses the same 0.01 cut-off as paint, so the count equals the bars drawn: 14 at amount 0, 31
    // at amount 1.
    int n = 0;
    while (n < 40 && reflectionDecay (n, amount) > 0.01f)
        ++n;
    return n;
}

juce::uint8 ReverbView::getReflectionAlpha() const
{
    // Amount 0 gives 0.4475, or 114 of 255; full opacity is reached from an amount of about 0.71.
    const auto a = juce::jmin (amount * 1.2f + 0.15f, 1.0f) * 0.65f + 0.35f;
    return a <= 0.0f ? 0 : a >= 1.0f ? 255 : (juce::uint8) juce::roundToInt (a * 255.0f);
}

void ReverbView::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    drawWell (g, *this);

    const auto fy = h - 12.5f, fw = w - 29.0f;
    g.setColour (juce::Colour (0xffd3c8b0));
    g.fillRect (juce::Rectangle<float> (14.5f, fy, fw, 1.0f));
    const auto bh = fy - 10.5f;
    g.setColour (juce::Colour (0xff6b6156));
    g.fillRoundedRectangle (14.5f, 10.5f, 3.0f, bh, 1.5f);

    // k shrinks each channel's distance to white: at level 0 the colour stays as it is, at level 1
    // k is 2/3 and 0x2f (47) becomes 116.
    const auto k = 1.0f / (level * 0.5f + 1.0f);
    const auto lift = [k] (int c) { return (juce::uint8) (255.0f - (255.0f - (float) c) * k); };
    g.setColour (juce::Colour (lift (0x2f), lift (0x6e), lift (0x6a), getReflectionAlpha()));
    for (int i = 0; i < 40; ++i)
    {
        const auto o = reflectionDecay (i, amount);
        if (o <= 0.01f)
            break;
        // Must match the m in reflectionDecay, or a bar's place and its height would disagree.
        const auto m = (float) i * 1.5f / 40.0f + 0.02f;
        g.fillRoundedRectangle (22.5f + (fw - 10.0f) * m / 1.5f, fy - bh * o, 2.0f, bh * o, 1.0f);
    }
}

//==============================================================================
InstrumentPage::InstrumentPage (TovarinProcessor& p, int instr)
    : processor (p),
      instrument (instr),
      modelTiles (parameterOf (p, pid (instr, "g_model", "b_model")), instr),
      gainKnob (p.parameters, pid (instr, "g_gain", "b_gain"), "GAIN"),
      toneKnob (p.parameters, pid (instr, "g_tone", "b_tone"), "TONE"),
      volumeKnob (p.parameters, pid (instr, "g_volume", "b_volume"), "VOLUME"),
      effectKnob (p.parameters, pid (instr, "g_reverb", "b_comp"), instr == 1 ? "COMP" : "REVERB"),
      cabSwitch (parameterOf (p, pid (instr, "g_cab", "b_cab")))
{
    for (auto* c : std::initializer_list<juce::Component*> { &modelTiles, &gainKnob, &toneKnob, &volumeKnob, &effectKnob, &cabSwitch })
        addAndMakeVisible (c);
    // Both meters exist and get the same bounds in resized, but just one is made visible.
    if (instrument == 1)
        addAndMakeVisible (grMeter);
    else
        addAndMakeVisible (reverbView);
    effectKnob.setAccentColour (juce::Colour (instrument == 1 ? 0xff8a7f3c : 0xff2f6e6a));
    // shownModel is still -1 here, so a selected index of 0 or more sets colours and cabinet text
    // before the first paint.
    update (0.0f);
}

InstrumentPage::~InstrumentPage() = default;

void InstrumentPage::resized()
{
    modelTiles.setBounds (32, 66, 468, 58);
    gainKnob.setBounds (45, 136, 130, 146);
    toneKnob.setBounds (201, 136, 130, 146);
    volumeKnob.setBounds (357, 136, 130, 146);
    cabSwitch.setBounds (32, 316, 468, 26);
    reverbView.setBounds (548, 66, 180, 70);
    grMeter.setBounds (548, 66, 180, 70);
    effectKnob.setBounds (573, 146, 130, 146);
}

void InstrumentPage::update (float dt)
{
    const auto m = modelTiles.selectedIndex;
    if (m != shownModel)
    {
        shownModel = m;
        const auto colour = getModelColour (instrument, m);
        // The effect knob is left out: its colour follows the instrument, not the model.
        for (auto* k : { &gainKnob, &toneKnob, &volumeKnob })
            k->setAccentColour (colour);
        cabSwitch.setCabinetText (colour, getCabinetText (instrument, m));
        repaint();
    }

    // Relaxed loads are enough because each value is shown by itself and orders no other data.
    if (instrument == 1)
        grMeter.setGainReduction (processor.compressorReduction.load (std::memory_order_relaxed), dt);
    else
        reverbView.setLevel (processor.guitarValues[4]->load (std::memory_order_relaxed) * 0.1f,
                             processor.reverbLevel.load (std::memory_order_relaxed), dt);
}

void InstrumentPage::paint (juce::Graphics& g)
{
    // Keeps the initial -1 from being used as a model index.
    const auto& info = getModelInfo (instrument, juce::jmax (shownModel, 0));
    const auto dot = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    drawPluginPanel (g, getLeftPanelBounds().toFloat(), juce::Colour (info.colour), "AMP",
                     juce::String (instrument == 1 ? "Bass" : "Guitar") + dot + info.name, false);
    g.setColour (juce::Colour (0xffd3c8b0));
    g.fillRect (32, 306, 468, 1);

    const bool bass = instrument == 1;
    drawPluginPanel (g, getRightPanelBounds().toFloat(), juce::Colour (bass ? 0xff8a7f3c : 0xff2f6e6a), bass ? "COMP" : "ROOM", {}, false);
    g.setColour (juce::Colour (0xff6b6156));
    g.setFont (getLatoFont (12.0f, false));
    g.drawText (bass ? "Squeeze before the amp" : "Room reverb after the cabinet", 532, 316, 212, 24, juce::Justification::centred, true);
}
