#include "platform/library/library_backing.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

namespace {

constexpr int kMaxLibraries = 512;
constexpr int kMaxPendingSegments = 512;
constexpr useconds_t kListInterval = 300;
// One request backs at most this much, so that the loader's own changes to
// the address space wait at most that long for it.
constexpr uintptr_t kBackStep = uintptr_t{256} << 10;
// Data pages read at a time with the loader's list locked: the loader waits
// for the list as it adds a library.
constexpr uintptr_t kTouchStep = uintptr_t{64} << 10;

// The kinds of a library's ranges, in the order the loader needs them: the
// symbol and relocation tables as it relocates, the data it writes then,
// and last the code (and read-only data) its initialisers and callers use.
enum SegmentKind { kTables, kData, kCode, kKinds };

struct Segment {
    uintptr_t base, start, end;
    SegmentKind kind;
};

// Load addresses of the libraries listed so far, and the parts of their
// segments not backed yet, in the order listed (a segment's start advances
// as it is backed); used by the watch's thread only. Fixed in size: the
// listing runs with the loader's lock held, where allocating could wait for
// the loader.
struct Listed {
    uintptr_t base[kMaxLibraries];
    int count = 0;
    Segment pending[kMaxPendingSegments];
    int pendingCount = 0;
    bool back = false;
};

Listed listed;
std::atomic<bool> stopping{false};
std::thread* watcher = nullptr;

// The end of the tables the loader reads as it relocates a library (symbol,
// string, hash, version and relocation tables), which the linker puts
// together at the start of the file; 0 when the library has none. Its
// dynamic section holds their places either as offsets or, once the loader
// has read it, as addresses.
uintptr_t TablesEnd(const dl_phdr_info& info)
{
    const ElfW(Dyn)* dynamic = nullptr;
    for (int i = 0; i < info.dlpi_phnum; ++i)
        if (info.dlpi_phdr[i].p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + info.dlpi_phdr[i].p_vaddr);
    if (dynamic == nullptr || info.dlpi_addr == 0) return 0;
    const auto address = [&](ElfW(Addr) at) { return at < info.dlpi_addr ? info.dlpi_addr + at : at; };
    uintptr_t strings = 0, stringSize = 0, rela = 0, relaSize = 0, plt = 0, pltSize = 0, relr = 0, relrSize = 0;
    uintptr_t end = 0;
    for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_GNU_HASH: case DT_HASH: case DT_SYMTAB: case DT_VERSYM: case DT_VERNEED: case DT_VERDEF:
            end = std::max<uintptr_t>(end, address(d->d_un.d_ptr)); break;
        case DT_STRTAB: strings = address(d->d_un.d_ptr); break;
        case DT_STRSZ: stringSize = d->d_un.d_val; break;
        case DT_RELA: rela = address(d->d_un.d_ptr); break;
        case DT_RELASZ: relaSize = d->d_un.d_val; break;
        case DT_JMPREL: plt = address(d->d_un.d_ptr); break;
        case DT_PLTRELSZ: pltSize = d->d_un.d_val; break;
#ifdef DT_RELR
        case DT_RELR: relr = address(d->d_un.d_ptr); break;
        case DT_RELRSZ: relrSize = d->d_un.d_val; break;
#endif
        default: break;
        }
    }
    if (strings) end = std::max(end, strings + stringSize);
    if (rela) end = std::max(end, rela + relaSize);
    if (plt) end = std::max(end, plt + pltSize);
    if (relr) end = std::max(end, relr + relrSize);
    return end;
}

void Note(uintptr_t base, uintptr_t start, uintptr_t end, SegmentKind kind)
{
    if (end > start) listed.pending[listed.pendingCount++] = {base, start, end, kind};
}

