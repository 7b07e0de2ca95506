// The file system of the Linux hosts: POSIX files in the current directory,
// every failure a DOS error number for the system's errno.
// Files are opened with O_NONBLOCK, cleared after the open, so a FIFO in a
// file's place never holds up the open (writing one without a reader fails
// with ENXIO). A data file read must be a regular file: anything else (a
// FIFO, a device, a socket) is access denied, error 5, as a directory is,
// since a FIFO with a silent writer would hold the program in read().
#pragma once

#include "host_layer.h"
#include "host.h"

#include <string>

// DOS error number for an errno of a file operation.
int dos_error_for_errno(int error_number);

// The file system over POSIX calls.
FileSystem& posix_file_system();

// Read data files from one folder and create output files in another
// (empty: the current folder), as a door does: the BBS picks the current
// folder, the data lies beside the program.
void set_file_folders(std::string data_folder, std::string output_folder);
