// Where the programs' data files ("broadway.fnt", the songs) are read from.
// A name is looked for in the current folder first, as on the PC, so a
// folder with its own font or songs wins; then in the folder of the running
// program (/proc/self/exe); then in the installed data folder, share/drel
// under the install prefix: first as found from the program's own place
// (bin/../share/drel, which holds wherever the install tree was put), then
// as compiled in. An entry of the name counts as found even where it cannot
// be read, so that failure is reported rather than passed over. A door
// leaves the current folder out. Output files do not come here: they go to
// the current folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The folders searched after the current one, in order, without repeats.
std::vector<std::string> data_folders();

// The path to open for a data file: a name with a '/' as it is; else the
// first folder holding an entry of it, the current folder first (but for a
// door); found nowhere, the name itself, beside the program for a door (the
// open then fails as it would on the PC).
std::string data_file_path(std::string_view name);

// Look for data files no longer in the current folder, only from the
// program's folder on: a door's current folder is the one the BBS sets.
void leave_out_current_folder();

// The data folder of the install prefix the programs were built for.
std::string_view installed_data_folder();
// The data folder as found from the program's own folder ("../share/drel").
std::string_view data_folder_from_program();
