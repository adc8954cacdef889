#pragma once
// Where canvases come from: a new one for a control that owns it, or the thread's shared one.

#include <memory>

#include "Lantra.Canvas.h"

namespace lantra {

// The Direct2D canvas on Windows; the recording canvas elsewhere. The caller owns it.
std::unique_ptr<TLantraCanvas> CreateCanvas();
// The calling thread's canvas, made on first use and kept until the thread ends.
TLantraCanvas* SharedCanvas();

} // namespace lantra
