// The data files in a browser: the program's file system starts with the
// files the page fetched with it ("broadway.fnt"); any other data file is
// fetched from the page's folder when the program first opens it, so a
// song comes over the network when it is chosen, not before. A file the
// server does not have stays missing, and its open fails as on the PC.
#include "common/data_files.h"

#include <emscripten.h>

#include <sys/stat.h>

// Fetch a file from the page's folder into the current folder of the
// program's file system, sleeping in the page until it is there or known missing.
EM_JS(void, drel_page_fetch, (const char* name), {
    Asyncify.handleSleep(function(wakeUp) { Module.drel.fetchFile(UTF8ToString(name), wakeUp); });
});

std::vector<std::string> data_folders() { return {"/"}; }

std::string data_file_path(std::string_view name)
{
    std::string plain(name);
    struct stat status {};
    if (plain.find('/') == std::string::npos && ::lstat(plain.c_str(), &status) != 0)
        drel_page_fetch(plain.c_str());
    return plain;
}

void leave_out_current_folder() {}

std::string_view installed_data_folder() { return "the page's folder"; }
std::string_view data_folder_from_program() { return "."; }
