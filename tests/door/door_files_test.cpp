// A door's output files: never through a link, and in an --out folder a
// name of its own for every caller that never replaces another file.
#include "common/files.h"
#include "failure.h"
#include "file_contents.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string time_name(std::time_t t)
{
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

struct Folder {
    fs::path path = fs::temp_directory_path() / ("drel-files-" + std::to_string(::getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
};

int create_and_write(const char* name, const std::string& text)
{
    FileSystem& files = posix_file_system();
    int handle = -1;
    if (const int error = files.create(name, handle))
        return error;
    files.write(handle, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    return files.close(handle);
}

}  // namespace

// Guards against the caller's number, the time or the counter lost from
// the name, or the extension moved.
TEST(DoorFiles, OwnNamesKeepTheProgramsNameAndExtension)
{
    EXPECT_EQ(door_output_name("drel.req", 12, "20261231-142501", 1), "drel-12-20261231-142501.req");
    EXPECT_EQ(door_output_name("DrEL.APP", 0, "20260101-000000", 2), "DrEL-0-20260101-000000-2.APP");
    EXPECT_EQ(door_output_name("noext", 5, "20260101-000000", 3), "noext-5-20260101-000000-3");
}

// Guards against an --out file replacing another caller's (the same user in
// the same second included): every name taken is left as it was.
TEST(DoorFiles, OutFolderNeverReplacesAFile)
{
    Folder folder;
    const std::time_t now = std::time(nullptr);
    std::vector<fs::path> taken;
    for (std::time_t t = now; t <= now + 3; ++t) {  // the seconds this test may run in
        taken.push_back(folder.path / ("drel-7-" + time_name(t) + ".req"));
        std::ofstream(taken.back()) << "another caller's\r\n";
    }
    set_door_output(folder.path.string(), 7);
    ASSERT_EQ(create_and_write("drel.req", "mine\r\n"), 0);
    ASSERT_EQ(create_and_write("drel.req", "mine again\r\n"), 0);
    int mine = 0;
    for (const auto& entry : fs::directory_iterator(folder.path)) {
        const std::string name = entry.path().filename().string();
        const std::string text = read_file(entry.path());
        if (text.starts_with("mine")) {
            ++mine;
            EXPECT_TRUE(name.ends_with("-2.req") || name.ends_with("-3.req")) << name;
        } else {
            EXPECT_EQ(text, "another caller's\r\n") << name;
        }
    }
    EXPECT_EQ(mine, 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator{}), 6);
}

// Guards against a door writing through a link at its output name, symbolic
// or hard: the link's target stays untouched.
TEST(DoorFiles, LinksAtTheNameAreNotFollowed)
{
    Folder folder;
    const fs::path target = folder.path / "target";
    std::ofstream(target) << "untouched";
    const fs::path here = fs::current_path();
    fs::create_directories(folder.path / "node");
    fs::current_path(folder.path / "node");
    fs::create_symlink(target, "drel.req");
    fs::create_hard_link(target, "DrEL.APP");
    set_door_output({}, 1);
    EXPECT_EQ(create_and_write("drel.req", "written"), ERROR_PATH_NOT_FOUND) << "a symbolic link";
    EXPECT_EQ(create_and_write("DrEL.APP", "written"), ERROR_PATH_NOT_FOUND) << "a hard link";
    fs::current_path(here);
    EXPECT_EQ(read_file(target), "untouched");
}
