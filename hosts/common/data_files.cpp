// The data-file search: a few folders in a fixed order, each tested for an
// entry of the name with lstat.
#include "data_files.h"

#include <algorithm>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#if !defined(DREL_DATA_DIR) || !defined(DREL_DATA_FROM_BIN)
#error "DREL_DATA_DIR and DREL_DATA_FROM_BIN must give the installed data folder"
#endif

namespace {

bool current_folder_left_out = false;  // a door: the current folder is the BBS's, not the program's

// The folder of the running program, or empty when /proc cannot tell.
std::string program_folder()
{
    char target[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", target, sizeof target - 1);
    if (length <= 0)
        return {};
    std::string path(target, static_cast<std::size_t>(length));
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, std::max<std::size_t>(slash, 1));
}

bool entry_exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Drop "." and "dir/.." steps from an absolute path.
std::string tidy_path(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = std::min(path.find('/', start), path.size());
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string tidy;
    for (const std::string& part : parts)
        tidy += "/" + part;
    return tidy.empty() ? "/" : tidy;
}

}  // namespace

std::vector<std::string> data_folders()
{
    std::vector<std::string> folders;
    auto add = [&folders](const std::string& folder) {
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    };
    std::string own = program_folder();
    add(own);
    if (!own.empty())
        add(tidy_path(own + "/" DREL_DATA_FROM_BIN));
    add(DREL_DATA_DIR);
    return folders;
}

std::string data_file_path(std::string_view name)
{
    std::string plain(name);
    if (plain.find('/') != std::string::npos || (!current_folder_left_out && entry_exists(plain)))
        return plain;
    const std::vector<std::string> folders = data_folders();
    for (const std::string& folder : folders) {
        std::string path = folder + "/" + plain;
        if (entry_exists(path))
            return path;
    }
    // Found nowhere: a door reports it missing beside the program, not in the BBS's folder.
    return current_folder_left_out && !folders.empty() ? folders.front() + "/" + plain : plain;
}

void leave_out_current_folder() { current_folder_left_out = true; }

std::string_view installed_data_folder() { return DREL_DATA_DIR; }

std::string_view data_folder_from_program() { return DREL_DATA_FROM_BIN; }
