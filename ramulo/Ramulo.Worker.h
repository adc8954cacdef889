#pragma once
// The one worker thread that rebuilds the position caches of all trees (internal to the library).

#include "Ramulo.Core.h"

namespace ramulo {

// Every tree holds one reference from its construction to its destruction; the first starts the
// thread, the last stops it and waits for it.
void WorkerAddReference();
void WorkerReleaseReference();
// Queues the tree and wakes the worker.
void WorkerAddTree(TRamuloBaseTree* Tree);
// Takes the tree off the waiting list and, on the main thread, waits until the worker has left
// it, delivering its state messages meanwhile.
void WorkerRemoveTree(TRamuloBaseTree* Tree);

} // namespace ramulo
