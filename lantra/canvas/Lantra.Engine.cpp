/*
 * Keeps a canvas in thread-local storage, so no lock guards its creation.
 */
#include "Lantra.Engine.h"

namespace lantra {

TLantraCanvas* SharedCanvas()
{
    thread_local std::unique_ptr<TLantraCanvas> Shared = CreateCanvas();
    return Shared.get();
}

} // namespace lantra
