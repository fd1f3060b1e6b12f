/*
 * Turns a small text file into the paths of three networks, accepting it only as a whole. The text
 * is read under a size cap and cut into lines that must fit a fixed frame, then each entry is
 * matched word by word. A named file has to sit in the model file's own folder and have the stated
 * length and digest. Nothing reaches the caller's struct until every entry has passed.
 */
#include "model_file.h"

#include "file_digest.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

namespace
{

constexpr long model_file_max_bytes = 4096;

bool read_small_file(const char *path, std::string *text)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    // One byte over the limit, so that reading 4097 bytes tells a file that is too long from one
    // of exactly 4096.
    char buf[model_file_max_bytes + 1];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    bool ok = !std::ferror(f) && n <= static_cast<size_t>(model_file_max_bytes);
    std::fclose(f);
    if (ok)
        text->assign(buf, n);
    return ok;
}

bool plain_file_name(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

bool parse_size(const std::string &word, unsigned long long *size)
{
    // Nineteen nines still fit in 64 bits, so strtoull cannot overflow; the digit test keeps out
    // the signs and leading spaces it would accept.
    if (word.empty() || word.size() > 19 ||
        word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *size = std::strtoull(word.c_str(), nullptr, 10);
    return true;
}

bool file_has_size(const std::string &path, unsigned long long size)
{
    std::error_code unknown;
    if (!std::filesystem::is_regular_file(path, unknown))
        return false;
    const std::uintmax_t bytes = std::filesystem::file_size(path, unknown);
    return !unknown && static_cast<unsigned long long>(bytes) == size;
}

std::vector<std::string> split_words(const std::string &line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

} // namespace

bool model_file_read(const char *path, model_files *out)
{
    std::string text;
    if (!path || !out || !read_small_file(path, &text) || text.empty())
        return false;
    // The final newline guarantees that the loop below finds an end for each line, the last one
    // included.
    if (text.find('\0') != std::string::npos || text.back() != '\n')
        return false;

    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() != 6 || lines[0] != "glowcam-face-model" || lines[1] != "version 1" ||
        lines[5] != "end")
        return false;

    std::string folder(path);
    size_t slash = folder.rfind('/');
    // The slash is kept: "a/b/face" gives "a/b/". A bare name gives an empty folder, so the
    // networks are then looked up from the working directory.
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);

    model_files found;
    const struct {
        const char *role, *kind;
        std::string *path;
    } entries[] = {
        {"detector", "blazeface-back-256", &found.detector_path},
        {"verifier", "blazeface-front-128", &found.verifier_path},
        {"landmarks", "glowcam-ert-68", &found.landmarks_path},
    };
    for (size_t i = 0; i < 3; ++i) {
        std::vector<std::string> w = split_words(lines[2 + i]);
        unsigned long long size = 0;
        if (w.size() != 5 || w[0] != entries[i].role || w[1] != entries[i].kind ||
            !plain_file_name(w[2]) || !parse_size(w[3], &size) || w[4].size() != 16)
            return false;
        std::string file = folder + w[2];
        std::string digest;
        if (!file_has_size(file, size) || !file_digest(file, &digest) || digest != w[4])
            return false;
        *entries[i].path = file;
    }
    *out = found;
    return true;
}
