/*
 * Connects the two hot key grabbers to the in-use notice and to the settings' shortcuts.
 */
#include "GUI.MainView.HotKeys.h"

#include "GUI.ProgramActions.h"
#include "OSUtil.h"

namespace tallyra {

void TellHotKeyInUse(THotKeyGrabber& Grabber, bool Second, TCallQueue Queue)
{
    Grabber.OnHotKeyInUse = [Queue = std::move(Queue), Second](THotKeyGrabber* Sender) {
        // Read now and captured by value, so the queued call neither needs the grabber nor sees a
        // shortcut set later.
        const uint16_t ShortCut = Sender->ShortCut();
        Queue([ShortCut, Second] { ShowHotKeyInUseNotice(ShortCut, Second); });
    };
}

void ApplyHotKeys(THotKeyGrabber& Graph, THotKeyGrabber& Usage, uint16_t GraphKey, uint16_t UsageKey, bool Suspended)
{
    if (!THotKeyGrabber::IsSupported()) return;
    // Shortcut 0 stands for no hot key, which frees both keys while suspended.
    Graph.SetShortCut(Suspended ? 0 : GraphKey);
    Usage.SetShortCut(Suspended ? 0 : UsageKey);
}

} // namespace tallyra
