/*
 * Resource reading for a build without resources: each lookup finds nothing.
 */
#include "GUI.SharedStyle.h"

namespace tallyra {

bool ReadResourceBytes(const std::string&, std::string&)
{
    return false;
}

} // namespace tallyra
