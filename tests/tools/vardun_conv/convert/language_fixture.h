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
    "string Name() { return \"x\"; }\n"
    "void SayAll(string s) { }\n"
    "void PlayFx(string fx) { }\n"
    "void Say(string speaker, string s) { }\n";

// The fixtures' text routines: those the oracle hears.
inline const char* const kHeardRoutines[] = {"PrintAll", "PrintTo", "StoryLine", "Journal", "Sign",
                                             "Notice",   "SayAll",  "PlayFx",    "Say"};

// SayAll is VdPrint with the player 0 fixed (its text is the engine call's second argument);
// PlayFx's engine call takes no text; Say's first parameter is a speaker's name, not a text.
inline Rules languageRules() {
    Rules rules;
    LibraryRule sayAll = row("SayAll", LibraryKind::Call, "VdPrint");
    sayAll.values = {0};
    rules.library = {row("PrintAll", LibraryKind::Call, "VdPrintAll"), row("PrintTo", LibraryKind::Call, "VdPrint"),
                     row("StoryLine", LibraryKind::Call, "VdStory"), row("Journal", LibraryKind::Call, "VdJournal"),
                     row("Sign", LibraryKind::Call, "VdSign"), row("Notice", LibraryKind::Call, "VdNotice"),
                     sayAll, row("PlayFx", LibraryKind::Call, "VdPlayFx"), row("Say", LibraryKind::Call, "VdChat")};
    return rules;
}

// "if / else if / else" over the two language tests with one body per language.
inline std::string chain(const std::string& ko, const std::string& ru, const std::string& en) {
    return "    if (CheckGameKorLanguage()) {\n" + ko + "\n    } else if (CheckGameRusLanguage()) {\n" + ru +
           "\n    } else {\n" + en + "\n    }\n";
}

// Lasting texts (journal entries, signs) count by what stands last: messages stay in order,
// then each lasting text's final state, sorted.
inline std::vector<std::string> settled(const std::vector<std::string>& lines) {
    std::vector<std::string> messages;
    std::map<std::string, std::string> lasting;
    for (const std::string& line : lines) {
        if (line.rfind("VdJournal|", 0) == 0 || line.rfind("VdSign|", 0) == 0)
            lasting[line.substr(0, line.rfind('|'))] = line;
        else
            messages.push_back(line);
    }
    for (const auto& [key, line] : lasting)
        messages.push_back(line);
    return messages;
}

// A message whose texts are all empty tells nothing: the texts file's "" (nothing told) and an
// empty text shown are one to the player. Lasting texts always count: an empty one is a state.
inline bool tellsNothing(const std::string& call, const std::vector<std::pair<bool, std::string>>& parts) {
    if (call == "VdJournal" || call == "VdSign")
        return false;
    bool texts = false;
    for (const auto& [isText, part] : parts) {
        if (isText && !part.empty())
            return false;
        texts = texts || isText;
    }
    return texts;
}

// One line of what is said: the engine call and its arguments; parts are {is a text, its words}.
inline void say(std::vector<std::string>& said, const std::string& call,
                const std::vector<std::pair<bool, std::string>>& parts) {
    if (tellsNothing(call, parts))
        return;
    std::string line = call;
    for (const auto& part : parts)
        line += "|" + part.second;
    said.push_back(line);
}

// Records every call of the fixtures' text routines, one line each, as the engine call its row
// makes of it: the target, the row's fixed values, then the call's arguments.
inline void hookRoutines(ScriptMachine& machine, std::vector<std::string>& said, const Rules& rules) {
    for (const char* routine : kHeardRoutines) {
        const LibraryRule* row = nullptr;
        for (const LibraryRule& r : rules.library)
            if (r.name == routine && !row)
                row = &r;
        if (!row)
            continue;
        machine.routines[routine] = [&said, row](ScriptMachine&, const std::vector<MachineValue>& arguments) {
            std::vector<std::pair<bool, std::string>> parts;
            for (int value : row->values)
                parts.push_back({false, std::to_string(value)});
            auto call = textCalls().find(row->target);
            for (const MachineValue& value : arguments) {
                const bool isText = call != textCalls().end() &&
                                    std::count(call->second.textArgs.begin(), call->second.textArgs.end(), parts.size());
                parts.push_back({isText, value.kind == MachineValue::Kind::String
                                             ? value.text
                                             : std::to_string(static_cast<int32_t>(value.bits))});
            }
            say(said, row->target, parts);
            return MachineValue::integer(0);
        };
    }
}

