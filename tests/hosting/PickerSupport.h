#pragma once

#include "audio/BuiltinPlugins.h"
#include "hosting/PluginPicker.h"
#include "ui/look/Look.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace juce
{
inline void PrintTo (const String& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo (const StringArray& a, std::ostream* os)
{
    *os << "{ ";
    for (const auto& s : a)
        *os << '"' << s.toStdString() << "\" ";
    *os << "}";
}
} // namespace juce

namespace ks::test
{
// A hosted effect as a scan would describe it; the path makes its identifier unique.
inline juce::PluginDescription effect (const juce::String& name, const juce::String& maker,
                                       const juce::String& category = "Fx", const juce::String& format = "VST3")
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.manufacturerName = maker;
    d.category = category;
    d.pluginFormatName = format;
    d.fileOrIdentifier = "/vst3/" + maker + "/" + name + ".vst3";
    d.uniqueId = d.deprecatedUid = (int) d.fileOrIdentifier.hashCode();
    d.numInputChannels = d.numOutputChannels = 2;
    return d;
}

// The built-ins followed by the effects, as the catalog lists them.
inline std::vector<juce::PluginDescription> withBuiltins (const std::vector<juce::PluginDescription>& effects)
{
    std::vector<juce::PluginDescription> all;
    for (const auto& d : getBuiltinPluginDescriptions())
        all.push_back (d);
    all.insert (all.end(), effects.begin(), effects.end());
    return all;
}

inline juce::String idOf (const juce::PluginDescription& d) { return d.createIdentifierString(); }

// The main screen's stand-in: a 920 x 552 component in the window colour that the picker covers.
class PickerHost : public juce::Component
{
public:
    PickerHost() { setSize (920, 552); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff2b2824)); }
};

// The rows as short texts: "# TITLE (count)" for a collapsible header, "# TITLE" for another,
// "Name" for a plug-in row, "Name / sub" with subtitle, and "!" after a hidden one.
inline juce::StringArray rowTexts (const PluginPicker& p)
{
    juce::StringArray out;
    for (const auto& r : p.getRows())
    {
        if (r.isHeader)
            out.add ("# " + r.text + (r.key.isNotEmpty() ? " (" + juce::String (r.count) + ")" : juce::String())
                     + (r.hasClear ? " CLEAR" : ""));
        else
            out.add (r.text + (r.showSubtitle ? " / sub" : "") + (r.hidden ? " !" : ""));
    }
    return out;
}

// A test with the application look, a host and a picker opened over it.
class PickerTest : public ::testing::Test
{
protected:
    PickerTest() { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
    ~PickerTest() override
    {
        picker.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    PluginPicker& open (const std::vector<juce::PluginDescription>& list, const juce::PluginDescription* current = nullptr,
                        juce::Rectangle<int> anchor = { 226, 276, 132, 186 }, int slot = 1)
    {
        picker.reset();
        picker = std::make_unique<PluginPicker> (list, slot, anchor, &state, current);
        picker->onChoose = [this] (const juce::PluginDescription& d) { chosen.push_back (d); };
        picker->onClose = [this] { ++closes; };
        picker->onRescan = [this] { ++rescans; };
        picker->onStateChanged = [this] { ++stateChanges; };
        host.addAndMakeVisible (*picker);
        return *picker;
    }

    // The selected row as its text, or empty.
    juce::String selectedText() const
    {
        const auto row = picker->list.getSelectedRow();
        return juce::isPositiveAndBelow (row, (int) picker->getRows().size()) ? rowTexts (*picker)[row] : juce::String();
    }

    int rowOf (const juce::String& text) const { return rowTexts (*picker).indexOf (text); }

    // The search text changed, as the search box reports it.
    void type (const juce::String& text)
    {
        picker->searchBox.setText (text, false);
        picker->textEditorTextChanged (picker->searchBox);
    }

    // A click on a row as the list delivers it: an event on the list at x, in the middle of the row.
    void click (int row, int x, bool right = false)
    {
        const juce::Point<float> pos ((float) x, (float) (row * PluginPicker::rowHeight + 12));
        const auto mods = right ? juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier) : juce::ModifierKeys();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &picker->list, &picker->list, now, pos, now, 1, false);
        picker->listBoxItemClicked (row, e);
    }

    int contentWidth() const { return picker->list.getVisibleContentWidth(); }

    ks::Look look;
    PickerHost host;
    PickerState state;
    std::unique_ptr<PluginPicker> picker;
    std::vector<juce::PluginDescription> chosen;
    int closes = 0, rescans = 0, stateChanges = 0;
};
} // namespace ks::test
