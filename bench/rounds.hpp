// What the probes report of their rounds: a figure as its median and range
// over the rounds, and the subject's figure over a reference's, round by
// round, so that the machine's drift between rounds cancels.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// "median (min..max)" of v, each with the given decimals.
inline std::string spread(std::vector<double> v, int decimals)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.*f (%.*f..%.*f)", decimals, median, decimals, v.front(), decimals, v.back());
    return buf;
}

// subject[r] / reference[r] for every round r.
inline std::vector<double> per_round_ratios(const std::vector<double>& subject, const std::vector<double>& reference)
{
    std::vector<double> r;
    for (size_t i = 0; i < subject.size() && i < reference.size(); ++i) r.push_back(subject[i] / reference[i]);
    return r;
}