// Runs the original function with the language tests answering language (0 Korean, 1 Russian,
// 2 English) and records every text routine call with its arguments.
inline std::vector<std::string> sayOriginal(const nox::script::ScriptFile& script, const Rules& rules,
                                            const std::string& function, int language) {
    ScriptMachine machine(script);
    std::vector<std::string> said;
    machine.routines["CheckGameKorLanguage"] = [language](ScriptMachine&, const std::vector<MachineValue>&) {
        return MachineValue::integer(language == 0);
    };
    machine.routines["CheckGameRusLanguage"] = [language](ScriptMachine&, const std::vector<MachineValue>&) {
        return MachineValue::integer(language == 1);
    };
    hookRoutines(machine, said, rules);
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
// conversion's texts as the texts file gives them, in the player's language, with the values of
// VdTextArgs and VdTextMore in the placeholders; VdLang is true for the player's language only.
// Lines as sayOriginal's.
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
    hookRoutines(machine, said, rules);
    const int intToString = builtinNumber("IntToString");
    machine.builtins = [&](uint32_t number, const std::vector<MachineValue>& arguments) {
        // A chain left as it is still joins its texts itself.
        if (static_cast<int>(number) == intToString && arguments.size() == 1)
            return MachineValue::string(std::to_string(static_cast<int32_t>(arguments[0].bits)));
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
        const LibraryRule* row = nullptr;
        for (const LibraryRule& r : rules.library)
            if (r.target == name && !row)
                row = &r;
        if (!row)
            return MachineValue::integer(0);
        // The engine call's arguments: the row's fixed values, then the routine's (the rows of
        // one target take as many in all).
        auto call = textCalls().find(name);
        const size_t count =
            row->values.size() + conversion.script.functions[*conversion.script.findFunction(row->name)].argumentCount;
        std::vector<std::pair<bool, std::string>> parts;
        for (size_t position = 0; position < count && 1 + position < arguments.size(); ++position) {
            const MachineValue& value = arguments[1 + position];
            const bool isText = call != textCalls().end() &&
                                std::count(call->second.textArgs.begin(), call->second.textArgs.end(), position);
            if (!isText) {
                parts.push_back({false, render(value)});
                continue;
            }
            const int32_t id = static_cast<int32_t>(value.bits);
            const TextRecord* record = nullptr;
            for (const TextRecord& r : conversion.tally.languageTexts)
                if (r.id == id)
                    record = &r;
            if (!record || value.kind == MachineValue::Kind::String)
                return MachineValue::integer(0); // not an id: the engine would not say it
            // The texts file: a language's field when it has one ("" when told empty); without
            // one, an own text keeps the client's, and any other reads the English field.
            const bool told = (record->untold & (1u << language)) != 0;
            std::string text = language == 0 ? record->ko : language == 1 ? record->ru : record->en;
            if (text.empty() && !told) {
                if (record->own)
                    return MachineValue::integer(0);
                text = record->en;
            }
            const std::vector<MachineValue>& values = valuesOf[id];
            for (size_t v = 0; v < record->values.size(); ++v) {
                const std::string mark = "{" + std::to_string(v + 1) + "}";
                for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
                    text.replace(at, mark.size(), v < values.size() ? render(values[v]) : "?");
            }
            parts.push_back({true, text});
        }
        say(said, name, parts);
        return MachineValue::integer(0);
    };
    machine.call(function);
    return settled(said);
}

} // namespace vd::test
