// The process environment, as the programs see it.
#pragma once

// The value of the environment variable `name` (looked up exactly as given), or nullptr.
// The text belongs to the environment and stays valid until the environment changes.
const char* EnvironmentLookup(const char* name);

// The same, except that a process running with raised privileges (set-user-ID or
// set-group-ID, or other secure execution) sees nullptr: for variables that name code or
// files to load, which such a process must not take from its caller.
const char* EnvironmentSecureLookup(const char* name);
