// Runs the section diff's pieces over commands read from standard input, for the independent
// model in section_diff_model.py. Lines end in LF, fields are separated by tabs:
//   K <names...>                    -> the keys, tab-separated
//   F <list>                        -> the normalised flag list
//   W <list>                        -> the normalised FLAGS names
//   L <old count> <old...> <new...> -> the diff lines, tab-separated
//   S <moves 0|1> <old count> <new count>, then one line per record "<name> <lines...>"
//                                   -> one line per DiffRecord "<kind> <key> <lines...>", then "."
#include <iostream>
#include <string>
#include <vector>

#include "tools/vardun_conv/datadiff/section_diff.h"

namespace {

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

void printJoined(const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) std::cout << (i ? "\t" : "") << fields[i];
    std::cout << '\n';
}

} // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::vector<std::string> f = split(line);
        const std::string command = f[0];
        f.erase(f.begin());
        if (command == "K") {
            std::vector<std::string_view> names(f.begin(), f.end());
            printJoined(vd::keysOfNames(names));
        } else if (command == "F") {
            std::cout << vd::normaliseFlagList(f.at(0)) << '\n';
        } else if (command == "W") {
            std::cout << vd::normaliseFlagWords(f.at(0)) << '\n';
        } else if (command == "L") {
            const size_t n = std::stoul(f.at(0));
            const std::vector<std::string> oldLines(f.begin() + 1, f.begin() + 1 + n);
            const std::vector<std::string> newLines(f.begin() + 1 + n, f.end());
            printJoined(vd::diffRecordLines(oldLines, newLines));
        } else if (command == "S") {
            const bool moves = f.at(0) == "1";
            const size_t nOld = std::stoul(f.at(1));
            const size_t nNew = std::stoul(f.at(2));
            std::vector<vd::ModifierEntry> oldList, newList;
            for (size_t i = 0; i < nOld + nNew; ++i) {
                std::getline(std::cin, line);
                std::vector<std::string> r = split(line);
                vd::ModifierEntry e{"S", r[0], std::vector<std::string>(r.begin() + 1, r.end())};
                (i < nOld ? oldList : newList).push_back(std::move(e));
            }
            std::vector<vd::DiffRecord> out;
            vd::diffSection<vd::ModifierEntry>("modifier.bin", "S", oldList, newList, moves, out);
            for (const vd::DiffRecord& r : out) {
                std::vector<std::string> fields = {std::to_string(static_cast<int>(r.kind)), r.key};
                fields.insert(fields.end(), r.lines.begin(), r.lines.end());
                printJoined(fields);
            }
            std::cout << ".\n";
        } else {
            std::cerr << "unknown command " << command << '\n';
            return 2;
        }
    }
    return 0;
}
