/*
 * Builds the settings menu, carries out what is picked from it and opens the manual.
 * makeSettingsMenu() gives each entry a number that handleSettingsMenu() switches on, so the two
 * must be changed together: small fixed numbers for commands, 1000 plus the percentage for sizes.
 * The menu and the file opener answer later, so their callbacks test a weak copy of the alive flag
 * before they touch the flow.
 */
#include "ui/flows/MenuFlow.h"

#include "app/NamedResource.h"
#include "app/ZoomText.h"
#include "platform/OpenExternally.h"
#include "platform/PrivateFolder.h"
#include "ui/look/TimeText.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ks
{
MenuFlow::MenuFlow (Host h) : host (std::move (h)) {}

juce::PopupMenu MenuFlow::makeSettingsMenu() const
{
    juce::PopupMenu menu;
    if (const auto& offered = host.updates.getOfferedUpdate(); offered.has_value())
    {
        menu.addItem (juce::PopupMenu::Item ("Update to " + offered->version + " " + kEllipsis)
                          .setID (8)
                          .setColour (juce::Colour (0xffe7c08a)));
        menu.addSeparator();
    }
    menu.addItem (1, "Audio settings" + kEllipsis);
    menu.addItem (2, "Controls (keys)" + kEllipsis);
    menu.addSeparator();

    // Every size the window takes, from its smallest to its largest; a size set by hand between them is
    // listed in its place, so the current one is always ticked.
    juce::PopupMenu sizes;
    // Rounded to a whole percentage, because the tick below compares integers and the item number
    // is built from them.
    const auto current = (int) std::lround (host.zoom() / kZoomShownAsFull * 100.0);
    std::vector<int> shown { (int) std::lround (kMinZoom / kZoomShownAsFull * 100.0), 75, 100, 125, 150,
                             (int) std::lround (kMaxZoom / kZoomShownAsFull * 100.0) };
    // upper_bound finds the first larger size, so the list stays in order: a current size of 110
    // goes between 100 and 125.
    if (std::find (shown.begin(), shown.end(), current) == shown.end())
        shown.insert (std::upper_bound (shown.begin(), shown.end(), current), current);
    for (const int d : shown)
        sizes.addItem (1000 + d, juce::String (d) + " %", true, d == current);
    menu.addSubMenu ("Size", sizes);
    menu.addSeparator();

    menu.addItem (3, "Rescan plugins", host.catalog() != nullptr);
    menu.addSeparator();
    menu.addItem (4, "Send problem report" + kEllipsis);
    menu.addSeparator();
    menu.addItem (6, "Check for updates", ! host.updates.isCheckRunning());
    menu.addItem (7, "Check automatically", true, host.settings.getBoolValue ("updateAuto", true));
    return menu;
}

void MenuFlow::showSettingsMenu (juce::Component& target)
{
    makeSettingsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target).withParentComponent (&host.screen),
                                      [this, weak = std::weak_ptr<bool> (alive)] (int result) {
                                          // The menu can be answered after the flow is gone; the
                                          // expired weak pointer then keeps the captured this from
                                          // being used.
                                          if (weak.lock() != nullptr)
                                              handleSettingsMenu (result);
                                      });
}

void MenuFlow::handleSettingsMenu (int identifier)
{
    switch (identifier)
    {
        case 1: host.showAudioSettings (0); return;
        case 2: host.showAudioSettings (1); return;
        case 3:
            // Asked for again here, since the catalogue may give null even though the item was
            // enabled when the menu was built.
            if (auto* catalog = host.catalog())
                catalog->startScan (true);
            return;
        case 4: host.offerProblemReport(); return;
        case 6: host.updates.checkForUpdates (true); return;
        // The default of true has to match the one used for the tick in makeSettingsMenu(): with
        // nothing stored yet, the first pick stores false.
        case 7: host.settings.setValue ("updateAuto", ! host.settings.getBoolValue ("updateAuto", true)); return;
        case 8: host.updates.openUpdateDialog(); return;
        default: break;
    }
    // A dismissed menu gives 0, which matches no case and fails this test too. Picking 80 %
    // arrives as 1080 and asks for a zoom of 0.8 * 1.25 = 1.0, subject to clampZoom().
    if (identifier > 1000)
        host.setZoom (clampZoom ((identifier - 1000) / 100.0 * 1.25));
}

juce::File MenuFlow::getManualFile()
{
    const auto folder = Platform::getPrivateTempFolder();
    return folder == juce::File() ? juce::File()
                                  : folder.getChildFile ("Kestrolin-v" + shortVersionText() + "-Manual.pdf");
}

void MenuFlow::openManual()
{
    const auto target = getManualFile();
    int size = 0;
    const char* data = getNamedResource ("KestrolinManualWindows_pdf", size);

    // A copy that already has the resource's size is used as it is. Otherwise the data goes to a
    // temporary first, and the target is replaced only once that was written in full.
    if (target != juce::File() && data != nullptr && size > 0 && ! target.isDirectory()
        && (! target.existsAsFile() || target.getSize() != (juce::int64) size))
    {
        juce::TemporaryFile temporary (target);
        if (temporary.getFile().replaceWithData (data, (size_t) size))
            temporary.overwriteTargetFileWithTemporary();
    }

    // Holds the flow by a bare pointer, so the delayed caller below checks the alive flag first.
    const auto cannotOpen = [this, target] {
        host.showMessage ("MANUAL", "The manual couldn't be opened: " + target.getFullPathName());
    };
    if (target == juce::File() || ! target.existsAsFile())
    {
        cannotOpen();
        return;
    }

    // The viewer starts on its own; a desktop with no program for PDF files says so when xdg-open ends.
    const bool started = Platform::openFile (target, [weak = std::weak_ptr<bool> (alive), cannotOpen] (int status) {
        if (status == 0)
            return;
        // The check and the message both run on the message thread, where the flow lives, so it
        // cannot go away between them.
        juce::MessageManager::callAsync ([weak, cannotOpen] {
            if (weak.lock() != nullptr)
                cannotOpen();
        });
    });
    if (! started)
        cannotOpen();
}
} // namespace ks
