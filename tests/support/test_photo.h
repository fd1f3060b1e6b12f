// Where a test photograph lies. The photographs are fetched, not committed
// (scripts/fetch-test-data.sh); a missing one ends the test program at once
// with the command that fetches it, so that no test passes or skips on
// nothing and no image library asserts on an empty picture.
#ifndef GLOWCAM_TEST_PHOTO_H
#define GLOWCAM_TEST_PHOTO_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string test_photo_path(const std::string &testdata_dir, const std::string &relative)
{
    std::string path = testdata_dir + "/" + relative;
    std::error_code unknown;
    if (!std::filesystem::is_regular_file(path, unknown)) {
        std::fprintf(stderr,
                     "test photograph %s is missing: run scripts/fetch-test-data.sh "
                     "(or scripts/install-deps.sh)\n",
                     path.c_str());
        std::exit(1);
    }
    return path;
}

#endif
