// Wine prefixes for the Windows build: one per test, so one wineserver per
// test, copied from a template made on the first run. Programs run on them
// through scripts/run-windows.sh, which alone says how Wine runs them.
#pragma once

#include <string>
#include <vector>

#include "process.hpp"
#include "x11.hpp"

namespace vemra {

// Ends the Wine session of the prefix at path should this process die
// where no destructor runs (Ctrl-C on ./test.sh, ctest's time limit): then
// the scripts' copies and the Windows programs, which are not this
// process's children, would run on. A child in a session of its own, so
// that the terminal's signals miss it, waits for the end of a pipe that only
// this process holds, then ends the prefix's server (`wineserver -k`) until
// none comes back, for 15 s at most.
class SessionGuard {
public:
    explicit SessionGuard(const std::string& path);
    // Lets the child go without ending anything.
    ~SessionGuard();
    SessionGuard(const SessionGuard&) = delete;
    SessionGuard& operator=(const SessionGuard&) = delete;

private:
    int pipe_ = -1;
    pid_t pid_ = -1;
};

// The Wine session of the prefix at path, ended with the object (every
// Windows process of it, and its server's folder), or by the guard should
// this process die where no destructor runs. The prefix may be one that a
// run has yet to make.
class PrefixSession {
public:
    explicit PrefixSession(std::string path);
    ~PrefixSession();
    PrefixSession(const PrefixSession&) = delete;
    PrefixSession& operator=(const PrefixSession&) = delete;

private:
    std::string path_;
    SessionGuard guard_{path_};
};

// A Wine prefix of the test's own, and so a wineserver of its own: Windows
// programs of one test never meet those of another. Making a prefix takes
// seconds, so tests copy a template, made again only when Wine or the
// script that sets prefixes up changes.
class WinePrefix {
public:
    // Makes a prefix at path by running exe on it once; its windows go to x.
    static void create(const std::string& path, const XServer& x, const std::string& exe);
    // Whether the prefix at path was made by create from what would make it
    // now: the same Wine and the same scripts/run-windows.sh. Such a prefix
    // is kept from one run to the next, which spares each run the seconds
    // that making one takes.
    static bool current(const std::string& path);
    // A copy of the template in a scratch folder beside it, named name there.
    explicit WinePrefix(const std::string& template_path, const std::string& name = "prefix");
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    const std::string& path() const { return path_; }
    // The environment entries that select this prefix.
    std::vector<std::string> env() const;
    // Ends the wineserver of the prefix at path, which ends every Windows
    // process of it, and waits for it.
    static void end(const std::string& path);
    // The processes running on the prefix at path, Wine's and the
    // wineserver: each has WINEPREFIX=path in its environment.
    static std::vector<pid_t> processes(const std::string& path);
    // The program's path as Windows programs in the prefix see it: Z:\...
    static std::string windows_path(const std::string& unix_path);
    // Runs the Windows program exe with args, through the script and
    // without its build, on the prefix that env() selects.
    static std::vector<std::string> command(const std::string& exe, const std::vector<std::string>& args = {});

private:
    TempDir dir_;
    std::string path_;
    // Ended before the folder goes: the prefix's wineserver, and with it
    // every Windows process of it.
    PrefixSession session_{path_};
};

}  // namespace vemra
