#pragma once
// Heap bytes of the process through operator new: live now, and the peak since the last reset.
// Linking testkit_heap replaces the program's operator new and delete.
#include <cstddef>

namespace testkit {

size_t HeapLive();
size_t HeapPeak();
void ResetHeapPeak();

} // namespace testkit
