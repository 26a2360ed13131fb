/*
 * Replaces the program's allocation functions so that each allocation or free made on a thread
 * with an open Scope bumps a thread-local count and a process-wide atomic total. The preprocessor
 * picks one of three builds. Under a sanitizer, hooks installed during static initialisation do
 * the counting. On glibc, the C++ operators and the C allocators count and then forward to glibc's
 * internal entry points. Elsewhere, only the C++ operators count, over std::malloc or the
 * platform's aligned allocator. A Scope turns the thread's flag on and reports counts as
 * differences from the values it saved.
 */
#include "support/AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#if defined (_WIN32)
 #include <malloc.h>
#endif

// On glibc the C allocation functions are replaced too, because the framework's
// buffers (HeapBlock, AudioBuffer) allocate with malloc and realloc rather than
// new. They forward to glibc's own entry points. Elsewhere only the C++
// operators are counted.
// Under a sanitizer nothing is replaced: the sanitizer owns the allocator, and
// its allocation hooks (called for malloc and new alike) do the counting.
#if defined (QUENTA_SANITIZER)
 #include <sanitizer/allocator_interface.h>
 #define QUENTA_COUNT_MALLOC 0
 #define QUENTA_COUNT_WITH_HOOKS 1
#elif defined (__GLIBC__)
 #define QUENTA_COUNT_MALLOC 1
extern "C"
{
// These are glibc's own allocator entry points, so the replacement malloc and free below can reach
// the real allocator without calling themselves.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void* __libc_valloc (std::size_t);
void* __libc_pvalloc (std::size_t);
void __libc_free (void*);
}
#else
 #define QUENTA_COUNT_MALLOC 0
#endif
#if ! defined (QUENTA_COUNT_WITH_HOOKS)
 #define QUENTA_COUNT_WITH_HOOKS 0
#endif

