#pragma once
// The main view's two global hot keys (the graph windows, the usage statistics): the notice when
// another program holds one, and their rest while the settings window is open, where the user
// may press them.

#include <cstdint>
#include <functional>

namespace tallyra {

class THotKeyGrabber;

// Queue runs a call from the message loop, after the settings being applied.
using TCallQueue = std::function<void(std::function<void()> Call)>;

// Another program holds the grabber's key: the notice with its shortcut (Second: the usage key).
void TellHotKeyInUse(THotKeyGrabber& Grabber, bool Second, TCallQueue Queue);

// Both keys from the settings, or none while Suspended.
void ApplyHotKeys(THotKeyGrabber& Graph, THotKeyGrabber& Usage, uint16_t GraphKey, uint16_t UsageKey, bool Suspended);

} // namespace tallyra
