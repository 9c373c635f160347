// The process environment, read through getenv: names are looked up exactly as given.
#include "environment.h"

#include <cstdlib>

const char* EnvironmentLookup(const char* name) {
    return name != nullptr ? std::getenv(name) : nullptr;
}

const char* EnvironmentSecureLookup(const char* name) {
    return name != nullptr ? secure_getenv(name) : nullptr;
}
