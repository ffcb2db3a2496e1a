// Windows child processes: CreateProcessW without a console window, the standard streams on anonymous pipes,
// and every child in one job object that ends it when this program ends, however it ends. Only our own
// children are ever ended, through the handles kept from their start.
#include "platform/process.h"

#include "platform/win32/text.h"

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace morvel::platform {
namespace {

// The exit code a forced end leaves, as the engine's shutdown has always used.
constexpr UINT kKilledExitCode = 9;

HANDLE AsHandle(PipeHandle value) {
    return reinterpret_cast<HANDLE>(value); // NOLINT(performance-no-int-to-ptr)
}

PipeHandle FromHandle(HANDLE handle) {
    return reinterpret_cast<PipeHandle>(handle); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

std::mutex gChildrenMutex;
std::map<ProcessId, HANDLE> gChildren; // process handles of the children started here, by id

// The job every child joins. Closing its last handle (at the latest when this process ends) ends the children.
HANDLE ChildJob() {
    static HANDLE job = [] {
        HANDLE created = ::CreateJobObjectW(nullptr, nullptr);
        if (created != nullptr) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            ::SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        return created;
    }();
    return job;
}

// Quotes one argument so that the C runtime's command-line parser gives it back unchanged.
std::wstring QuoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

// The process handle of one of our children, or null when `pid` is not ours.
HANDLE ChildHandle(ProcessId pid) {
    std::lock_guard lock(gChildrenMutex);
    const auto found = gChildren.find(pid);
    return found == gChildren.end() ? nullptr : found->second;
}

} // namespace

void IgnoreBrokenPipeSignal() {}

bool LoadLibrariesFromSystemFolderOnly() {
    // Looked up rather than imported: a Windows 7 without its 2011 loader update lacks it and must still start.
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): GetProcAddress's documented use.
    const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
        reinterpret_cast<void*>(kernel != nullptr ? ::GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr));
    return setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32) != 0;
}

bool CreatePipe(PipeHandle& readEnd, PipeHandle& writeEnd, int& errorCode) {
    // Not inheritable: the spawn below lets the child inherit exactly its three ends.
    HANDLE readHandle = nullptr;
    HANDLE writeHandle = nullptr;
    if (!::CreatePipe(&readHandle, &writeHandle, nullptr, 0)) {
        errorCode = static_cast<int>(::GetLastError());
        return false;
    }
    readEnd = FromHandle(readHandle);
    writeEnd = FromHandle(writeHandle);
    return true;
}

long ReadPipe(PipeHandle handle, void* buffer, unsigned long size) {
    DWORD n = 0;
    if (!::ReadFile(AsHandle(handle), buffer, size, &n, nullptr)) {
        // The writer's end closed: the end of the stream, as on the other platforms.
        return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return static_cast<long>(n);
}

bool WritePipe(PipeHandle handle, const void* buffer, unsigned long size) {
    const auto* next = static_cast<const char*>(buffer);
    while (size > 0) {
        DWORD written = 0;
        if (!::WriteFile(AsHandle(handle), next, size, &written, nullptr) || written == 0) {
            return false;
        }
        next += written;
        size -= written;
    }
    return true;
}

void ClosePipe(PipeHandle& handle) {
    if (handle != kInvalidPipe) {
        ::CloseHandle(AsHandle(handle));
        handle = kInvalidPipe;
    }
}

bool SpawnProcess(const std::vector<std::string>& argv, PipeHandle stdinHandle, PipeHandle stdoutHandle,
                  PipeHandle stderrHandle, ProcessId& pid, int& errorCode) {
    if (argv.empty()) {
        errorCode = ERROR_INVALID_PARAMETER;
        return false;
    }
    std::wstring commandLine;
    for (const std::string& argument : argv) {
        if (!commandLine.empty()) {
            commandLine += L' ';
        }
        commandLine += QuoteArgument(win32::Widen(argument));
    }
    const std::wstring program = win32::Widen(argv.front());

    // Only the three standard handles are inherited, never another handle this process has open.
    std::vector<HANDLE> inherited;
    for (const PipeHandle handle : {stdinHandle, stdoutHandle, stderrHandle}) {
        HANDLE h = AsHandle(handle);
        if (handle != kInvalidPipe && std::find(inherited.begin(), inherited.end(), h) == inherited.end()) {
            ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
            inherited.push_back(h);
        }
    }
    SIZE_T attributeSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<unsigned char> attributeBuffer(attributeSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data()); // NOLINT
    bool ok = ::InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize) != 0;
    if (ok && !inherited.empty()) {
        ok = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                         inherited.size() * sizeof(HANDLE), nullptr, nullptr) != 0;
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = AsHandle(stdinHandle);
    startup.StartupInfo.hStdOutput = AsHandle(stdoutHandle);
    startup.StartupInfo.hStdError = AsHandle(stderrHandle);
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION info{};
    // Started suspended so that it is inside the job before it can run or start children of its own.
    ok = ok && ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, !inherited.empty(),
                                CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                &startup.StartupInfo, &info);
    const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
    if (attributeSize != 0) {
        ::DeleteProcThreadAttributeList(attributes);
    }
    for (HANDLE h : inherited) {
        ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    }
    if (!ok) {
        errorCode = static_cast<int>(error);
        return false;
    }
    if (HANDLE job = ChildJob(); job != nullptr) {
        ::AssignProcessToJobObject(job, info.hProcess);
    }
    ::ResumeThread(info.hThread);
    ::CloseHandle(info.hThread);
    pid = static_cast<ProcessId>(info.dwProcessId);
    std::lock_guard lock(gChildrenMutex);
    gChildren[pid] = info.hProcess;
    return true;
}

