#include "proc_stats.hpp"

#include <unistd.h>

#include <sstream>

#include "process.hpp"

namespace vemra {

long resident_kib(pid_t pid, bool peak)
{
    const std::string key = peak ? "VmHWM:" : "VmRSS:";
    std::istringstream f(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

double cpu_seconds(pid_t pid)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // Fields after the command name, which is in parentheses: utime is the 12th, stime the 13th.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && rest >> field; ++i)
        if (i >= 12) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace vemra
