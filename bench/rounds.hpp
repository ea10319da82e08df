// The benchmark's loop, shared by both probes: the command line, the rounds
// with their warm-up and rotation, and what is reported of them (a figure as
// its median and range over the rounds, and the subject's figure over a
// reference's, round by round, so that the machine's drift cancels).
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

// What a probe was asked to measure.
struct Plan {
    int rounds = 10;
    std::map<std::string, double> values;  // the probe's own options, such as --idle, by name
    std::vector<std::string> words;        // arguments before the subjects, such as the browser driver
    std::vector<std::pair<std::string, std::string>> subjects;  // NAME=PATH, the first one the subject
};

// Reads [--rounds N] [--OPTION VALUE]... WORD... NAME=PATH NAME=PATH...,
// where the options are those of plan.values, whose values are the
// defaults, and `words` arguments come first. Prints usage and returns false
// on anything else.
inline bool read_plan(int argc, char** argv, size_t words, const char* usage, Plan& plan)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool valued = a.rfind("--", 0) == 0 && i + 1 < argc;
        if (valued && a == "--rounds") {
            plan.rounds = std::atoi(argv[++i]);
        } else if (valued && plan.values.count(a.substr(2))) {
            plan.values[a.substr(2)] = std::atof(argv[++i]);
        } else if (plan.words.size() < words && a.rfind("--", 0) != 0) {
            plan.words.push_back(a);
        } else if (a.find('=') != std::string::npos && a.rfind("--", 0) != 0) {
            plan.subjects.emplace_back(a.substr(0, a.find('=')), a.substr(a.find('=') + 1));
        } else {
            std::fprintf(stderr, "unknown argument %s\nusage: %s %s\n", a.c_str(), argv[0], usage);
            return false;
        }
    }
    if (plan.words.size() == words && plan.subjects.size() >= 2 && plan.rounds >= 1) return true;
    std::fprintf(stderr, "usage: %s %s\n(the subject and at least one reference, and at least one round)\n", argv[0],
                 usage);
    return false;
}

// Measures every subject once a round, after a warm-up round that is not
// counted; the order rotates by one each round, so that no subject always
// runs first or after the same one. Returns samples[subject][round], or
// nothing if a measurement failed (measure says why).
template <class Sample>
std::vector<std::vector<Sample>> run_rounds(
    const Plan& plan, const char* warm_up_why,
    const std::function<bool(const std::pair<std::string, std::string>& subject, Sample&)>& measure)
{
    const size_t n = plan.subjects.size();
    std::vector<std::vector<Sample>> samples(n);
    for (int r = 0; r <= plan.rounds; ++r) {
        if (r == 0)
            std::fprintf(stderr, "warm-up round, not counted: %s\n", warm_up_why);
        else
            std::fprintf(stderr, "round %d of %d\n", r, plan.rounds);
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (k + static_cast<size_t>(r)) % n;
            Sample s;
            if (!measure(plan.subjects[i], s)) return {};
            if (r > 0) samples[i].push_back(s);
        }
    }
    return samples;
}

// One figure of every round, times scale.
// field is a member pointer, such as &Sample::first_frame_ms.
template <class Sample, class Field>
std::vector<double> column(const std::vector<Sample>& rounds, Field field, double scale = 1)
{
    std::vector<double> v;
    v.reserve(rounds.size());
    for (const auto& s : rounds) v.push_back(s.*field * scale);
    return v;
}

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
