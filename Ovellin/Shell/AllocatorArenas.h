// How malloc keeps the program's memory; set once at the start of main(),
// before any thread exists.
#pragma once

namespace ovellin {

// Heaps. glibc gives threads that allocate at the same time heaps of their
// own, up to eight per core, and keeps what is freed in each for that heap's
// next use. A refresh reads on many threads at once, so the free memory of
// one refresh stays spread over many heaps, and the next one grows others:
// on a 1,000-repository organization that free memory outgrew everything the
// program held. Two heaps keep it close to what is in use, and the reads,
// which mostly wait on the network, hardly ever wait for each other's heap.
//
// Large blocks are left to glibc, which maps one on its own only while it
// is larger than any such block freed so far, and otherwise serves it from
// the heaps, whose room the next answer or list reuses. Mapping every block
// of 256 KiB or more instead took 2-3 MiB off the first passes' peak but
// cost a third more CPU a pass: each answer's text and parsed tree was
// mapped, faulted in page by page and unmapped again.
void setUpAllocator();

}  // namespace ovellin
