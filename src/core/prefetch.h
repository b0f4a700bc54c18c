// Fetching memory ahead of its use: hints that never fault and change
// nothing a program can observe, so they may be given any address, null
// included. On x86 they are written as instructions of their own: the
// compiler's prefetch built-in was dropped as dead code in places where its
// address is chosen under a condition, which left loops that were meant to
// fetch ahead waiting on every miss.
#pragma once

// Fetches the cache line at `address` to be written: a line another
// processor last wrote is taken over now, not when it is written.
inline void Prefetch_ForWrite(const void* address)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetchw (%0)" : : "r"(address));
#else
    __builtin_prefetch(address, 1);
#endif
}

// Fetches the cache line at `address` to be read.
inline void Prefetch_ForRead(const void* address)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 (%0)" : : "r"(address));
#else
    __builtin_prefetch(address, 0);
#endif
}
