// Language chains for the language pass tests: the pack's language tests and text routines as
// script source, the rules rows that make the routines text calls, and an oracle that runs a
// function of the original script and of the converted one and tells what each says.
#pragma once

#include <string>
#include <algorithm>
#include <map>
#include <vector>

#include "tests/support/script_machine.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"

namespace vd::test {

// Source lines of the language tests and the text routines the fixtures call.
inline const std::string kLanguageRoutines =
    "int CheckGameKorLanguage() { return 0; }\n"
    "int CheckGameRusLanguage() { return 0; }\n"
    "void PrintAll(string s) { }\n"
    "void PrintTo(int who, string s) { }\n"
    "void StoryLine(string a, string b) { }\n"
    "void Journal(int who, string s) { }\n"
    "void Sign(int who, string s) { }\n"
    "void Notice(string s) { }\n"
    "void Wait(int t) { }\n"
    "string Name() { return \"x\"; }\n";

inline Rules languageRules() {
    Rules rules;
    rules.library = {row("PrintAll", LibraryKind::Call, "VdPrintAll"), row("PrintTo", LibraryKind::Call, "VdPrint"),
                     row("StoryLine", LibraryKind::Call, "VdStory"), row("Journal", LibraryKind::Call, "VdJournal"),
                     row("Sign", LibraryKind::Call, "VdSign"), row("Notice", LibraryKind::Call, "VdNotice")};
    return rules;
}

// "if / else if / else" over the two language tests with one body per language.
inline std::string chain(const std::string& ko, const std::string& ru, const std::string& en) {
    return "    if (CheckGameKorLanguage()) {\n" + ko + "\n    } else if (CheckGameRusLanguage()) {\n" + ru +
           "\n    } else {\n" + en + "\n    }\n";
}

// What one run of a function says: one line per text routine call, its name and texts.
struct Said {
    std::vector<std::string> lines;
};

// Lasting texts (journal entries, signs) count by what stands last: messages stay in order,
// then each lasting text's final state, sorted.
inline std::vector<std::string> settled(const std::vector<std::string>& lines) {
    std::vector<std::string> messages;
    std::map<std::string, std::string> lasting;
    for (const std::string& line : lines) {
        if (line.rfind("Journal|", 0) == 0 || line.rfind("Sign|", 0) == 0)
            lasting[line.substr(0, line.rfind('|'))] = line;
        else
            messages.push_back(line);
    }
    for (const auto& [key, line] : lasting)
        messages.push_back(line);
    return messages;
}

// Records every call of the fixtures' text routines with its arguments, one line each.
inline void hookRoutines(ScriptMachine& machine, std::vector<std::string>& said) {
    for (const char* routine : {"PrintAll", "PrintTo", "StoryLine", "Journal", "Sign", "Notice"}) {
        machine.routines[routine] = [&said, routine](ScriptMachine&, const std::vector<MachineValue>& arguments) {
            std::string line = routine;
            for (const MachineValue& value : arguments)
                line += "|" + (value.kind == MachineValue::Kind::String ? value.text : std::to_string(static_cast<int32_t>(value.bits)));
            said.push_back(line);
            return MachineValue::integer(0);
        };
    }
}

// Runs the original function with the language tests answering language (0 Korean, 1 Russian,
// 2 English) and records every text routine call with its arguments.
inline std::vector<std::string> sayOriginal(const nox::script::ScriptFile& script, const std::string& function,
                                            int language) {
    ScriptMachine machine(script);
    std::vector<std::string> said;
    machine.routines["CheckGameKorLanguage"] = [language](ScriptMachine&, const std::vector<MachineValue>&) {
        return MachineValue::integer(language == 0);
    };
    machine.routines["CheckGameRusLanguage"] = [language](ScriptMachine&, const std::vector<MachineValue>&) {
        return MachineValue::integer(language == 1);
    };
    hookRoutines(machine, said);
    const int intToString = builtinNumber("IntToString");
    machine.builtins = [intToString](uint32_t number, const std::vector<MachineValue>& arguments) {
        if (static_cast<int>(number) == intToString && arguments.size() == 1)
            return MachineValue::string(std::to_string(static_cast<int32_t>(arguments[0].bits)));
        return MachineValue::integer(0);
    };
    machine.call(function);
    return settled(said);
}

} // namespace vd::test

