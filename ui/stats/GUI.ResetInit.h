#pragma once
// The reset question: whose statistics are deleted, and the starting amounts of received and
// sent traffic booked in their place. Windows only.

#include <cstdint>
#include <string>

namespace tallyra {

// Shows the question for ScopeText (a user's name or all users); true when OK closed it, with the
// amounts in bytes. An amount that is negative or too large for 64 bits keeps the dialog open
// with a message.
bool RunResetInit(const std::string& ScopeText, uint64_t& BytesIn, uint64_t& BytesOut);

} // namespace tallyra
