/*
 * Runs `apitrace dump` on a trace file and turns its listing into Call records in dump order,
 * whose arguments str and num then look up by name in the saved text.
 */
#include "trace.hpp"

#include <sstream>
#include <stdexcept>

#include "process.hpp"

namespace vemra {

// Takes the leading number of the argument's text; std::stod throws if there is none.
double Call::num(const std::string& arg) const { return std::stod(str(arg)); }

std::string Call::str(const std::string& arg) const
{
    const std::string key = arg + " = ";
    size_t at;
    if (args.rfind(key, 0) == 0) {
        at = key.size();
    } else {
        // The leading ", " keeps "x" from matching inside "max = ". In "target = GL_X, x = 5" the
        // match is at 13, and 4 + 2 more reach the 5 at 19.
        at = args.find(", " + key);
        if (at == std::string::npos) throw std::runtime_error("no argument " + arg + " in " + name + "(" + args + ")");
        at += key.size() + 2;
    }
    return args.substr(at, args.find(", ", at) - at);
}

std::vector<Call> read_trace(const std::string& trace_file)
{
    std::vector<Call> calls;
    Process dump({"apitrace", "dump", "--color=never", trace_file});
    const auto st = dump.wait(kColdStart);
    if (!st || *st != 0)
        throw std::runtime_error("apitrace dump failed (" + (st ? describe_status(*st) : "still running") +
                                 "): " + dump.err() + "\n  run: " + dump.command_line());
    std::istringstream lines(dump.out());
    std::string line;
    while (std::getline(lines, line)) {
        // "<number> <name>(<args>)[ = <result>][ // fake]"
        size_t sp = line.find(' ');
        if (sp == std::string::npos || sp == 0 || line.find_first_not_of("0123456789") != sp) continue;
        size_t open = line.find('(', sp);
        if (open == std::string::npos) continue;
        // Counting depth lets an argument hold parentheses of its own. If none closes the call,
        // the rest of the line becomes args.
        int depth = 0;
        size_t close = open;
        for (; close < line.size(); ++close) {
            if (line[close] == '(') ++depth;
            if (line[close] == ')' && --depth == 0) break;
        }
        Call c;
        c.name = line.substr(sp + 1, open - sp - 1);
        c.args = line.substr(open + 1, close - open - 1);
        // The size test comes first because size() - 7 would wrap around on a shorter line.
        c.fake = line.size() >= 7 && line.compare(line.size() - 7, 7, "// fake") == 0;
        calls.push_back(std::move(c));
    }
    return calls;
}

}  // namespace vemra
