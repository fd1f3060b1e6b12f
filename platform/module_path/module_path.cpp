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

std::string module_path_sibling(const char *name)
{
    const std::string self = module_path_self();
    const std::string::size_type cut = last_separator(self);
    if (cut == std::string::npos)
        return std::string();
    return self.substr(0, cut + 1) + name;
}

std::string module_path_helper(const char *name)
{
    const std::string self = module_path_self();
    const std::string::size_type cut = last_separator(self);
    if (cut == std::string::npos)
        return std::string();
    std::string folder = self;
    const std::string::size_type dot = folder.rfind('.');
    if (dot != std::string::npos && dot > cut + 1)
        folder.resize(dot);
    return folder + self[cut] + name;
}
