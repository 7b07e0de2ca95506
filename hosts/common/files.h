// The file system of the Linux hosts: POSIX files, written in the current
// directory and read as data files from where data_files.h finds them,
// every failure a DOS error number for the system's errno.
// Files are opened with O_NONBLOCK, cleared after the open, so a FIFO in a
// file's place never holds up the open (writing one without a reader fails
// with ENXIO). A data file read must be a regular file: anything else (a
// FIFO, a device, a socket) is access denied, error 5, as a directory is,
// since a FIFO with a silent writer would hold the program in read().
#pragma once
#include "host.h"

#include <string>

// DOS error number for an errno of a file operation.
int dos_error_for_errno(int error_number);

// The file system over POSIX calls.
FileSystem& posix_file_system();

// Create output files in a folder instead of the current one (empty: the
// current folder again), as a door started with --out does.
void set_output_folder(std::string folder);
