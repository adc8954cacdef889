/*
 * Makes the Direct2D canvas the engine of Windows builds.
 */
#include "Lantra.Engine.h"

#include "Lantra.Canvas.D2D.h"

namespace lantra {

std::unique_ptr<TLantraCanvas> CreateCanvas()
{
    return CreateD2DCanvas();
}

} // namespace lantra
