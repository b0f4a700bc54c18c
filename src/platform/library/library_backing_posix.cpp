#include "platform/library/library_backing.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

constexpr int kMaxLibraries = 512;
constexpr uintptr_t kMinBackedBytes = uintptr_t{1} << 20;
constexpr useconds_t kListInterval = 300;

// Load addresses of the libraries listed so far; used by the watch's thread
// only, and by the starting thread before it starts it.
struct Listed {
    uintptr_t base[kMaxLibraries];
    int count = 0;
    bool back = false;
};

Listed listed;
std::thread* watcher = nullptr;
std::atomic<bool> stopping{false};

// Backs the file-backed part of a library's writable segments.
void BackData(const dl_phdr_info& info)
{
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& h = info.dlpi_phdr[i];
        if (h.p_type != PT_LOAD || (h.p_flags & PF_W) == 0 || h.p_filesz < kMinBackedBytes) continue;
        const uintptr_t start = (info.dlpi_addr + h.p_vaddr) & ~(page - 1);
        const uintptr_t end = (info.dlpi_addr + h.p_vaddr + h.p_filesz) & ~(page - 1);
        // Refused once the loader has made the data read-only: it was
        // written by then anyway.
        madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    }
}

int VisitLibrary(dl_phdr_info* info, size_t, void*)
{
    for (int i = 0; i < listed.count; ++i)
        if (listed.base[i] == info->dlpi_addr) return 0;
    if (listed.count == kMaxLibraries) return 0;
    listed.base[listed.count++] = info->dlpi_addr;
    if (listed.back) BackData(*info);
    return 0;
}

void Watch()
{
    while (!stopping.load(std::memory_order_acquire)) {
        dl_iterate_phdr(VisitLibrary, nullptr);
        usleep(kListInterval);
    }
}

} // namespace

void LibraryBacking_Start()
{
    if (watcher != nullptr) return;
    // The libraries there already are relocated: only those mapped from now
    // on are backed.
    listed.count = 0;
    listed.back = false;
    dl_iterate_phdr(VisitLibrary, nullptr);
    listed.back = true;
    stopping.store(false, std::memory_order_relaxed);
    watcher = new std::thread(Watch);
}

void LibraryBacking_Stop()
{
    if (watcher == nullptr) return;
    stopping.store(true, std::memory_order_release);
    watcher->join();
    delete watcher;
    watcher = nullptr;
}
