// How many heaps malloc may keep for the program's threads; set once at the
// start of main(), before any thread exists.
#pragma once

namespace ovellin {

// glibc gives threads that allocate at the same time heaps of their own, up
// to eight per core, and keeps what is freed in each for that heap's next
// use. A refresh reads on many threads at once, so the free memory of one
// refresh stays spread over many heaps, and the next one grows others: on a
// 1,000-repository organization that free memory outgrew everything the
// program held. Two heaps keep it close to what is in use, and the reads,
// which mostly wait on the network, hardly ever wait for each other's heap.
void limitAllocatorArenas();

}  // namespace ovellin
