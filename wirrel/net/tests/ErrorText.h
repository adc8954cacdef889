#pragma once
// The message of the exception that F raises, "" when it raises none; an exception of another
// family than E fails the test by escaping.

#include "Wirrel.Sys.Types.h"

#include <functional>
#include <string>

namespace wirrel::test {

template <class E = EWirrelException>
std::string MessageOf(const std::function<void()>& F) {
    try {
        F();
    } catch (const E& Error) {
        return Error.Message();
    }
    return "";
}

} // namespace wirrel::test