// Notes the segments of a library not listed before. Called with the
// loader's list locked: the library cannot go away meanwhile, and no other
// library can be added until it returns, so it only notes.
int VisitLibrary(dl_phdr_info* info, size_t, void*)
{
    for (int i = 0; i < listed.count; ++i)
        if (listed.base[i] == info->dlpi_addr) return 0;
    if (listed.count == kMaxLibraries) return 0;
    if (!listed.back) {
        listed.base[listed.count++] = info->dlpi_addr;
        return 0;
    }
    // A library whose segments do not fit is listed in a later pass.
    if (listed.pendingCount + 2 * info->dlpi_phnum > kMaxPendingSegments) return 0;
    listed.base[listed.count++] = info->dlpi_addr;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t tablesEnd = (TablesEnd(*info) + page - 1) & ~(page - 1);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        if (h.p_type != PT_LOAD) continue;
        const uintptr_t start = (info->dlpi_addr + h.p_vaddr) & ~(page - 1);
        if (h.p_flags & PF_W) {
            // Only the data that the file holds: the rest is zeros, which
            // the loader does not write.
            Note(info->dlpi_addr, start, (info->dlpi_addr + h.p_vaddr + h.p_filesz + page - 1) & ~(page - 1), kData);
            continue;
        }
        const uintptr_t end = (info->dlpi_addr + h.p_vaddr + h.p_memsz + page - 1) & ~(page - 1);
        const uintptr_t split = std::clamp(tablesEnd, start, end);
        Note(info->dlpi_addr, start, split, kTables);
        Note(info->dlpi_addr, split, end, kCode);
    }
    return 0;
}

// A range of a library's data pages to read once from the watch's thread.
struct Touch {
    uintptr_t base, start, end;
};

// Reads a byte of each page of the range when the library at its base still
// maps the range. Runs with the loader's list locked, under which the loader
// also unmaps a library it closes: the range cannot go away while it is
// read. Reading never faults on protection: the loader makes data read-only,
// never unreadable. The bytes read belong to whatever the library keeps
// there (a sanitizer's guard zones around its variables too) and are not
// used.
__attribute__((no_sanitize("address", "thread"))) int TouchPages(dl_phdr_info* info, size_t, void* data)
{
    const Touch& t = *static_cast<const Touch*>(data);
    if (info->dlpi_addr != t.base) return 0;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        const uintptr_t start = (info->dlpi_addr + h.p_vaddr) & ~(page - 1);
        const uintptr_t end = (info->dlpi_addr + h.p_vaddr + h.p_filesz + page - 1) & ~(page - 1);
        if (h.p_type != PT_LOAD || !(h.p_flags & PF_R) || t.start < start || t.end > end) continue;
        for (uintptr_t at = t.start; at < t.end; at += page) (void)*reinterpret_cast<const volatile char*>(at);
        break;
    }
    return 1;
}

// Has the system back one step of a segment: code and tables for reading,
// data for writing. A step refused is left: it is gone, or it is data the
// loader has already made read-only (and written by then anyway). A data
// step is then read from this thread: on a virtual machine the first touch
// from user code of a page that the system has backed still costs several
// microseconds, which the loader, writing it, would pay otherwise. (Reading
// ahead the code and tables as well costs more than it saves.)
void BackStep(const Segment& step)
{
    const int advice = step.kind == kData ? MADV_POPULATE_WRITE : MADV_POPULATE_READ;
    if (madvise(reinterpret_cast<void*>(step.start), step.end - step.start, advice) != 0 || step.kind != kData)
        return;
    for (uintptr_t from = step.start; from < step.end; from += kTouchStep) {
        Touch t{step.base, from, std::min(from + kTouchStep, step.end)};
        dl_iterate_phdr(TouchPages, &t);
    }
}

// The pending segment the loader needs first: tables before data before
// code, and of one kind that of the library listed last, as the loader
// relocates the last mapped first. -1 when none is pending.
int NextSegment()
{
    int next = -1;
    for (int i = 0; i < listed.pendingCount; ++i)
        if (next < 0 || listed.pending[i].kind <= listed.pending[next].kind) next = i;
    return next;
}

// New libraries are listed before each step: the tables and data of a
// library mapped meanwhile go before the code of those listed earlier.
void Watch()
{
    while (!stopping.load(std::memory_order_acquire)) {
        dl_iterate_phdr(VisitLibrary, nullptr);
        const int next = NextSegment();
        if (next < 0) {
            usleep(kListInterval);
            continue;
        }
        Segment& s = listed.pending[next];
        Segment step = s;
        step.end = std::min(s.start + kBackStep, s.end);
        s.start = step.end;
        if (s.start == s.end) {
            std::copy(listed.pending + next + 1, listed.pending + listed.pendingCount, listed.pending + next);
            --listed.pendingCount;
        }
        BackStep(step);
    }
}

} // namespace

void LibraryBacking_Start()
{
    if (watcher != nullptr) return;
    // The libraries there already are relocated: only those mapped from now
    // on are backed.
    listed.count = 0;
    listed.pendingCount = 0;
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
