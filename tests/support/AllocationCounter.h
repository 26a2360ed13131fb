#pragma once

#include <cstdint>

namespace quenta::test
{
// Counts heap allocations and frees made through the global operator new and
// delete (every form, including aligned and nothrow) on threads that opted in;
// on glibc also through malloc, calloc, realloc, free and the aligned C
// allocators, which the framework's buffers use. The functions are replaced for
// the whole test program; threads that never open a scope pay one thread-local
// flag test per call.
//
//     quenta::test::AllocationCounter::Scope scope;
//     stage.process (block);
//     EXPECT_EQ (scope.allocations(), 0);
class AllocationCounter
{
public:
    // Counts on the calling thread for its lifetime. Scopes nest; the counts
    // a scope reports are those its own thread made since it opened (read
    // them on that thread).
    class Scope
    {
    public:
        Scope() noexcept;
        ~Scope();

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

        std::uint64_t allocations() const noexcept;
        std::uint64_t deallocations() const noexcept;

    private:
        bool wasCounting;
        std::uint64_t allocationsAtStart, deallocationsAtStart;
    };

    // Totals counted on every counting thread since the program started.
    static std::uint64_t totalAllocations() noexcept;
    static std::uint64_t totalDeallocations() noexcept;

    // Whether the calling thread is currently counted.
    static bool isCountingThisThread() noexcept;

    // Whether the C allocation functions are counted on this platform.
    static bool countsCAllocations() noexcept;
};
} // namespace quenta::test
