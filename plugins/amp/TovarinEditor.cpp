/*
 * Draws the amp's editor: a header with the preset controls above two instrument pages, of which
 * the current instrument's is shown. The processor holds the state; a timer calls
 * refreshFromProcessor() to copy it into the view, so changes made by the host show up as well.
 * The instrument switch and the preset menu change the processor and then call the same refresh at
 * once. The manual button opens a copy of the built-in PDF, or offers to save it when that fails.
 */
#include "plugins/amp/TovarinEditor.h"

#include "app/ExcludeCovered.h"
#include "app/NamedResource.h"
#include "app/ZoomText.h"
#include "plugins/amp/AmpModelInfo.h"
#include "plugins/amp/AmpProgram.h"
#include "plugins/amp/TovarinProcessor.h"
#include "platform/OpenExternally.h"
#include "platform/PrivateFolder.h"
#include "platform/UserFolders.h"

namespace
{
const juce::String ampVersionLabel = "v" + makeVersionText ("0.2.1");
const juce::String ampHeaderSeparator = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));

// The kerning is a fraction of the font height: 0.26 at height 24 adds about 6 pixels after each
// letter.
juce::Font kerned (float height, bool bold, float kerning)
{
    auto f = getLatoFont (height, bold);
    f.setExtraKerningFactor (kerning);
    return f;
}
} // namespace

TovarinEditor::TovarinEditor (TovarinProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), guitarPage (p, 0), bassPage (p, 1),
      presetMenu (p, p, presetBox, previousButton, nextButton, presetDialog)
{
    // Both pages are added hidden; refreshFromProcessor() decides which one shows.
    addChildComponent (guitarPage);
    addChildComponent (bassPage);

    instrumentSwitch.onChange = [this] (int index) {
        // The page is not switched directly: the parameter is set and the refresh reads it back,
        // so the view follows the processor.
        processor.setParameterValue ("instrument", index == 1 ? 1.0f : 0.0f);
        refreshFromProcessor();
    };
    addAndMakeVisible (instrumentSwitch);

    // The factory programs stand under the heading of their instrument.
    presetMenu.sectionAbove = [] (int i) {
        // A heading starts at program 0 and wherever the instrument differs from the program
        // before, so each instrument gets a single heading only if its programs stand together in
        // the table.
        return i == 0 || ampPrograms[i].instrument != ampPrograms[i - 1].instrument
                 ? juce::String (ampPrograms[i].instrument == 1 ? "Bass" : "Guitar")
                 : juce::String();
    };
    presetMenu.onSoundChanged = [this] { refreshFromProcessor(); };
    addAndMakeVisible (presetBox);

    manualButton.onClick = [this] { exportManual(); };
    addAndMakeVisible (previousButton);
    addAndMakeVisible (nextButton);
    addAndMakeVisible (manualButton);

    // Added after the other controls, so it lies in front of them and takes their clicks while it
    // is visible.
    addChildComponent (presetDialog);

    // Needs sectionAbove, set earlier, or the menu would be built without its instrument headings.
    presetMenu.rebuild();
    setLookAndFeel (&lookAndFeel);
    setResizable (false, false);
    setSize (760, 438);
    refreshFromProcessor();
    startTimer (33);
}

TovarinEditor::~TovarinEditor()
{
    stopTimer();
    // The look and feel is a member, so the component has to let go of it before it is destroyed.
    setLookAndFeel (nullptr);
}

// The instrument is kept as a float: above 0.5 is bass (1), anything else guitar (0).
int TovarinEditor::currentInstrument() const { return processor.instrumentValue->load() > 0.5f ? 1 : 0; }

// Places the header's controls from right to left, with remaining as the right edge still free. At
// a width of 760 it starts at 742: the manual button takes 710 to 742, next 670 to 702, the box
// 470 to 666, previous 434 to 466 and the switch 252 to 422.
void TovarinEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    const int rowH = juce::jmin (h, 64);
    int remaining = juce::jmax (w - 18, 0);
    const int y = (rowH - 32) / 2;
    const auto take = [&] (juce::Component& c, int width) {
        const int t = juce::jmin (remaining, width);
        remaining -= t;
        // A control keeps its full width even when less is left, and is then centred on the strip
        // that remains; with enough room t equals width and the offset is 0.
        c.setBounds (remaining + (t - width) / 2, y, width, 32);
    };
    const auto gap = [&] (int g) { remaining -= juce::jmin (remaining, g); };
    take (manualButton, 32);
    gap (8);
    take (nextButton, 32);
    gap (4);
    take (presetBox, 196);
    gap (4);
    take (previousButton, 32);
    gap (12);
    take (instrumentSwitch, 170);

    guitarPage.setBounds (0, 64, w, juce::jmax (h - 64, 0));
    bassPage.setBounds (0, 64, w, juce::jmax (h - 64, 0));
    presetDialog.setBounds (getLocalBounds());
}

