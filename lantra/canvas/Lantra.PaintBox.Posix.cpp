#include "Lantra.PaintBox.h"

namespace lantra {

// Programs built for POSIX carry no resources.
bool ReadProgramResource(const std::string&, std::string&)
{
    return false;
}

} // namespace lantra
