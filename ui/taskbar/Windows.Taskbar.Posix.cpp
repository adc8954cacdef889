#include "Windows.Taskbar.h"

namespace tallyra {

// No shell with taskbars here.
void EnumerateSystemTaskbars(TTaskbarItems&) {}

} // namespace tallyra