void TovarinEditor::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    {
        // The header band and the page's opaque panels hide most of the background: left out of its fill.
        const juce::Graphics::ScopedSaveState state (g);
        // The exclusions last only for this block. Without the saved state, the header drawn below
        // would be clipped away too.
        g.excludeClipRegion ({ 0, 0, w, juce::jmin (h, 64) });
        for (auto* page : { &guitarPage, &bassPage })
            if (page->isVisible())
                for (const auto panel : { InstrumentPage::getLeftPanelBounds(), InstrumentPage::getRightPanelBounds() })
                    ks::excludeCoveredRounded (g, (panel + page->getPosition()).toFloat(), 10.0f);
        g.fillAll (juce::Colour (0xff2b2824));
    }
    g.setColour (juce::Colour (0xff26231f));
    g.fillRect (0, 0, w, juce::jmin (h, 64));
    g.setColour (juce::Colour (0xff000000));
    // A dark line on the last of the header's 64 rows, directly above the pages.
    g.fillRect (0, 63, w, 1);

    g.setColour (juce::Colour (0xfff3ecdb));
    g.setFont (kerned (24.0f, true, 0.26f));
    g.drawText ("TOVARIN", 22, 12, juce::jmax (w - 44, 0), 26, juce::Justification::bottomLeft, true);
    g.setColour (juce::Colour (0xffa59c8c));
    g.setFont (kerned (10.0f, false, 0.16f));
    g.drawText ("VELKARON" + ampHeaderSeparator + "AMP" + ampHeaderSeparator + ampVersionLabel, 22, 42, juce::jmax (w - 44, 0), 14,
                juce::Justification::topLeft, true);
}

void TovarinEditor::timerCallback()
{
    refreshFromProcessor();
    ++tickCount;
    // 60 ticks of 33 ms are about two seconds. Rescanning lists the folder on disk, so it is not
    // done at every tick.
    if (tickCount % 60 == 0)
        presetMenu.rescan();
}

void TovarinEditor::refreshFromProcessor()
{
    const int instr = currentInstrument();
    // Visibility changes only when the instrument does, not at every tick.
    if (instr != shownInstrument)
    {
        shownInstrument = instr;
        guitarPage.setVisible (instr == 0);
        bassPage.setVisible (instr == 1);
    }
    // The first value of each instrument's set is its model number, stored as a float and rounded;
    // with the instrument it picks the switch's colour.
    const auto model = juce::roundToInt ((instr == 1 ? processor.bassValues : processor.guitarValues)[0]->load());
    instrumentSwitch.setState (instr, getModelColour (instr, model));
    (instr == 1 ? bassPage : guitarPage).update (1.0f / 30.0f);
    // Catches a program or preset that was changed elsewhere, such as by the host; the box is
    // rebuilt only if what it shows is out of date.
    presetMenu.refresh();
}

juce::String TovarinEditor::getManualFileName() { return "Tovarin-" + ampVersionLabel + "-Manual.pdf"; }

// An empty file when there is no private folder; exportManual() then goes straight to the save
// dialog.
juce::File TovarinEditor::getManualCopy()
{
    const auto folder = ks::Platform::getPrivateTempFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile (getManualFileName());
}

void TovarinEditor::exportManual()
{
    const char* data = nullptr;
    int size = 0;
    // Searches the embedded resources by original file name and stops at the first PDF with
    // Tovarin in its name. getNamedResource() fills in size.
    for (int i = 0; i < ks::namedResourceCount && data == nullptr; ++i)
    {
        const juce::String file (ks::originalFilenames[i]);
        if (file.endsWithIgnoreCase (".pdf") && file.containsIgnoreCase ("Tovarin"))
        {
            data = ks::getNamedResource (ks::namedResourceList[i], size);
            // Ends the search: with data still null the loop would otherwise go on to the next
            // resource.
            if (data == nullptr)
                break;
        }
    }
    if (data == nullptr || size < 1)
    {
        presetDialog.showMessage ("MANUAL", "The manual is not included in this build.");
        return;
    }

    // The copy lies in this run's private folder: no other user can plant a file or a link there.
    const auto target = getManualCopy();
    // The copy is written only when its size differs from the embedded manual's, so a later click
    // opens the one already there.
    if (target != juce::File())
    {
        // The framework's replace would move the copy over an empty folder in its place.
        if (! target.isDirectory() && target.getSize() != (juce::int64) size)
            target.replaceWithData (data, (size_t) size);
        // Only a successful open ends here. If the copy is missing or no viewer starts, the user
        // is asked where to save the manual.
        if (target.existsAsFile() && ks::Platform::openFile (target))
            return;
    }

    auto docs = ks::Platform::documentsFolder();
    const auto suggested = docs == juce::File() ? juce::File() : docs.getChildFile (getManualFileName());
    // Held in a member because launchAsync() returns while the chooser is still open; a local one
    // would be destroyed at once.
    fileChooser = std::make_unique<ks::ZoomedFileChooser> ("Save the Tovarin manual", suggested, "*.pdf", true);
    // The callback captures its own copy of the bytes and nothing of the editor.
    juce::MemoryBlock bytes (data, (size_t) size);
    // The editor is drawn at the window's zoom over the zoom its "100 %" stands for: the chooser at the
    // window's zoom, as the screen's own choosers.
    const auto zoom = juce::Component::getApproximateScaleFactorForComponent (this) * ks::kZoomShownAsFull;
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              this, zoom,
                              [bytes] (const ks::ZoomedFileChooser& chooser) {
                                  const auto chosen = chooser.getResult();
                                  // An empty result means that the chooser was cancelled.
                                  if (chosen == juce::File())
                                      return;
                                  // Opens the saved manual only once it was written in full and is
                                  // there as a file.
                                  if (chosen.replaceWithData (bytes.getData(), bytes.getSize()) && chosen.existsAsFile())
                                      ks::Platform::openFile (chosen);
                              });
}
