// The summary at the end of a failing run (test.sh): each distinct failure
// once, with the tests that share it and one of them in full, then the
// output of each failed entry that is no GoogleTest program (the gates), and
// where the run's pictures are. Reads what tests/report.cpp left under the
// pictures folder, and CTest's log of the run.
//   vemra_run_summary PICTURES CTEST_TEMPORARY_DIR
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Failure {
    std::string test, where, message;
};

// How many tests' names a failure lists; the rest are counted.
constexpr size_t kNamedTests = 3;
// How much of a failed entry's output is shown: its end, which says why.
constexpr size_t kOutputLines = 15;

// Each line of the text after by, without the text's closing newlines.
std::string indented(const std::string& text, const std::string& by)
{
    std::string out = by;
    for (char c : text.substr(0, text.find_last_not_of('\n') + 1)) out += c == '\n' ? "\n" + by : std::string(1, c);
    return out;
}

// Each distinct failure and every test that had it, in the order of the
// tests' names; and the names of the tests that left a report.
struct Reports {
    std::map<std::string, std::vector<Failure>> by_key;
    std::set<std::string> tests;
};
Reports failures(const fs::path& pictures)
{
    Reports out;
    std::vector<nlohmann::json> reports;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(pictures, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() == "failures.json") {
            std::ifstream in(it->path());
            auto report = nlohmann::json::parse(in, nullptr, false);
            if (!report.is_object()) continue;  // cut short as its process was killed
            out.tests.insert(report.value("test", ""));
            // A test run again by another entry (SanitizedProgram) has its
            // folder inside that entry's: named after it.
            const fs::path within = it->path().parent_path().parent_path().lexically_relative(pictures);
            if (within != ".") report["test"] = within.string() + ": " + report.value("test", "");
            reports.push_back(report);
        }
    std::sort(reports.begin(), reports.end(),
              [](const auto& a, const auto& b) { return a.value("test", "") < b.value("test", ""); });
    auto& by_key = out.by_key;
    for (const auto& r : reports) {
        const std::string test = r.value("test", "");
        if (!r.value("ended", false)) {
            by_key["did not end: its process stopped during the test (a crash, or CTest's time limit)"].push_back(
                {test, "", ""});
            continue;
        }
        std::set<std::string> keys;  // a failure repeated within one test counts once
        for (const auto& f : r.value("failures", nlohmann::json::array()))
            if (keys.insert(f.value("key", "")).second)
                by_key[f.value("key", "")].push_back({test, f.value("where", ""), f.value("message", "")});
    }
    return out;
}

// The tests that a GoogleTest program's output says failed ("[  FAILED  ]
// Suite.Name, where ..." or "... (12 ms)"); none for any other program's.
std::set<std::string> failed_in(const std::vector<std::string>& output)
{
    const std::string mark = "[  FAILED  ] ";
    std::set<std::string> names;
    for (const auto& line : output) {
        if (line.rfind(mark, 0) != 0) continue;
        const std::string name = line.substr(mark.size(), line.find_first_of(", ", mark.size()) - mark.size());
        if (name.find('.') != std::string::npos) names.insert(name);
    }
    return names;
}

// CTest's log: the output of each entry that failed, by name.
std::map<std::string, std::vector<std::string>> failed_outputs(const fs::path& temporary)
{
    std::set<std::string> failed;
    std::ifstream list(temporary / "LastTestsFailed.log");
    for (std::string line; std::getline(list, line);) failed.insert(line.substr(line.find(':') + 1));
    std::map<std::string, std::vector<std::string>> out;
    std::ifstream log(temporary / "LastTest.log");
    std::string name;
    bool in_output = false;
    for (std::string line; std::getline(log, line);) {
        const auto test = line.find(" Test: ");
        if (!in_output && test != std::string::npos && std::isdigit(static_cast<unsigned char>(line[0]))) {
            name = line.substr(test + 7);
        } else if (line == "Output:") {
            in_output = failed.count(name) > 0;
            if (in_output) std::getline(log, line);  // the rule under "Output:"
        } else if (line == "<end of output>") {
            in_output = false;
        } else if (in_output) {
            out[name].push_back(line);
        }
    }
    for (const auto& f : failed) out[f];  // an entry that did not run has no output
    return out;
}

void summarise(const fs::path& pictures, const fs::path& temporary)
{
    std::ostringstream s;
    int n = 0;
    // The failures that most tests share first.
    const Reports reports = failures(pictures);
    std::vector<std::pair<std::string, std::vector<Failure>>> ordered(reports.by_key.begin(), reports.by_key.end());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    for (const auto& [key, seen] : ordered) {
        s << ++n << ". " << indented(key, "   ").substr(3) << "\n   in " << seen.size()
          << (seen.size() == 1 ? " test: " : " tests: ");
        for (size_t i = 0; i < std::min(seen.size(), kNamedTests); ++i) s << (i ? ", " : "") << seen[i].test;
        if (seen.size() > kNamedTests) s << " and " << seen.size() - kNamedTests << " more";
        s << "\n";
        // A frame check's finding: the rest of its words (its frame, its
        // pixels, its pictures) as the first of those tests saw them.
        const Failure& first = seen.front();
        const auto rest = first.message.find('\n');
        if (key == first.message.substr(0, rest) && rest != std::string::npos)
            s << "   as " << first.test << " saw it, at " << first.where << ":\n"
              << indented(first.message.substr(rest + 1), "   ") << "\n";
    }
    // Entries whose failures no report tells: a gate, a program that failed
    // outside its tests, or tests that leave no report.
    for (const auto& [name, output] : failed_outputs(temporary)) {
        const auto failed = failed_in(output);
        if (!failed.empty() &&
            std::all_of(failed.begin(), failed.end(), [&](const std::string& t) { return reports.tests.count(t) > 0; }))
            continue;
        s << ++n << ". " << name << " failed";
        if (output.empty()) {
            s << " with no output: CTest did not run it, as a test it needs failed, or it printed nothing\n";
            continue;
        }
        s << "; the end of its output:\n";
        for (size_t i = output.size() > kOutputLines ? output.size() - kOutputLines : 0; i < output.size(); ++i)
            s << "     " << output[i] << "\n";
    }
    if (!n) return;
    std::cout << "\n== what failed, each once\n"
              << s.str() << "This run's pictures, a folder for each failing test: " << pictures.string() << "/\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PICTURES CTEST_TEMPORARY_DIR\n", argv[0]);
        return 2;
    }
    try {
        summarise(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
