// The process environment, as the programs see it.
#pragma once

// The value of the environment variable `name` (looked up exactly as given), or nullptr.
// The text belongs to the environment and stays valid until the environment changes.
const char* EnvironmentLookup(const char* name);
