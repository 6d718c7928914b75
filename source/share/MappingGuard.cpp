/*
 * Keeps a fixed table of mappings that a SIGBUS handler searches for the faulting address. add
 * fills a slot and makes it visible through its state; the handler acts on ready slots, swaps the
 * mapping for zeros and sets broken, which the owner polls with isBroken. A fault outside the
 * table is passed to the earlier handler or to the default action. The slot number from add is the
 * key for the other calls.
 */
#include "share/MappingGuard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>

namespace tv::MappingGuard
{
namespace
{
// A slot goes from free to claimed while add fills it, then to ready, and back to free in remove.
// The handler skips a claimed slot, whose fields may be half written.
enum : int
{
    kFree,
    kClaimed,
    kReady
};

// Trivially destructible and constant-initialised: usable from the first mapping to the last
// instruction of the process, static destruction included.
struct Entry
{
    std::atomic<int> state { kFree };
    std::atomic<uintptr_t> begin { 0 };
    std::atomic<size_t> length { 0 };
    std::atomic<int> protection { 0 };
    std::atomic<bool> broken { false };
};

// A lock inside an atomic could deadlock the handler if the interrupted thread held it.
static_assert (std::atomic<uintptr_t>::is_always_lock_free && std::atomic<size_t>::is_always_lock_free
               && std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

Entry entries[kSlots];
struct sigaction previous
{
};

bool replaceWithZeros (Entry& e, uintptr_t address) noexcept
{
    if (e.state.load (std::memory_order_acquire) != kReady)
        return false;
    const uintptr_t begin = e.begin.load (std::memory_order_relaxed);
    const size_t length = e.length.load (std::memory_order_relaxed);
    // Subtracting avoids the overflow that begin + length could have. With begin 4096 and length
    // 8192, address 12287 is inside and 12288 is not.
    if (address < begin || address - begin >= length)
        return false;

    // The handler interrupts code that may be about to read errno, so mmap must not leave its own
    // value there.
    const int savedErrno = errno;
    // MAP_FIXED puts the zeros at the same address, so the owner's pointers stay valid, and the
    // stored protection keeps writable mappings writable.
    void* zeros = mmap (reinterpret_cast<void*> (begin),
                        length,
                        e.protection.load (std::memory_order_relaxed),
                        MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS,
                        -1,
                        0);
    errno = savedErrno;
    if (zeros == MAP_FAILED)
        return false;
    e.broken.store (true, std::memory_order_release);
    return true;
}

void onBusError (int signal, siginfo_t* info, void* context)
{
    const auto address = reinterpret_cast<uintptr_t> (info != nullptr ? info->si_addr : nullptr);
    for (auto& e : entries)
        if (replaceWithZeros (e, address))
            return; // the faulting access runs again and reads zeros

    // The flag tells which of the two handler forms was installed; they take different arguments.
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr)
    {
        previous.sa_sigaction (signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr)
    {
        previous.sa_handler (signal);
        return;
    }
    // Not ours and nobody else's: the default action, which ends the process. A fault repeats when
    // the access runs again; a sent signal is pending until this handler returns.
    struct sigaction fallback
    {
    };
    fallback.sa_handler = SIG_DFL;
    sigemptyset (&fallback.sa_mask);
    sigaction (SIGBUS, &fallback, nullptr);
    raise (SIGBUS);
}

void install()
{
    static std::once_flag once;
    // A second installation would record our own handler as the previous one, and an unclaimed
    // fault would then call itself endlessly.
    std::call_once (once,
                    []
                    {
                        struct sigaction ours
                        {
                        };
                        ours.sa_sigaction = onBusError;
                        // SA_SIGINFO delivers the fault address, SA_ONSTACK uses the thread's
                        // alternate stack if it has one, and SA_RESTART resumes interrupted system
                        // calls where the system allows it.
                        ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
                        sigemptyset (&ours.sa_mask);
                        sigaction (SIGBUS, &ours, &previous);
                    });
}
} // namespace

int add (void* address, size_t length, int protection) noexcept
{
    install();
    for (int i = 0; i < kSlots; ++i)
    {
        auto& e = entries[i];
        int expected = kFree;
        // The exchange lets one thread win a free slot when several add at once; the others move
        // on.
        if (!e.state.compare_exchange_strong (expected, kClaimed, std::memory_order_acq_rel))
            continue;
        e.begin.store (reinterpret_cast<uintptr_t> (address), std::memory_order_relaxed);
        e.length.store (length, std::memory_order_relaxed);
        e.protection.store (protection, std::memory_order_relaxed);
        e.broken.store (false, std::memory_order_relaxed);
        // Stored last, with release order, so that a handler that sees kReady also sees the fields
        // above.
        e.state.store (kReady, std::memory_order_release);
        return i;
    }
    // The other functions accept -1: they do nothing, and isBroken answers false.
    return -1;
}

void remove (int slot) noexcept
{
    // The old range and broken flag stay in the slot until the next add overwrites them.
    if (slot >= 0 && slot < kSlots)
        entries[slot].state.store (kFree, std::memory_order_release);
}

bool isBroken (int slot) noexcept
{
    return slot >= 0 && slot < kSlots && entries[slot].broken.load (std::memory_order_acquire);
}

void setBroken (int slot, bool broken) noexcept
{
    if (slot >= 0 && slot < kSlots)
        entries[slot].broken.store (broken, std::memory_order_release);
}
} // namespace tv::MappingGuard
