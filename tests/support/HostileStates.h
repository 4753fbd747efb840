#pragma once

// Host-given states that a damaged project or a hostile host hands a built-in processor: every value not a
// finite number, values out of range, nesting beyond any state, and seeded mutations of a real state. After
// each the processor's parameters must be finite and in range and a block of audio must come out finite.
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace ks::test
{
inline juce::MemoryBlock binaryState (const juce::String& text)
{
    // The framework's binary form, written by hand so that any text (also no XML at all) can be handed over.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    const auto utf8 = text.toStdString();
    out.writeInt ((int) utf8.size() + 1);
    out.write (utf8.data(), utf8.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The same from raw bytes, which need not be UTF-8.
inline juce::MemoryBlock binaryState (const std::string& utf8)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) utf8.size() + 1);
    out.write (utf8.data(), utf8.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline juce::String stateText (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize())->toString();
}

// Every parameter finite and within its range; the parameter's raw value as the processor reads it.
inline ::testing::AssertionResult parametersInRange (juce::AudioProcessor& p)
{
    for (auto* base : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (base);
        if (ranged == nullptr)
            continue;
        const auto normalised = ranged->getValue();
        const auto value = ranged->convertFrom0to1 (normalised);
        const auto& range = ranged->getNormalisableRange();
        if (! std::isfinite (normalised) || ! std::isfinite (value) || value < range.start || value > range.end)
            return ::testing::AssertionFailure() << ranged->getParameterID() << " = " << value;
    }
    return ::testing::AssertionSuccess();
}

// A few blocks of a loud sine through the processor; true when every output sample is finite.
inline bool blocksComeOutFinite (juce::AudioProcessor& p, int blocks = 4)
{
    const auto channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, 64);
    juce::MidiBuffer midi;
    double phase = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < 64; ++i, phase += 0.06)
            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, i, 0.8f * (float) std::sin (phase));
        p.processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 64; ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    return false;
    }
    return true;
}

// `make` gives a fresh processor with every part switched on that the state's values reach.
template <typename Processor>
void expectEveryBadValueReadsFinite (const std::function<std::unique_ptr<Processor>()>& make)
{
    auto reference = make();
    const auto base = stateText (*reference);
    const auto xml = juce::parseXML (base);
    ASSERT_NE (xml, nullptr);

    const char* const badValues[] = { "nan", "-nan", "inf", "-inf", "1e999", "-1e999", "1e30", "-1e30", "3.4e39" };
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = param->getStringAttribute ("id");
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (reference->getParameters()[0]);
        for (auto* each : reference->getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (each); r != nullptr && r->getParameterID() == id)
                parameter = r;
        const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());

        for (const auto* bad : badValues)
        {
            SCOPED_TRACE (id + " = " + bad);
            auto edited = juce::parseXML (base);
            for (auto* e : edited->getChildWithTagNameIterator ("PARAM"))
                if (e->getStringAttribute ("id") == id)
                    e->setAttribute ("value", bad);

            auto p = make();
            const auto state = binaryState (edited->toString());
            p->setStateInformation (state.getData(), (int) state.getSize());
            ASSERT_TRUE (parametersInRange (*p));
            for (auto* each : p->getParameters())
                if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (each); r != nullptr && r->getParameterID() == id)
                {
                    const auto value = r->convertFrom0to1 (r->getValue());
                    const auto& range = r->getNormalisableRange();
                    // 3.4e39 is finite as a double but infinite as the float the parameter holds.
                    if (! juce::String (bad).contains ("e30"))
                        EXPECT_NEAR (value, defaultValue, 1e-4f);
                    else
                        EXPECT_TRUE (value == range.start || value == range.end) << value;
                }
            p->prepareToPlay (48000.0, 64);
            ASSERT_TRUE (blocksComeOutFinite (*p));
        }
    }
}

