#pragma once
// Heap bytes of the process through operator new: live now, and the peak since the last reset.
#include <cstddef>

size_t HeapLive();
size_t HeapPeak();
void ResetHeapPeak();
