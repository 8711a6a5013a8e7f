// Test-only fault hook: the program's operator new fails (throws std::bad_alloc, or returns null for the
// nothrow forms) at a chosen allocation. Linked only into the programs that use it.
#pragma once

#include <cstdint>

namespace zema::test {

// Arms the hook: the k-th allocation from now (1 for the next one) fails, once. 0 disarms.
void FailAllocationAt(int64_t k);
void DisarmAllocationFailure();
// Whether the armed failure has happened since FailAllocationAt.
[[nodiscard]] bool AllocationFailed();
// Allocations minus frees since the last FailAllocationAt (0 when everything made was given back).
[[nodiscard]] int64_t LiveAllocationsSinceArmed();

}  // namespace zema::test
