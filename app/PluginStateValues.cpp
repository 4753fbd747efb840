#include "app/PluginStateValues.h"
#include "platform/SafeXml.h"

#include <cmath>

namespace ks
{
std::unique_ptr<juce::XmlElement> readPluginStateXml (const void* data, int sizeInBytes)
{
    return SafeXml::parseBinary (data, sizeInBytes);
}

void makeParameterValuesFinite (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters)
{
    // The framework takes a parameter's value from any child that names it, whatever the child's type.
    static const juce::Identifier idProperty ("id"), valueProperty ("value");
    for (auto child : state)
    {
        if (! child.hasProperty (valueProperty))
            continue;
        auto* parameter = parameters.getParameter (child.getProperty (idProperty).toString());
        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        // The framework reads the value as a float: a huge double is infinite there.
        const auto value = (float) (double) child.getProperty (valueProperty);
        const auto safe = std::isfinite (value) ? juce::jlimit (range.start, range.end, value)
                                                : parameter->convertFrom0to1 (parameter->getDefaultValue());
        if (safe != value || ! std::isfinite (value))
            child.setProperty (valueProperty, safe, nullptr);
    }
}
} // namespace ks
