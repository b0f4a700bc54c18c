#include "platform/process/process_exit.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZK_EXIT_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZK_EXIT_SANITIZED 1
#endif

namespace {

#if !defined(ZK_EXIT_SANITIZED)

// The helper runs on this stack in the shared address space; it makes no
// library call that needs its own thread state, only system calls.
alignas(64) unsigned char holderStack[16384];
// The helper's handle on the process, which tells it when the process ended.
long processHandle = -1;

// Waits until the process (every thread of it) has ended, then returns,
// which ends the helper: it is then the last user of the address space and
// the system frees it here, after the process's parent has its exit code.
// Should the wait fail, the helper ends at once and the process frees its
// address space itself.
int HoldAddressSpace(void*)
{
    pollfd ended{static_cast<int>(processHandle), POLLIN, 0};
    syscall(SYS_ppoll, &ended, 1UL, nullptr, nullptr, 0UL);
    return 0;
}

void HandOverAddressSpace()
{
    processHandle = syscall(SYS_pidfd_open, static_cast<long>(getpid()), 0L);
    if (processHandle < 0) return;
    // The helper starts with every signal blocked; this thread is leaving.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    // The helper shares the table of open files, which keeps only its
    // handle: the process's files close now, as its end would close them,
    // and readers of its pipes see their end when the process ends.
    if (processHandle > 0) syscall(SYS_close_range, 0U, static_cast<unsigned>(processHandle - 1), 0U);
    syscall(SYS_close_range, static_cast<unsigned>(processHandle + 1), UINT_MAX, 0U);
    clone(HoldAddressSpace, holderStack + sizeof holderStack, CLONE_VM | CLONE_FILES | SIGCHLD, nullptr);
}

#else

// Sanitizer runtimes keep per-process state that a second process in the
// same address space would confuse.
void HandOverAddressSpace() {}

#endif

} // namespace

void Process_Exit(int code)
{
    HandOverAddressSpace();
    _exit(code);
}
