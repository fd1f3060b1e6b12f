/*
 * Parses a locale file line by line into a list, which keeps repeated keys, and a map, in which
 * the last value of a repeated key wins. Lookups put the key in upper case just as the map was
 * built. A file that cannot be opened gives an empty result with `read` false.
 */
#include "locale_file.h"

#include <cctype>
#include <fstream>

std::string locale_key_upper(const std::string &key)
{
    std::string out = key;
    for (char &c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

locale_file locale_file_read(const std::string &path)
{
    locale_file file;
    std::ifstream in(path);
    if (!in)
        return file;
    file.read = true;
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (line.empty() || eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 1);
        // Takes off one outer pair of quotes. The size check keeps a lone quote from counting as
        // both ends.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        const std::string key = line.substr(0, eq);
        file.entries.emplace_back(key, value);
        file.by_key[locale_key_upper(key)] = value;
    }
    return file;
}

const std::string *locale_text(const locale_file &file, const std::string &key)
{
    auto found = file.by_key.find(locale_key_upper(key));
    // The pointer leads into the file's own map, so it is good only while that locale_file lives.
    return found == file.by_key.end() ? nullptr : &found->second;
}
