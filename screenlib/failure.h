// Run-time errors and the ways the program ends.
//
// A run-time error ends the program at once: the host gives the terminal
// and the audio back, then "Runtime error NNN at XXXX:XXXX." CR LF goes to
// standard output and the error number is the exit code. The place is a
// stable code for the failing call: a 16-bit hash of its source file name
// and its line number. The model is left exactly as it was.
#pragma once

#include "source_place.h"

constexpr int ERROR_FILE_NOT_FOUND = 2;
constexpr int ERROR_PATH_NOT_FOUND = 3;
constexpr int ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr int ERROR_ACCESS_DENIED = 5;
constexpr int ERROR_INVALID_HANDLE = 6;
constexpr int ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr int ERROR_READ_SHORT = 100;
constexpr int ERROR_DISK_WRITE = 101;
constexpr int ERROR_WRITE_PROTECTED = 150;
constexpr int ERROR_DRIVE_NOT_READY = 152;
constexpr int ERROR_DEVICE_READ_FAULT = 161;
constexpr int ERROR_HARDWARE_FAILURE = 162;
constexpr int ERROR_RANGE_CHECK = 201;
constexpr int ERROR_ARITHMETIC_OVERFLOW = 215;

// Report a run-time error at the place of the failing call and end the program.
[[noreturn]] void run_time_error(int number, SourcePlace place = SourcePlace::current());

// End the program with an exit code: the host restores the terminal and
// closes audio first.
[[noreturn]] void end_program(int exit_code);
