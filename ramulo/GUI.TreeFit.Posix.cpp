// Growing the form without a window system: there is no form to grow.

#include "GUI.TreeFit.h"

namespace ramulo {

void TTreeFitStringTree::GrowFormToFit() {}

} // namespace ramulo