template <typename Processor>
void expectDeepStateRefused (const std::function<std::unique_ptr<Processor>()>& make)
{
    auto p = make();
    const auto before = stateText (*p);
    const auto tag = juce::parseXML (before)->getTagName();
    std::string many;
    for (int i = 0; i < 200000; ++i)
        many += "<a>";
    const auto levels = juce::String (many);
    // Plain nesting, and nesting behind a DOCTYPE that the framework's parser skips by counting brackets.
    for (const auto& deep : { "<" + tag + ">" + levels, "<!DOCTYPE x [" + levels + "]>" + "<" + tag + ">" + levels })
    {
        const auto state = binaryState (deep);
        p->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (stateText (*p), before);
    }
}

inline juce::String mutateState (const juce::String& seed, std::mt19937& random)
{
    static const char* const tokens[] = { "nan", "-nan", "inf", "-inf", "1e999", "-1e999", "1e38", "-1e38",
                                          "99999999999999999999", "-1", "0", "\"", "<", ">", "/>", "</",
                                          "<PARAM id=\"x\" value=\"1\"/>", "&#0;", "&bogus;", "<!--", "-->", " " };
    std::string text = seed.toStdString();
    const int edits = 1 + (int) (random() % 3);
    for (int e = 0; e < edits && ! text.empty(); ++e)
    {
        const auto at = (size_t) (random() % text.size());
        switch (random() % 5)
        {
            case 0: text[at] = (char) (random() % 256); break;
            case 1: text.erase (at, 1 + random() % 8); break;
            case 2: text.insert (at, tokens[random() % std::size (tokens)]); break;
            case 3: text.insert (at, text.substr (at, random() % 120)); break;
            default:
            {
                // A number where the state keeps them: inside a value="..." attribute.
                const auto value = text.find ("value=\"", at);
                if (value != std::string::npos)
                    text.insert (value + 7, tokens[random() % 10]);
                break;
            }
        }
    }
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

template <typename Processor>
void expectMutatedStatesReadFinite (const std::function<std::unique_ptr<Processor>()>& make, unsigned int seed, int cases)
{
    const auto base = stateText (*make());
    std::mt19937 random (seed);
    auto p = make();
    p->prepareToPlay (48000.0, 64);
    for (int i = 0; i < cases; ++i)
    {
        const auto text = mutateState (base, random);
        const auto state = binaryState (text);
        p->setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (parametersInRange (*p)) << text;
        ASSERT_TRUE (blocksComeOutFinite (*p, 1)) << text;
    }
}
// A state whose text values hold bytes that are not UTF-8 (a lone continuation byte, a sequence cut short
// at the end) is refused as a whole: the processor's state stays as it was. `damage` gives the state text
// with the bytes put in where a text value of the processor's state is.
template <typename Processor>
void expectInvalidUtf8Refused (const std::function<std::unique_ptr<Processor>()>& make,
                               const std::function<std::string (const std::string&, const std::string&)>& damage)
{
    auto p = make();
    const auto before = stateText (*p);
    const auto seed = before.toStdString();
    for (const std::string bytes : { "\xac", "\xc3", "\xf0", "\xf0\x9f", "\xed\xa0\x80", "\xc0\xae", "\xff" })
    {
        const auto state = binaryState (damage (seed, bytes));
        p->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (stateText (*p), before);
        ASSERT_TRUE (parametersInRange (*p));
    }
}

// A state whose text values are each `length` characters of "é": the processor keeps at most a name's
// length of each (the framework's text appends are quadratic on such a name).
template <typename Processor>
void expectLongNamesCut (const std::function<std::unique_ptr<Processor>()>& make, const juce::StringArray& names, int length, int kept)
{
    auto p = make();
    auto xml = juce::parseXML (stateText (*p));
    ASSERT_NE (xml, nullptr);
    const auto letter = juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"));
    juce::String name;
    {
        juce::MemoryOutputStream text;
        for (int i = 0; i < length; ++i)
            text << "\xc3\xa9";
        name = text.toUTF8();
    }
    for (const auto& key : names)
        xml->setAttribute (key, name);
    const auto state = binaryState (xml->toString());
    p->setStateInformation (state.getData(), (int) state.getSize());

    const auto after = juce::parseXML (stateText (*p));
    ASSERT_NE (after, nullptr);
    for (const auto& key : names)
        EXPECT_EQ (after->getStringAttribute (key), juce::String::repeatedString (letter, kept)) << key;
}
} // namespace ks::test
