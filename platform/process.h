// Child processes with their standard streams on pipes, and process listing by executable name.
// Qt-free. Handles are descriptors on Linux and the value of a HANDLE on Windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvel::platform {

#if defined(_WIN32)
using PipeHandle = std::intptr_t; // INVALID_HANDLE_VALUE is -1 as well
#else
using PipeHandle = int;
#endif
inline constexpr PipeHandle kInvalidPipe = -1;
using ProcessId = int;

// Makes a write to a pipe whose reader has gone fail instead of ending this program (SIGPIPE on Linux; Windows
// raises no such signal).
void IgnoreBrokenPipeSignal();

// Makes every library this process later loads by name come from the system folder alone (Windows: never from
// the program's folder, the current folder or PATH, where a planted DLL could wait); nothing to do on Linux. The
// entry points call it before anything else. False when the system does not offer it.
bool LoadLibrariesFromSystemFolderOnly();

// Creates an anonymous pipe. Both ends are close-on-exec; the spawn below hands the child its ends.
// Returns false (and sets `errorCode` to the system error) on failure.
bool CreatePipe(PipeHandle& readEnd, PipeHandle& writeEnd, int& errorCode);

// Reads up to `size` bytes; returns the count, 0 at end of stream, -1 on error. Blocks.
long ReadPipe(PipeHandle handle, void* buffer, unsigned long size);
// Writes all of `size` bytes; returns false on error.
bool WritePipe(PipeHandle handle, const void* buffer, unsigned long size);
void ClosePipe(PipeHandle& handle);

// Starts the program `argv[0]` with the given arguments, never through a shell, with the given handles as its
// standard input, output and error. Returns false and sets `errorCode` (a system error number) on failure.
bool SpawnProcess(const std::vector<std::string>& argv, PipeHandle stdinHandle, PipeHandle stdoutHandle,
                  PipeHandle stderrHandle, ProcessId& pid, int& errorCode);

// True while the process exists and has not ended. A child of ours that has ended is reaped here, so it
// does not linger as a zombie that looks alive.
bool IsProcessRunning(ProcessId pid);

// Waits up to `timeoutMs` for the process to end; true when it has (a child of ours is reaped then). Sleeps on
// the process itself where the system allows, rather than looking again and again.
bool WaitForProcessEnd(ProcessId pid, int timeoutMs);

// Ends the process at once (SIGKILL). Returns false when it could not be signalled.
bool KillProcess(ProcessId pid);

// Ids of all processes this user may signal, in ascending order.
std::vector<ProcessId> ListSignallableProcesses();

// Full path of the executable a process runs (also after the file was removed), or empty when it cannot be
// read.
std::string ProcessExecutablePath(ProcessId pid);

// Base name of the executable a process runs, or empty when it cannot be read.
std::string ProcessExecutableName(ProcessId pid);

} // namespace morvel::platform