namespace
{
// Constant-initialised, so touching them from an allocation function never allocates.
thread_local bool countingThisThread = false;
// Never reset: a Scope subtracts the values saved when it opened, so nested scopes each see their
// own span.
thread_local std::uint64_t threadAllocations = 0;
thread_local std::uint64_t threadDeallocations = 0;
// Relaxed ordering is enough because the totals only need to be exact, not ordered against other
// memory.
std::atomic<std::uint64_t> allocationCount { 0 };
std::atomic<std::uint64_t> deallocationCount { 0 };

void noteAllocation() noexcept
{
    if (countingThisThread)
    {
        ++threadAllocations;
        allocationCount.fetch_add (1, std::memory_order_relaxed);
    }
}

void noteDeallocation (void* p) noexcept
{
    // A null pointer counts nothing, so deleting nullptr or freeing NULL leaves the deallocation
    // count unchanged.
    if (p != nullptr && countingThisThread)
    {
        ++threadDeallocations;
        deallocationCount.fetch_add (1, std::memory_order_relaxed);
    }
}

#if QUENTA_COUNT_WITH_HOOKS
void onSanitizerMalloc (const volatile void*, std::size_t) { noteAllocation(); }
void onSanitizerFree (const volatile void* p) { noteDeallocation (const_cast<void*> (p)); }
// Initialising this variable is what installs the hooks, before main runs; the returned value
// itself is never read.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onSanitizerMalloc, onSanitizerFree);
#else
void* rawMalloc (std::size_t size) noexcept
{
   #if QUENTA_COUNT_MALLOC
    // On glibc this calls __libc_malloc rather than std::malloc, because std::malloc would reach
    // the replaced malloc below and count every operator new twice.
    return __libc_malloc (size);
   #else
    return std::malloc (size);
   #endif
}

void rawFree (void* p) noexcept
{
   #if QUENTA_COUNT_MALLOC
    __libc_free (p);
   #else
    std::free (p);
   #endif
}

void* rawAligned (std::size_t alignment, std::size_t size) noexcept
{
   #if QUENTA_COUNT_MALLOC
    return __libc_memalign (alignment, size);
   #elif defined (_WIN32)
    return _aligned_malloc (size, alignment);
   #else
    void* p = nullptr;
    return posix_memalign (&p, alignment, size) == 0 ? p : nullptr;
   #endif
}

// Memory from _aligned_malloc must go back through _aligned_free on Windows; memalign and
// posix_memalign memory goes back through plain free.
void rawAlignedFree (void* p) noexcept
{
   #if defined (_WIN32)
    _aligned_free (p);
   #else
    rawFree (p);
   #endif
}

void* allocate (std::size_t size) noexcept
{
    noteAllocation();
    // A zero-byte request becomes one byte, so operator new still returns a distinct non-null
    // pointer.
    return rawMalloc (size == 0 ? 1 : size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment) noexcept
{
    noteAllocation();
    auto align = static_cast<std::size_t> (alignment);

    // Raised to at least pointer size, which posix_memalign requires; for example, an alignas(4)
    // new with 8-byte pointers asks for 8.
    if (align < sizeof (void*))
        align = sizeof (void*);

    return rawAligned (align, size == 0 ? 1 : size);
}

void release (void* p) noexcept
{
    noteDeallocation (p);
    rawFree (p);
}

void releaseAligned (void* p) noexcept
{
    noteDeallocation (p);
    rawAlignedFree (p);
}

template <typename Allocate>
void* allocateOrThrow (Allocate&& tryAllocate)
{
    // On failure, calls the installed new-handler and tries again, throwing bad_alloc only when no
    // handler is set. Each attempt counts, because tryAllocate notes the allocation before it
    // allocates.
    for (;;)
    {
        if (auto* p = tryAllocate())
            return p;

        if (auto handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}
#endif
} // namespace

namespace quenta::test
{
// Saves the previous flag so that an inner Scope's destructor leaves the outer one still counting.
AllocationCounter::Scope::Scope() noexcept
    : wasCounting (countingThisThread),
      allocationsAtStart (threadAllocations),
      deallocationsAtStart (threadDeallocations)
{
    countingThisThread = true;
}

AllocationCounter::Scope::~Scope()
{
    countingThisThread = wasCounting;
}

std::uint64_t AllocationCounter::Scope::allocations() const noexcept
{
    // For example, 10 thread allocations at opening and 13 now gives 3, including any made inside
    // inner scopes.
    return threadAllocations - allocationsAtStart;
}

std::uint64_t AllocationCounter::Scope::deallocations() const noexcept
{
    return threadDeallocations - deallocationsAtStart;
}

std::uint64_t AllocationCounter::totalAllocations() noexcept { return allocationCount.load(); }
std::uint64_t AllocationCounter::totalDeallocations() noexcept { return deallocationCount.load(); }
bool AllocationCounter::isCountingThisThread() noexcept { return countingThisThread; }
// True on glibc or under a sanitizer; elsewhere, buffers that allocate with malloc are invisible
// to the counter.
bool AllocationCounter::countsCAllocations() noexcept { return QUENTA_COUNT_MALLOC != 0 || QUENTA_COUNT_WITH_HOOKS != 0; }
} // namespace quenta::test

#if ! QUENTA_COUNT_WITH_HOOKS
// The replaced global operators.
void* operator new (std::size_t size) { return allocateOrThrow ([size] { return allocate (size); }); }
void* operator new[] (std::size_t size) { return allocateOrThrow ([size] { return allocate (size); }); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateOrThrow ([=] { return allocateAligned (size, alignment); }); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateOrThrow ([=] { return allocateAligned (size, alignment); }); }
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept { return allocateAligned (size, alignment); }

// Sized and nothrow deletes ignore their extra argument, while the aligned forms free through
// releaseAligned so Windows uses _aligned_free.
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned (p); }
#endif

#if QUENTA_COUNT_MALLOC
extern "C"
{
void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    // Growing or shrinking in place still goes to the allocator.
    noteAllocation();
    // Counts one allocation whatever the arguments, including realloc(nullptr, n) and a shrink to
    // zero, and never a deallocation.
    return __libc_realloc (p, size);
}

void free (void* p)
{
    noteDeallocation (p);
    __libc_free (p);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    // Forwards to memalign without checking the alignment argument itself.
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    // Rejects an alignment that is not a power of two or not a multiple of pointer size, for
    // example 24 or, with 8-byte pointers, 4. A rejected call counts nothing and leaves *result
    // untouched.
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    noteAllocation();
    auto* p = __libc_memalign (alignment, size);

    // A null result for a zero-size request is still success, with *result set to null.
    if (p == nullptr && size != 0)
        return ENOMEM;

    *result = p;
    return 0;
}

void* valloc (std::size_t size)
{
    noteAllocation();
    return __libc_valloc (size);
}

void* pvalloc (std::size_t size)
{
    noteAllocation();
    return __libc_pvalloc (size);
}
}
#endif
