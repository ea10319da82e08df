// A Windows program for the tests of scripts/run-windows.sh, cross-built as
// vemra.exe is: writes the arguments its main() was given, each in UTF-8
// and ended by a NUL byte, so that a test sees what a program would see.
//
// With the last argument --leave-a-session-process it first leaves a copy of
// itself running as one of Wine's own processes of the session (as its
// services are), which says so on stderr when Wine asks the session's
// processes to end, as Wine's own may on that way out.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const wchar_t kBecameOne[] = L"vemra-probe-became-a-session-process";

// Wine's request that turns the process into one of the session's own, and
// gives the event that Wine sets when it ends the session.
HANDLE become_a_session_process()
{
    HANDLE ends = nullptr;
    const auto make_process_system = static_cast<PROCESSINFOCLASS>(1000);
    return NtSetInformationProcess(GetCurrentProcess(), make_process_system, &ends, sizeof(HANDLE*)) == 0 ? ends
                                                                                                          : nullptr;
}

bool leave_a_session_process()
{
    HANDLE became = CreateEventW(nullptr, TRUE, FALSE, kBecameOne);
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, &self[0], MAX_PATH));
    std::wstring command = L"\"" + self + L"\" --as-a-session-process";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!became || !CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return false;
    const HANDLE either[] = {became, pi.hProcess};
    return WaitForMultipleObjects(2, either, FALSE, 60'000) == WAIT_OBJECT_0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--as-a-session-process") == 0) {
        const HANDLE ends = become_a_session_process();
        HANDLE became = OpenEventW(EVENT_MODIFY_STATE, FALSE, kBecameOne);
        if (!ends || !became || !SetEvent(became)) return 1;
        WaitForSingleObject(ends, INFINITE);
        std::fputs("the probe's session process: asked to end with the session\n", stderr);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[argc - 1], "--leave-a-session-process") == 0 && !leave_a_session_process())
        return 1;

    _setmode(_fileno(stdout), _O_BINARY);  // no CR before each LF
    for (int i = 1; i < argc; ++i) {
        // argv is in the ANSI code page; through UTF-16 into UTF-8.
        std::wstring wide(MultiByteToWideChar(CP_ACP, 0, argv[i], -1, nullptr, 0), L'\0');
        MultiByteToWideChar(CP_ACP, 0, argv[i], -1, &wide[0], static_cast<int>(wide.size()));
        std::string utf8(WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &utf8[0], static_cast<int>(utf8.size()), nullptr, nullptr);
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    }
    return 0;
}
