#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class KestrolinApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Kestrolin"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String&) override
    {
        window = std::make_unique<juce::DocumentWindow> ("Kestrolin", juce::Colours::black, juce::DocumentWindow::allButtons);
        window->setUsingNativeTitleBar (true);
        window->centreWithSize (1150, 690);
        window->setVisible (true);
    }

    void shutdown() override { window.reset(); }
    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace

START_JUCE_APPLICATION (KestrolinApplication)
