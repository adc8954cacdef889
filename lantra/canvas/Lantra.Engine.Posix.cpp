/*
 * Makes the recording canvas the engine of POSIX builds.
 */
#include "Lantra.Engine.h"

#include "Lantra.RecordingCanvas.h"

namespace lantra {

std::unique_ptr<TLantraCanvas> CreateCanvas()
{
    return std::make_unique<TLantraRecordingCanvas>();
}

} // namespace lantra
