#pragma once
// The kit's message check with the protocol library's exception family as the default class.

#include "Wirrel.Sys.Types.h"

#include "Testkit.Throw.h"

#include <string>

namespace wirrel::test {

template <class E = EWirrelException, class F> std::string MessageOf(F&& Action)
{
    return testkit::MessageOf<E>(Action);
}

} // namespace wirrel::test
