/*
 * Ties a window's subscriptions and queued calls to its owner; End may run at close and again on
 * destruction.
 */
#include "GUI.ProgramEvents.h"

#include "Forms.Forms.h"

namespace tallyra {

TWindowLife::~TWindowLife()
{
    End();
}

void TWindowLife::Queue(std::function<void()> Call)
{
    platform::Application().QueueAsyncCall(std::move(Call), FOwner);
}

void TWindowLife::End()
{
    FSubscriptions.clear();
    platform::Application().RemoveAsyncCalls(FOwner);
}

} // namespace tallyra
