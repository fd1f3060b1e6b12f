// The sibling and helper-folder paths, from the library's own path.
#include "module_path.h"

namespace
{

// Position of the last folder separator; Windows paths may use either.
std::string::size_type last_separator(const std::string &path)
{
#ifdef _WIN32
    return path.find_last_of("\\/");
#else
    return path.rfind('/');
#endif
}

} // namespace

namespace
{

std::string sibling_of(const std::string &library, const char *name)
{
    const std::string::size_type cut = last_separator(library);
    if (cut == std::string::npos)
        return std::string();
    return library.substr(0, cut + 1) + name;
}

std::string helper_of(const std::string &library, const char *name)
{
    const std::string::size_type cut = last_separator(library);
    if (cut == std::string::npos)
        return std::string();
    std::string folder = library;
    const std::string::size_type dot = folder.rfind('.');
    if (dot != std::string::npos && dot > cut + 1)
        folder.resize(dot);
    return folder + library[cut] + name;
}

} // namespace

std::string module_path_sibling(const char *name)
{
    return sibling_of(module_path_self(), name);
}

std::string module_path_helper(const char *name)
{
    return helper_of(module_path_self(), name);
}

std::string module_path_companion(const std::string &library_path, const char *name)
{
    const std::string beside = sibling_of(library_path, name);
    if (beside.empty() || module_path_is_file(beside))
        return beside;
    const std::string helper = helper_of(library_path, name);
    return module_path_is_file(helper) ? helper : beside;
}