namespace vd::test {

// Runs the converted function the way the engine would: the text calls look their ids up in the
// conversion's texts, in the player's language, with the values of VdTextArgs and VdTextMore in
// the placeholders; VdLang is true for the player's language only. Lines as sayOriginal's, under
// the routine names the rules give the engine calls.
inline std::vector<std::string> sayConverted(const ScriptConversion& conversion, const Rules& rules,
                                             const std::string& function, int language) {
    ScriptMachine machine(conversion.script);
    std::vector<std::string> said;
    std::map<int32_t, std::vector<MachineValue>> valuesOf;
    auto render = [](const MachineValue& value) {
        return value.kind == MachineValue::Kind::String ? value.text : std::to_string(static_cast<int32_t>(value.bits));
    };
    machine.routines["CheckGameKorLanguage"] = [language](ScriptMachine&, const std::vector<MachineValue>&) {
        return MachineValue::integer(language == 0);
    };
    machine.routines["CheckGameRusLanguage"] = [language](ScriptMachine&, const std::vector<MachineValue>&) {
        return MachineValue::integer(language == 1);
    };
    hookRoutines(machine, said);
    machine.builtins = [&](uint32_t number, const std::vector<MachineValue>& arguments) {
        if ((number != 1034 && number != 1051) || arguments.empty())
            return MachineValue::integer(0);
        const std::string name = arguments[0].text;
        if (name == "VdLang")
            return MachineValue::integer(static_cast<int32_t>(arguments[1].bits) == language + 1);
        if (name == "VdTextArgs" || name == "VdTextMore") {
            std::vector<MachineValue>& values = valuesOf[static_cast<int32_t>(arguments[1].bits)];
            if (name == "VdTextArgs")
                values.clear();
            values.insert(values.end(), arguments.begin() + 2, arguments.end());
            return MachineValue::integer(0);
        }
        std::string routine = name;
        for (const LibraryRule& r : rules.library)
            if (r.target == name)
                routine = r.name;
        auto call = textCalls().find(name);
        std::string line = routine;
        const size_t count = conversion.script.functions[*conversion.script.findFunction(routine)].argumentCount;
        for (size_t position = 0; position < count; ++position) {
            const MachineValue& value = arguments[1 + position];
            const bool isText = call != textCalls().end() &&
                                std::count(call->second.textArgs.begin(), call->second.textArgs.end(), position);
            if (!isText) {
                line += "|" + render(value);
                continue;
            }
            const int32_t id = static_cast<int32_t>(value.bits);
            const TextRecord* record = nullptr;
            for (const TextRecord& r : conversion.tally.languageTexts)
                if (r.id == id)
                    record = &r;
            if (!record)
                return MachineValue::integer(0); // not an id: the engine would not say it
            if (record->untold & (1u << language))
                return MachineValue::integer(0);
            std::string text = language == 0 ? record->ko : language == 1 ? record->ru : record->en;
            if (text.empty() && record->own)
                return MachineValue::integer(0); // an own text says nothing in other languages
            if (text.empty())
                text = record->en; // a language without a wording of its own reads the English one
            const std::vector<MachineValue>& values = valuesOf[id];
            for (size_t v = 0; v < record->values.size(); ++v) {
                const std::string mark = "{" + std::to_string(v + 1) + "}";
                for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
                    text.replace(at, mark.size(), v < values.size() ? render(values[v]) : "?");
            }
            line += "|" + text;
        }
        said.push_back(line);
        return MachineValue::integer(0);
    };
    machine.call(function);
    return settled(said);
}

} // namespace vd::test
