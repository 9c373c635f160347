// The one form in which a failed system call is told to a person: "<what>: <call>: <error
// text>", where <what> names the file, folder or step concerned ("/dev/shm/tovix-1000:
// mkdir: Permission denied").
#pragma once

#include <string>

std::string CallFailure(const std::string& what, const char* call, int error);
