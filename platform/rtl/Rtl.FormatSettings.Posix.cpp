#include "Rtl.FormatSettings.h"

namespace platform {

// The host build serves tests and tools; they use the invariant form.
TFormatSettings SystemFormatSettings()
{
    return DefaultFormatSettings();
}

} // namespace platform
