// Wine prefixes for the Windows build: one per test, so one wineserver per
// test, copied from a template made once per run.
#pragma once

#include <string>
#include <vector>

#include "process.hpp"
#include "x11.hpp"

namespace vemra {

// A Wine prefix of the test's own, and so a wineserver of its own: Windows
// programs of one test never meet those of another. Making a prefix takes
// seconds, so tests copy a template made once per run.
class WinePrefix {
public:
    // Makes a prefix at path with wineboot; its windows go to x.
    static void create(const std::string& path, const XServer& x);
    // A copy of the template in a scratch folder beside it.
    explicit WinePrefix(const std::string& template_path);
    // Ends the prefix's wineserver and with it every Windows process of it.
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    const std::string& path() const { return path_; }
    // The environment entries that select this prefix.
    std::vector<std::string> env() const;
    // Runs the Windows program exe with args on this prefix, with DISPLAY
    // removed from the Windows side only: Wine needs it, but freeglut for
    // Windows reads it as the name of a display device.
    static std::vector<std::string> command(const std::string& exe, const std::vector<std::string>& args = {});

private:
    TempDir dir_;
    std::string path_;
};

}  // namespace vemra
