/*
 * Joins the take flow to the main screen: the callbacks the flow works through, the question asked
 * before a take is dropped, and the refresh of the take controls. The question lives in a shared
 * object, so a button press and a dialog that just disappears lead to one answer between them.
 * Answers are posted to the message loop and check a weak copy of alive first, since the component
 * may be gone by then.
 */
#include "ui/main/MainComponent.h"

#include "app/Log.h"
#include "ui/look/MessageDialog.h"

#include <cmath>

namespace ks
{
// The lambdas hold a bare this, so they may be called only while this component exists.
TakeFlow::Callbacks MainComponent::takeCallbacks()
{
    TakeFlow::Callbacks c;
    c.takeChanged = [this] { refreshTakeState(); };
    c.showBusy = [this] (const juce::String& text) { playbackCard.waveform.setBusyText (text); };
    c.showMessage = [this] (const juce::String& title, const juce::String& text) { showMessage (title, text); };
    c.currentLoad = [this] { return songs.getGeneration(); };
    c.changed = session.changeSignal();
    c.saveSession = [this] { session.save(); };
    return c;
}

void MainComponent::askToDropTake (const juce::String& text, std::function<void (bool drop)> answer)
{
    Log::write ("Asking before the take is dropped");

    // Answered once: by a button, or as CANCEL when the dialog goes another way (Escape, another dialog).
    struct Question
    {
        std::function<void (bool)> answer;
        bool answered = false;
    };
    const auto weak = std::weak_ptr<bool> (alive);
    // The deleter runs when the last copy of the question goes, with the dialog's callback and any
    // posted click. If no click was handled by then, it posts the answer false. The answer is
    // moved out first because q is deleted right after.
    std::shared_ptr<Question> question (new Question { std::move (answer) }, [weak] (Question* q) {
        if (! q->answered)
            juce::MessageManager::callAsync ([weak, a = std::move (q->answer)] {
                if (weak.lock() == nullptr)
                    return;
                Log::write ("Take kept");
                a (false);
            });
        delete q;
    });

    auto dialog = std::make_unique<MessageDialog> ("DROP THE TAKE?", text,
                                                   juce::StringArray { "CANCEL", "EXPORT TAKE" + kEllipsis, "DROP TAKE" });
    dialog->onResult = [this, weak, question] (int button) {
        // Posted, so the button's callback has returned before closeOverlay takes its dialog away.
        juce::MessageManager::callAsync ([this, weak, question, button] {
            if (weak.lock() == nullptr || question->answered)
                return;
            // Set first: a second queued click then returns at the check above, and the deleter
            // posts nothing. The overlay closes before the answer runs, so a dialog opened by the
            // answer stays up.
            question->answered = true;
            closeOverlay();
            Log::write (button == 2 ? "Take dropped" : "Take kept");
            question->answer (button == 2);
            // The export keeps song, speed and take as they are, one click away.
            if (button == 1)
                session.showSaveDialog (true);
        });
    };
    showInOverlay (std::move (dialog), { 230, 150, 460, 200 }, true, false);
}

void MainComponent::refreshTakeState()
{
    auto& take = engine.take;
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // Runs before the mode is read, so a mode changed here shows in the same pass.
    takes.update (now);

    const auto mode = take.getMode();
    // 600 ms on, 400 ms off while recording.
    playbackCard.showTakeMode (mode, std::fmod (now, 1000.0) < 600.0);

    const auto song = engine.player.getSong();
    playbackCard.takeButton.setEnabled (song != nullptr);
    // Without a song there is no sample rate to turn samples into seconds, so the list of ranges
    // is empty.
    playbackCard.showTakeRanges ((juce::int64) take.changeCount.load(), [&] {
        return song != nullptr ? take.getRecordedRangesSeconds (song->sampleRate) : std::vector<std::pair<double, double>>();
    });

    // The tips depend on the take mode, so they are rebuilt when showTakeControls returns true and
    // not on each tick.
    const bool showClear = take.hasTake.load() && ! sets->isSetTabShown();
    if (playbackCard.showTakeControls (showClear, mode, ! sets->isSetTabShown()))
        refreshTooltips();

    inputCard.showPlayingYourTake (mode == Take::modePlay && engine.player.playIntent.load() && ! tuner->isOpen());
}
} // namespace ks
