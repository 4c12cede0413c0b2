// How malloc keeps the program's memory; set once at the start of main(),
// before any thread exists.
#pragma once

namespace ovellin {

// Two settings of glibc's allocator:
//
// Heaps. glibc gives threads that allocate at the same time heaps of their
// own, up to eight per core, and keeps what is freed in each for that heap's
// next use. A refresh reads on many threads at once, so the free memory of
// one refresh stays spread over many heaps, and the next one grows others:
// on a 1,000-repository organization that free memory outgrew everything the
// program held. Two heaps keep it close to what is in use, and the reads,
// which mostly wait on the network, hardly ever wait for each other's heap.
//
// Large blocks. A block of 256 KiB or more (an answer's text, a page's
// parsed tree, the list of a pass's workflow runs) is mapped on its own and
// given back to the system when it is freed. glibc otherwise raises that
// size to the largest block freed so far, up to 32 MiB, so after the first
// large list the next ones come from the heaps, whose freed room stays with
// the process: at the largest repository limit that kept 8 MiB more at the
// program's peak.
void setUpAllocator();

}  // namespace ovellin
