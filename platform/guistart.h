// The toolkit's start, bounded.
//
// A display that answered the probe can still stall the toolkit that connects to it after
// (a server that answers one connection only, one that stops answering mid-start), and the
// toolkit itself can wait for ever on its own start (its accessibility bridge on a thread
// that never starts, under a tight address-space limit). None of this can be called off
// from inside: the waiting code is the toolkit's. So a watch is armed just before the
// toolkit is loaded, and when the first window is not up by its deadline the process runs
// itself again from the start (the same program, arguments, working folder and standard
// descriptors, under the same process id) with the display variables removed and a mark
// that it runs as with no display. The re-run then does exactly what the program does with
// no display, its own logic untouched: nothing of the stalled run is left but what it did
// before its first box, so a program must show its first box before anything it must not
// do twice (the exits and the launcher's dialog do).
//
// A fatal fault of the toolkit while the start is watched (an exception leaving one of its
// threads, a fault for want of memory) runs the program again in the same way, so that a
// program never dies of its toolkit's start. Where the address space left is too small for
// the toolkit to start at all, it is not loaded: the program runs as with no display.
//
// Waiting for the user once a window is up is never bounded.
#pragma once

#include <chrono>
#include <cstdint>

// How long the toolkit may take from being loaded to its first window on the screen:
// ample for loading it on a busy machine and for a first start that builds the font cache
// of a fresh system; a stalled display costs an unattended run no more than that, once per
// program.
inline constexpr std::chrono::milliseconds kGuiStartLimit{10000};

// The address space (under RLIMIT_AS) that must be left, beyond what the process has mapped
// already, for the toolkit to be loaded: about twice what its start takes at the most on a
// desktop with many fonts, so that no start runs out of it on the way.
inline constexpr std::uint64_t kGuiStartAddressSpace = std::uint64_t{256} << 20;

// The environment variable that marks the re-run; its value is the process id, so that the
// programs the re-run starts (with other ids) are not marked by inheriting it.
inline constexpr char kGuiStalledMark[] = "TOVIX_GUI_STALLED";

// True when this process runs again after its toolkit stalled: no display may be used.
bool GuiStartStalledBefore();

// Arms the watch, `limit` from now, and takes the fatal signals (SIGSEGV, SIGBUS, SIGABRT,
// SIGILL, SIGFPE, SIGTRAP) and std::terminate over until it is disarmed. Everything the re-run
// needs is gathered here, before the toolkit is loaded, so that the deadline itself does
// nothing that can block or fail for want of memory. False when it cannot be armed, or when
// less than kGuiStartAddressSpace is left (the toolkit must then not be loaded).
bool GuiStartWatchArm(std::chrono::milliseconds limit);

// Disarms the watch: the first window is up, or the toolkit gave its answer without one.
// The fatal signals and std::terminate get back what they had. Harmless when it is not
// armed; may be called from any thread.
void GuiStartWatchDisarm();
