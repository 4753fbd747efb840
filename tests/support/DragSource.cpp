// A window that starts a real drag of the files named on its command line when the mouse is dragged in
// it, as a file manager would; the tests carry the drag onto Kestrolin with xdotool. It quits once the
// drag has ended, or after 30 s.

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class Source : public juce::Component, public juce::DragAndDropContainer
{
public:
    explicit Source (juce::StringArray f) : files (std::move (f)) { setSize (200, 200); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (started || e.getDistanceFromDragStart() < 4)
            return;
        started = true;
        performExternalDragDropOfFiles (files, false, this, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    }

private:
    juce::StringArray files;
    bool started = false;
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::StringArray files;
    for (int i = 1; i < argc; ++i)
        files.add (juce::String::fromUTF8 (argv[i]));
    juce::DocumentWindow window ("Drag source", juce::Colours::black, 0, true);
    window.setUsingNativeTitleBar (true);
    window.setContentOwned (new Source (files), true);
    window.setTopLeftPosition (1900, 100);
    window.setVisible (true);
    juce::Timer::callAfterDelay (30000, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
