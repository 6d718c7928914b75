#pragma once

#include <cstddef>

namespace tv
{
// Shared files are mapped from a directory that any program of the user can write: one that
// truncates a table makes the next access to the mapping raise SIGBUS, on whichever thread touches
// it (the audio thread among them). Mappings registered here are protected the way display servers
// protect client-owned shared memory: a SIGBUS inside one of them replaces the whole mapping with
// zero-filled private memory at the same address and marks it broken, so that the access completes
// and its owner can drop the feature; a SIGBUS anywhere else goes to the handler that was installed
// before ours (the default one ends the process as usual).
//
// The handler only reads a fixed registry of lock-free atomics and calls mmap, so it is safe in a
// signal handler; registering and releasing are cheap but belong to the thread that maps.
namespace MappingGuard
{
constexpr int kSlots = 32;

// Protects [address, address + length), mapped with the given mmap protection. Returns the slot
// that identifies the mapping, or -1 when every slot is taken (the mapping is then unprotected).
int add (void* address, size_t length, int protection) noexcept;

// Stops protecting a mapping; call before it is unmapped.
void remove (int slot) noexcept;

// Whether a SIGBUS has replaced the mapping since it was added or last restored.
bool isBroken (int slot) noexcept;

// The owner mapped the file over the range again: the mapping is shared once more.
void setBroken (int slot, bool broken) noexcept;
} // namespace MappingGuard
} // namespace tv
