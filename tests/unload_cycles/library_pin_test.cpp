// The library layer: the list of loaded libraries, and keeping what was
// loaded since a list was taken.
#include <algorithm>
#include <string>
#include <vector>

#include "shared_library.h"

#include <gtest/gtest.h>

#include "library_pin.h"

namespace
{

// Matches `part` anywhere in a name, so "libc.so" also finds "libc.so.6".
bool lists(const std::vector<std::string> &names, const std::string &part)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string &n) { return n.find(part) != std::string::npos; });
}

TEST(LibraryPin, ListsTheLoadedLibrariesByFileName)
{
    const std::vector<std::string> names = library_loaded_list();
    EXPECT_TRUE(lists(names, "libc.so")) << names.size() << " names";
    // Holds only until the next test has loaded and kept the sample, so this test has to run
    // before it in the same process.
    EXPECT_FALSE(lists(names, "library_pin_sample"));
    for (const std::string &n : names)
        EXPECT_FALSE(n.empty());
}

TEST(LibraryPin, KeepsWhatWasLoadedSinceTheListWasTaken)
{
    // Taken before the open, so that the sample counts as new against this list.
    const std::vector<std::string> before = library_loaded_list();
    void *sample = shared_library_open(LIBRARY_PIN_SAMPLE);
    ASSERT_NE(sample, nullptr) << shared_library_error();
    EXPECT_TRUE(lists(library_loaded_list(), "library_pin_sample"));
    // Comes before the close, while the sample is still loaded and can be told from `before`.
    library_keep_new(before);
    shared_library_close(sample);
    void *still = shared_library_if_loaded(LIBRARY_PIN_SAMPLE);
    EXPECT_NE(still, nullptr) << "closed although kept";
    // Gives back the handle the lookup returned.
    if (still)
        shared_library_close(still);
}

} // namespace
