// Where data files are looked for: the folders in their order (the current
// folder, beside the program, the installed data folder) and which copy wins.
#include "common/data_files.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

// Guards against the search order being wrong: the current folder must win
// over the program's folder, which must win over the installed data folder,
// and the folders must be the program's own, not the current one.
TEST(DataFiles, FoldersAreTheProgramsThenTheInstall)
{
    std::vector<std::string> folders = data_folders();
    ASSERT_GE(folders.size(), 2u);
    EXPECT_EQ(fs::path(folders[0]), fs::canonical("/proc/self/exe").parent_path());
    EXPECT_EQ(folders.back(), std::string(installed_data_folder()));
    EXPECT_EQ(std::string(installed_data_folder()), CONFIGURED_DATA_DIR);
    for (const std::string& folder : folders)
        EXPECT_EQ(folder.find("/.."), std::string::npos) << folder;
}

// Guards against a data file in the current folder being passed over, or
// an unreadable one there being skipped for another (the failure must show).
TEST(DataFiles, CurrentFolderWins)
{
    WorkingFolder folder;
    const std::string beside_program = data_folders()[0] + "/drel-data-files-test-" + std::to_string(getpid());
    const std::string name = fs::path(beside_program).filename();
    std::ofstream(beside_program) << "x";

    EXPECT_EQ(data_file_path(name), beside_program) << "only beside the program";
    folder.write(name, "local");
    EXPECT_EQ(data_file_path(name), name) << "in both places";
    fs::remove(folder.path() / name);
    fs::create_symlink("/nonexistent/file", folder.path() / name);
    EXPECT_EQ(data_file_path(name), name) << "a dangling link in the current folder";
    fs::remove(beside_program);

    EXPECT_EQ(data_file_path("drel-nowhere.000"), "drel-nowhere.000") << "nowhere: the open fails here";
    EXPECT_EQ(data_file_path("sub/drel1.000"), "sub/drel1.000") << "a path is taken as it is";
}
