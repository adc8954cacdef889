/*
 * Builds a network exception's message, adding the system's text when the code is not 0, and keeps
 * the code for handlers.
 */
#include "Wirrel.Sys.Types.h"

#include "Os.Error.h"

namespace wirrel {

namespace {

std::string ComposeMessage(const std::string& Text, int32_t Code)
{
    if (Code == 0) return Text;
    return Text + " [" + std::to_string(Code) + "]: " + platform::SystemErrorMessage(Code);
}

} // namespace

EWirrelException::EWirrelException(const std::string& Text, int32_t Code)
    : platform::Exception(ComposeMessage(Text, Code)), FCode(Code)
{}

} // namespace wirrel
