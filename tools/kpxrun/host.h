// kpxrun's actions on the variable pool and on PROGRAM. Each reports its own failure as a
// one-line message (the failing system call's name and its error text included) and
// gives a plain result; nothing is thrown.
#pragma once

#include "cmdline.h"

#include <cstdint>
#include <string>
#include <vector>

// kpxrun's exit status for errors of its own, and for PROGRAM not executable / not found.
inline constexpr int kExitHostError = 125;
inline constexpr int kExitCannotRun = 126;
inline constexpr int kExitNotFound = 127;

// Writes "kpxrun: " and `message` as one line to stderr.
void ReportError(const std::string& message);

// Reads the whole of `path` into *bytes. False, with *error, when it cannot be read or
// holds more than kPoolLimit bytes.
bool ReadBlockFile(const std::string& path, std::string* bytes, std::string* error);

// Opens the pool, or creates it when there is none, and gives its block. The access is
// this process's until it ends, so the pool lives at least that long. False, with *error
// naming the pool and the fault (the file, the step, the error text), when neither works.
bool HoldPool(unsigned char** block, std::string* error);

// Makes `bytes` (at most kPoolLimit) the block from offset 0: commits the pages they need
// and zeroes whatever the committed pages held behind them, so the block is exactly these
// bytes, as if laid into a fresh pool. Takes its turn with the other writers, and mends a
// block whose last change never ended. False, with *error, when pages cannot be committed
// or the turn does not come.
bool LayBlock(unsigned char* block, const std::string& bytes, std::string* error);

// Runs the sets and deletes in order, through the library, on the pool at `block` (the one
// HoldPool gave). Every failure is reported with its cause and the rest still run. True
// when all succeeded.
bool ApplyChanges(const unsigned char* block, const std::vector<VarChange>& changes);

// Why the library could not carry `change` out, as the end of a one-line message: the
// fault the pool's region met (the step, the file, the error text), a rewrite of the block
// by a program that does not take turns, or what the block shows (no committed page, no
// end mark, no room under kPoolLimit), else a lack of memory.
std::string ChangeFailure(const unsigned char* block, const VarChange& change);

// Looks the query up through the library and gives its line, newline included: the
// result, the size after the call and that many bytes of the value area, escaped.
std::string QueryLine(const VarQuery& query);

// `count` bytes as printable text: "\\" for a backslash, "\xHH" (upper-case hex) for a
// byte outside 0x20..0x7E, every other byte as it is.
std::string EscapeBytes(const unsigned char* bytes, std::size_t count);

// Writes `text` to stdout and flushes it. False, with *error, when that fails.
bool WriteStdout(const std::string& text, std::string* error);

// Writes the block from offset 0 through its end mark, or its committed pages when it has
// none inside them, to `file` ("-" for stdout), as it stood between two changes. False,
// with *error, when writing fails or the block is broken (its last change never ended).
bool DumpBlock(const unsigned char* block, const std::string& file, std::string* error);

// Starts PROGRAM (PATH search when its name holds no '/') with the inherited directory
// and environment, waits for it and gives its exit code, 128+N when signal N ended it,
// kExitCannotRun / kExitNotFound when it could not be started (reported), or
// kExitHostError when waiting failed (reported).
int RunAndWait(const std::vector<std::string>& program);
