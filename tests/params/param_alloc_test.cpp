// When memory for a new key cannot be had, set_param returns normally, the
// store keeps what it had and stays usable. Global operator new is replaced
// here so that allocations can be made to fail on demand.
#include <atomic>
#include <cstdlib>
#include <new>

#include "param_test_support.h"

namespace
{
std::atomic<bool> refuse_memory{false};
std::atomic<int> refused{0};
} // namespace

void *operator new(std::size_t size)
{
    if (refuse_memory.load()) {
        refused.fetch_add(1);
        throw std::bad_alloc();
    }
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// The replacement pairs new with malloc and delete with free, which GCC
// cannot see through once the calls are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{

TEST_F(ParamStore, OutOfMemoryLeavesTheStoreAsItWas)
{
    beautify_set_param("BEAUTIFY_SMOOTH_MODE", 1.0f);
    beautify_set_param("BEAUTIFY_3D_REMOVE_NASOLABIAL_FOLDS_RATIO", 2.0f);
    recreate_beautifier();
    size_t sets_before = recording_double::count(recording_double::op::beautify_setparam);

    refuse_memory = true;
    beautify_set_param("BEAUTIFY_WHITEN_STRENGTH", 3.0f);                  // a new node
    beautify_set_param("BEAUTIFY_3D_REMOVE_NASOLABIAL_FOLDS_RATIO", 9.0f); // a long key
    refuse_memory = false;
    EXPECT_GE(refused.load(), 2);

    EXPECT_EQ(beautify_state.param_store.size(), 2u);
    EXPECT_EQ(beautify_state.param_store.at("BEAUTIFY_SMOOTH_MODE"), 1.0f);
    EXPECT_EQ(beautify_state.param_store.at("BEAUTIFY_3D_REMOVE_NASOLABIAL_FOLDS_RATIO"), 2.0f);
    // A dropped value does not reach the beautifier either.
    EXPECT_EQ(recording_double::count(recording_double::op::beautify_setparam), sets_before);
    // The lock was released.
    ASSERT_EQ(pthread_mutex_trylock(&beautify_state.param_lock), 0);
    pthread_mutex_unlock(&beautify_state.param_lock);

    // The store stays usable.
    beautify_set_param("BEAUTIFY_WHITEN_STRENGTH", 3.0f);
    EXPECT_EQ(beautify_state.param_store.size(), 3u);
    EXPECT_EQ(recording_double::calls_of(recording_double::op::beautify_setparam).back().param, 4);
}

} // namespace
