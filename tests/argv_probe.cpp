// A Windows program for the tests of scripts/run-windows.sh, cross-built as
// vemra.exe is: writes the arguments its main() was given, each in UTF-8
// and ended by a NUL byte, so that a test sees what a program would see.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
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
