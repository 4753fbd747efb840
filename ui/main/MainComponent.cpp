#include "ui/main/MainComponent.h"
#include "app/ZoomText.h"

namespace ks
{
namespace
{
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Kestrolin";
    o.filenameSuffix = ".settings";
    o.folderName = {};
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}
} // namespace

MainComponent::MainComponent (Options o)
    : options (std::move (o))
{
    options.dataFolder.createDirectory();
    settings = std::make_unique<juce::PropertiesFile> (options.dataFolder.getChildFile ("Kestrolin.settings"), settingsOptions());

    uiScale = readUiScale (*settings);
    windowPos = readWindowPos (*settings);

    setSize (designWidth, designHeight);
}

MainComponent::~MainComponent()
{
    saveSettings();
}

double MainComponent::readUiScale (const juce::PropertySet& values)
{
    double scale = values.getDoubleValue ("scale", 1.25);
    if (values.containsKey ("windowSize"))
        scale = values.getDoubleValue ("windowSize", 1.0) * 1.25;
    else if (values.containsKey ("size"))
        scale = values.getDoubleValue ("size", 1.0) * 1.25;
    return clampZoom (scale);
}

std::optional<juce::Point<int>> MainComponent::readWindowPos (const juce::PropertySet& values)
{
    const auto parts = juce::StringArray::fromTokens (values.getValue ("windowPos"), ",", "");
    if (values.getValue ("windowPos").isEmpty() || parts.size() != 2)
        return std::nullopt;
    return juce::Point<int> (parts[0].trim().getIntValue(), parts[1].trim().getIntValue());
}

void MainComponent::setUiScale (double zoom)
{
    uiScale = clampZoom (zoom);
}

void MainComponent::saveWindowPos (juce::Point<int> position)
{
    windowPos = position;
    settings->setValue ("windowPos", juce::String (position.x) + "," + juce::String (position.y));
}

void MainComponent::saveWindowSize()
{
    settings->setValue ("windowSize", uiScale / 1.25);
}

void MainComponent::saveSettings()
{
    settings->saveIfNeeded();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2b2824));
    g.setColour (juce::Colour (0xfff3ecdb));
    g.setFont (juce::Font (28.0f, juce::Font::bold));
    g.drawText ("Kestrolin", getLocalBounds(), juce::Justification::centred);
}

void MainComponent::resized() {}
} // namespace ks
