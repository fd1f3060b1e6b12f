// A locale file as libobs reads it: one KEY="value" line per text, keys
// compared without regard to case.
#ifndef GLOWCAM_TESTS_LOCALE_FILE_H
#define GLOWCAM_TESTS_LOCALE_FILE_H

#include <map>
#include <string>
#include <utility>
#include <vector>

struct locale_file {
    std::vector<std::pair<std::string, std::string>> entries; // in file order
    std::map<std::string, std::string> by_key;                // key in upper case
    bool read = false;
};

locale_file locale_file_read(const std::string &path);

// The value of a key, or null when the file lacks it.
const std::string *locale_text(const locale_file &file, const std::string &key);

std::string locale_key_upper(const std::string &key);

#endif
