/*
 * Defers a program action by queuing RunProgramAction on the application object.
 */
#include "GUI.ProgramActions.h"

#include "Forms.Forms.h"

namespace tallyra {

void QueueProgramAction(TProgramAction Action)
{
    platform::Application().QueueAsyncCall([Action] { RunProgramAction(Action); });
}

} // namespace tallyra
