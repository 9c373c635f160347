// How a failed system call is told to a person.
#include "failure.h"

#include <cstring>

std::string CallFailure(const std::string& what, const char* call, int error) {
    return what + ": " + call + ": " + std::strerror(error);
}