bool IsProcessRunning(ProcessId pid) {
    if (pid <= 0) {
        return false;
    }
    if (HANDLE child = ChildHandle(pid); child != nullptr) {
        if (::WaitForSingleObject(child, 0) == WAIT_TIMEOUT) {
            return true;
        }
        // Ended: let its handle go, as the other platforms reap an ended child.
        std::lock_guard lock(gChildrenMutex);
        if (const auto found = gChildren.find(pid); found != gChildren.end()) {
            ::CloseHandle(found->second);
            gChildren.erase(found);
        }
        return false;
    }
    HANDLE other = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (other == nullptr) {
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    }
    const bool running = ::WaitForSingleObject(other, 0) == WAIT_TIMEOUT;
    ::CloseHandle(other);
    return running;
}

bool WaitForProcessEnd(ProcessId pid, int timeoutMs) {
    if (!IsProcessRunning(pid)) {
        return true;
    }
    // A handle of its own, so that a thread letting go of an ended child's handle cannot pull it from under us.
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process != nullptr) {
        ::WaitForSingleObject(process, static_cast<DWORD>(std::max(timeoutMs, 0)));
        ::CloseHandle(process);
    }
    // Lets go of an ended child's kept handle, as the other platforms reap it.
    return !IsProcessRunning(pid);
}

bool KillProcess(ProcessId pid) {
    // Only a child of ours, by the handle kept from its start: another program's process is never ended.
    HANDLE child = ChildHandle(pid);
    return child != nullptr && ::TerminateProcess(child, kKilledExitCode) != 0;
}

std::vector<ProcessId> ListSignallableProcesses() {
    // The processes this program could end are its own running children; ended ones are let go here.
    std::vector<ProcessId> ids;
    std::lock_guard lock(gChildrenMutex);
    for (auto it = gChildren.begin(); it != gChildren.end();) {
        if (::WaitForSingleObject(it->second, 0) == WAIT_TIMEOUT) {
            ids.push_back(it->first);
            ++it;
        } else {
            ::CloseHandle(it->second);
            it = gChildren.erase(it);
        }
    }
    // The map keeps its ids in ascending order.
    return ids;
}

std::string ProcessExecutablePath(ProcessId pid) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return {};
    }
    std::wstring buffer(32768, L'\0');
    auto length = static_cast<DWORD>(buffer.size());
    const bool ok = ::QueryFullProcessImageNameW(process, 0, buffer.data(), &length) != 0;
    ::CloseHandle(process);
    return ok ? win32::Narrow(buffer.substr(0, length)) : std::string();
}

std::string ProcessExecutableName(ProcessId pid) {
    const std::string path = ProcessExecutablePath(pid);
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

} // namespace morvel::platform
