// The file system of the Linux hosts: POSIX files, written in the current
// directory and read as data files from where data_files.h finds them,
// every failure a DOS error number for the system's errno.
// Files are opened with O_NONBLOCK, cleared after the open, so a FIFO in a
// file's place never holds up the open (writing one without a reader fails
// with ENXIO). A data file read must be a regular file: anything else (a
// FIFO, a device, a socket) is access denied, error 5, as a directory is,
// since a FIFO with a silent writer would hold the program in read().
// An output file that has another name as well (a hard link) is never
// written: that would replace the other name's contents. It is refused
// with error 3, as a door refuses a symbolic link at its output name.
#pragma once
#include "host.h"

#include <string>

// DOS error number for an errno of a file operation.
int dos_error_for_errno(int error_number);

// The file system over POSIX calls.
FileSystem& posix_file_system();

// Output files as a door writes them: never through a link at the file's
// name (a link there is an error, as a file that cannot be created). With
// a folder (--out, where a sysop collects every caller's file) each file
// gets a name of its own there, made so it can never replace another file:
// the program's name with the caller's user number and the local time
// before the extension, "-2", "-3" ... after them where that name is
// taken ("drel-12-20261231-142501.req"); without one, the plain name in
// the current folder, as always.
void set_door_output(std::string folder, long user_number);

// The name of a door's output file in its folder: `name` with the user
// number, the time ("YYYYMMDD-HHMMSS") and a counter above 1 before its
// extension.
std::string door_output_name(const std::string& name, long user_number, const std::string& time, int counter);
