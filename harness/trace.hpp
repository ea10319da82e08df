// GL call streams recorded by apitrace, read back call by call from
// `apitrace dump`.
#pragma once

#include <string>
#include <vector>

namespace vemra {

// One call of an `apitrace dump` listing.
struct Call {
    std::string name;
    std::string args;   // the text between the parentheses
    bool fake = false;  // emitted by the tracer itself
    double num(const std::string& arg) const;
    std::string str(const std::string& arg) const;
};
std::vector<Call> read_trace(const std::string& trace_file);

}  // namespace vemra
