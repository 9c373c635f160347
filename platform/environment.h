// The process environment, as the programs see it.
#pragma once

// The value of the environment variable `name` (looked up exactly as given), or nullptr.
// The text belongs to the environment and stays valid until the environment changes.
const char* EnvironmentLookup(const char* name);

// The same, except that a process running with raised privileges (set-user-ID or
// set-group-ID, or other secure execution) sees nullptr: for variables that name code or
// files to load, which such a process must not take from its caller.
const char* EnvironmentSecureLookup(const char* name);

// Sets `name` to `value` for this process alone: what it starts gets the variable as it
// was before (EnvironmentForChildren). For settings a library of the process reads from
// the environment only. 0 when set, else an errno value (EINVAL for a null or empty name
// or one with '=', ENOMEM).
int EnvironmentSetForSelf(const char* name, const char* value);

// The environment a program this process starts gets: this process's own, with every
// variable set by EnvironmentSetForSelf as it was before. The array and its texts stay
// valid until the environment changes or this is called again; not for use from threads.
char* const* EnvironmentForChildren();
