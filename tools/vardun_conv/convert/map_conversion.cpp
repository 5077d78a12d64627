/*
 * Carries one map through a fixed order of steps: its maps.tsv row is looked up, the map is read
 * and its exits renamed, then names, texts and the script are taken from it. MapResult is the
 * state the steps share, and failures of the side steps are written into it so that later ones
 * still run. The script part ends early when the script is absent, empty, plain or out of text
 * ids; otherwise the script is converted through a MapContext, compared by the round trip and only
 * then written back into result.map.
 */
#include "tools/vardun_conv/convert/map_conversion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/text.h"
#include "formats/map/editable_map.h"
#include "formats/map/info_sections.h"
#include "formats/map/list_sections.h"
#include "formats/map/map_container.h"
#include "formats/script/handler_functions.h"
#include "formats/script/opcodes.h"
#include "tools/vardun_conv/convert/code_model.h"
#include "tools/vardun_conv/convert/overrides.h"
#include "tools/vardun_conv/convert/round_trip.h"
#include "tools/vardun_conv/convert/string_tables.h"
#include "tools/vardun_conv/rules/pack_rules.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace vd {

namespace fs = std::filesystem;
namespace script = nox::script;

namespace {

// Ordinal n owns the ids n * 10000 + 1 to (n + 1) * 10000, so maps with different ordinals get
// ranges that don't overlap: ordinal 3 has 30001 to 40000.
constexpr int64_t kTextIdsPerMap = 10000;

// Unwraps the section to its code and parses that; either step may throw. The callers decide what
// a failure means: two of them ignore it, and convertMap's main read adds the path to the message.
script::ScriptFile readScriptSection(const nox::map::MapSection& section) {
    return script::readScriptFile(nox::map::readScriptObject(section.bytes).code);
}

// library_names.txt functions of an unlisted map's script; 0 when it can't be read.
uint64_t countLibraryNamed(const fs::path& path, const Rules& rules) {
    try {
        const nox::map::MapFile map = nox::map::readMapFile(path);
        const nox::map::MapSection* section = map.find("ScriptObject");
        if (!section)
            return 0;
        const script::ScriptFile s = readScriptSection(*section);
        return static_cast<uint64_t>(std::count_if(s.functions.begin(), s.functions.end(), [&](const script::Function& f) {
            return rules.libraryNames.contains(f.name);
        }));
    } catch (const std::exception&) {
        return 0;
    }
}

// The nine MapInfo texts by the names mapinfo rows give them.
void readInfo(const nox::map::MapSection& section, MapContext& context) {
    const nox::map::MapInfo info = nox::map::readMapInfo(section.bytes);
    // In the order of kMapInfoFields.
    const std::array<std::string_view, kMapInfoFields.size()> texts = {
        fixedText(info.title),  fixedText(info.description), fixedText(info.versionText),
        fixedText(info.author), fixedText(info.email),       fixedText(info.author2),
        fixedText(info.email2), fixedText(info.copyright),   fixedText(info.date)};
    context.info.clear();
    for (size_t i = 0; i < texts.size(); ++i) context.info[std::string(kMapInfoFields[i])] = texts[i];
}

// Each polygon's outline as x, y pairs; throws for a missing section or an unknown point.
// Polygons taken before a failure stay in out.
void readPolygonOutlines(const nox::map::MapFile& map, std::vector<std::vector<float>>& out) {
    const nox::map::MapSection* section = map.find("Polygons");
    if (!section)
        throw std::runtime_error("it has no Polygons section");
    const nox::map::Polygons polygons = nox::map::readPolygons(section->bytes);
    // Polygons refer to points by id, not by position, so ids are mapped to positions first. When
    // two points share an id, try_emplace keeps the first.
    std::unordered_map<uint32_t, size_t> pointById;
    pointById.reserve(polygons.points.size());
    for (size_t p = 0; p < polygons.points.size(); ++p)
        pointById.try_emplace(polygons.points[p].id, p);
    for (const nox::map::Polygon& polygon : polygons.polygons) {
        // The outline is filled on its own and moved to out when complete, so an unknown point
        // can't leave half a polygon there.
        std::vector<float> outline;
        outline.reserve(polygon.pointIds.size() * 2);
        for (uint32_t id : polygon.pointIds) {
            auto at = pointById.find(id);
            if (at == pointById.end())
                throw std::runtime_error("a polygon names point " + std::to_string(id) + ", which it hasn't");
            const nox::map::PolygonPoint& point = polygons.points[at->second];
            // The coordinates are held as raw 32-bit patterns, so the bits are reinterpreted, not
            // converted: 0x3F800000 becomes 1.0.
            outline.push_back(std::bit_cast<float>(point.x));
            outline.push_back(std::bit_cast<float>(point.y));
        }
        out.push_back(std::move(outline));
    }
}

} // namespace

// Front and end are cut independently, so a text with just one of them loses just that one: "map
// editor: bad wall (the game can't load this map)" gives "bad wall".
std::string modelRefusalText(std::string_view refusal) {
    constexpr std::string_view prefix = "map editor: ";
    constexpr std::string_view suffix = " (the game can't load this map)";
    if (refusal.starts_with(prefix))
        refusal.remove_prefix(prefix.size());
    if (refusal.ends_with(suffix))
        refusal.remove_suffix(suffix.size());
    return std::string(refusal);
}

// The view points into the field's own bytes and must not outlive them; a field that starts with
// NUL gives an empty view.
std::string_view fixedText(std::span<const uint8_t> field) {
    const auto* begin = reinterpret_cast<const char*>(field.data());
    const auto nul = std::find(field.begin(), field.end(), uint8_t{0});
    return {begin, static_cast<size_t>(nul - field.begin())};
}

bool sameNameNoCase(std::string_view name, const CsfRule& row) { return toLower(row.map) == toLower(name); }

bool callsUnknownBuiltin(const script::ScriptFile& s) { return script::findUnknownBuiltin(s).has_value(); }

void collectRecordNames(MapResult& result, const nox::map::XferData& data) {
    const nox::map::ItemNames* names = nullptr;
    if (const auto* w = std::get_if<nox::map::WeaponXfer>(&data))
        names = &w->names;
    else if (const auto* a = std::get_if<nox::map::ArmorXfer>(&data))
        names = &a->names;
    else if (const auto* m = std::get_if<nox::map::AmmoXfer>(&data))
        names = &m->names;
    else if (const auto* t = std::get_if<nox::map::TeamXfer>(&data))
        names = &t->names;
    if (!names)
        return;
    for (const std::string& name : *names)
        if (!name.empty())
            result.names.insert(toLower(name));
}

// The callback keeps references to both arguments, so they must outlive it. A target is cut into
// base, extension and rest: "Town.map:12:34" gives "Town", ".map" and ":12:34", and with an output
// name of "NewTown" it becomes "NewTown.map:12:34".
nox::map::ExitRename exitRenamer(const Rules& rules, MapResult& result) {
    return [&rules, &result](std::string_view target) -> std::optional<std::string> {
        const size_t colon = target.find(':');
        std::string_view base = target.substr(0, colon);
        const std::string_view rest = colon == std::string_view::npos ? std::string_view() : target.substr(colon);
        std::string_view extension;
        // The test ignores case, but the extension is cut from the original text, so ".MAP" comes
        // back as ".MAP".
        if (base.size() >= 4 && toLower(base.substr(base.size() - 4)) == ".map") {
            extension = base.substr(base.size() - 4);
            base.remove_suffix(4);
        }
        // A target such as ":12" or ".map" names no map, so it stays without a warning.
        if (base.empty())
            return std::nullopt;
        if (const MapRule* row = rules.findMap(base)) {
            std::string renamed = row->output + std::string(extension) + std::string(rest);
            result.renamedExits.push_back({std::string(target), renamed});
            return renamed;
        }
        result.warnings.push_back("an exit to " + std::string(target) + ", not a map of the pack: left as it is");
        return std::nullopt;
    };
}

std::vector<std::string> findThingDbEdits(const script::ScriptFile& s, const Rules&) {
    std::vector<std::string> edits;
    const auto isEditChange = [](const std::string& name) {
        return name.size() > 16 && name.starts_with("ThingDbEditChange");
    };
    for (size_t f = 0; f < s.functions.size(); ++f) {
        const script::Function& caller = s.functions[f];
        if (caller.name.starts_with("ThingDbEdit"))
            continue;
        std::string error;
        const std::optional<Code> code = decodeCode(caller, error);
        if (!code)
            continue;
        std::optional<Tree> tree;
        for (size_t k = 0; k < code->ins.size(); ++k) {
            const Ins& ins = code->ins[k];
            if (ins.opcode != op::CallScript)
                continue;
            // Going through uint32_t turns a negative number into a huge index, which the bounds
            // test below rejects.
            const auto callee = static_cast<size_t>(static_cast<uint32_t>(ins.argument));
            if (callee >= s.functions.size() || !isEditChange(s.functions[callee].name))
                continue;
            if (!tree)
                tree = buildTree(*code, scriptFunctionView(s, f));
            const TreeNode& node = tree->nodes[k];
            std::string arguments;
            if (node.whole) {
                // The list is walked from its end because a script call holds its operands in
                // reverse of argument order: operands 12 and 5 are printed as "5, 12".
                for (size_t a = node.operands.size(); a-- > 0;) {
                    const int32_t operand = node.operands[a];
                    // The sign is tested first because a negative operand can't be used as an
                    // index. The node's span must be the constant alone, or the value wouldn't be
                    // the whole argument.
                    const bool plainInt = operand >= 0 && code->ins[static_cast<size_t>(operand)].opcode == op::PushInt &&
                                          tree->nodes[static_cast<size_t>(operand)].first == operand &&
                                          tree->nodes[static_cast<size_t>(operand)].whole;
                    if (!arguments.empty())
                        arguments += ", ";
                    arguments += plainInt ? std::to_string(code->ins[static_cast<size_t>(operand)].argument) : "?";
                }
            }
            edits.push_back(caller.name + ": " + s.functions[callee].name + "(" + arguments + ")");
        }
    }
    return edits;
}

MapResult convertMap(const fs::path& path, const nox::things::ThingDb& things, const Rules& rules) {
    MapResult result;
    result.source = nox::pathToUtf8(path.stem());

    const MapRule* row = rules.findMap(result.source);
    if (!row) {
        result.error = result.source + " isn't in maps.tsv";
        result.unlisted = true;
        // The count swallows read errors, so an unlisted file that is broken still comes back as
        // unlisted instead of throwing.
        result.libraryNamed = countLibraryNamed(path, rules);
        return result;
    }
    result.output = row->output;
    result.map = nox::map::readMapFile(path);

    // Done before the model is loaded, so the model is built from the map with its new exit names.
    // On a failure the entries the callback has already put in renamedExits stay.
    try {
        result.exitsRenamed = nox::map::renameExits(result.map, things, exitRenamer(rules, result));
    } catch (const std::exception& e) {
        result.exitsError = e.what();
    }

    // A map the model refuses is one the game can't load: its conversion goes on (the report
    // and data files are still made), and the driver doesn't write the map.
    std::optional<nox::map::EditableMap> editable;
    // Loading and collecting names share one try, so a failure in either drops the model, and the
    // handler step below works only on one that was read to its end.
    try {
        editable.emplace(nox::map::loadEditableMap(result.map, things));
        for (const auto& [id, object] : editable->objects) {
            result.names.insert(toLower(object.typeName));
            collectRecordNames(result, object.classData);
        }
    } catch (const std::exception& e) {
        editable.reset();
        result.modelError = modelRefusalText(e.what());
    }

    // This points into result.map, so the map's sections must stay put until the script has been
    // parsed into input.
    const nox::map::MapSection* scriptSection = result.map.find("ScriptObject");
    if (scriptSection) {
        // Only names are wanted here, so a script that can't be read is passed over; the read into
        // input below reports the same failure with the path.
        try {
            for (const std::string& text : readScriptSection(*scriptSection).strings)
                result.names.insert(toLower(text));
        } catch (const std::exception&) {
        }
    }

    // String tables are looked for only when some label row names this map, so other maps get no
    // warning about a missing folder.
    if (std::any_of(rules.csfLabels.begin(), rules.csfLabels.end(),
                    [&](const CsfRule& label) { return sameNameNoCase(result.source, label); })) {
        const fs::path folder = stringTableFolder(path, rules);
        if (folder.empty())
            result.warnings.push_back(
                "csf: none of csf.tsv's string tables is in a folder above the map: its texts left out");
        else
            result.texts = readStringTables(result.source, folder, rules, &result.warnings);
    }

    if (!scriptSection)
        return result;
    script::ScriptFile input;
    try {
        input = readScriptSection(*scriptSection);
    } catch (const nox::FormatError& e) {
        throw nox::FormatError(nox::pathToUtf8(path) + ": " + e.what());
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(nox::pathToUtf8(path) + ": " + e.what());
    }
    if (input.functions.empty())
        return result;
    result.thingDbEdits = findThingDbEdits(input, rules);

    // A plain row returns before setScriptObject is reached, so the map keeps its own ScriptObject
    // section.
    if (row->plain) {
        if (!extraBuiltins(input).empty() || callsUnknownBuiltin(input)) {
            // The run names the map before its error: the text doesn't name it again.
            result.error = "\"plain\" in maps.tsv, but its script uses memory tricks";
            result.errorKind = FailureKind::Rules;
            return result;
        }
        result.keptPlain = true;
        result.warnings.push_back("the script kept as it is (maps.tsv: plain), " +
                                  std::to_string(input.functions.size()) + " functions");
        result.inputScript = std::move(input);
        return result;
    }

    // Text ids run from base + 1 to base + 10000 and must all be 32-bit numbers.
    const int64_t base = int64_t{row->ordinal} * kTextIdsPerMap;
    // The sums are 64-bit, so they can't wrap before the test. Ordinal 214747 ends at 2147480000
    // and passes; 214748 would end at 2147490000, above 2147483647, and is refused.
    if (base + 1 < std::numeric_limits<int32_t>::min() || base + kTextIdsPerMap > std::numeric_limits<int32_t>::max()) {
        result.error = "the text ids of maps.tsv ordinal " + std::to_string(row->ordinal) +
                       " (" + std::to_string(base + 1) + " to " + std::to_string(base + kTextIdsPerMap) +
                       ") don't fit in 32 bits";
        result.errorKind = FailureKind::Rules;
        return result;
    }

    result.converted = true;
    MapContext context;
    context.textIdBase = static_cast<int32_t>(base);
    context.mapName = row->source;
    // The context holds pointers into things.images, which outlives this local object. Records
    // without an image index, or with a negative one, are left out, and several records may share
    // an index.
    for (const nox::things::ImageRecord& image : things.images) {
        if (!image.image || image.image->index < 0)
            continue;
        context.imagesByIndex[image.image->index].push_back(&image);
    }
    if (const nox::map::MapSection* info = result.map.find("MapInfo")) {
        try {
            readInfo(*info, context);
        } catch (const std::exception& e) {
            result.warnings.push_back(std::string("the map's MapInfo couldn't be read (") + e.what() + ")");
        }
    }
    // Starts as the model's refusal and is replaced if handlerFunctions fails, so the warning
    // below gives the reason that applies.
    std::string handlerFailure = result.modelError;
    if (editable) {
        try {
            context.handlers = nox::map::handlerFunctions(*editable);
        } catch (const std::exception& e) {
            handlerFailure = e.what();
            editable.reset();
        }
    }
    if (!editable) {
        context.handlersUnreadable = true;
        result.warnings.push_back("the map's handlers couldn't be read (" + handlerFailure +
                                  "): every map function counts as reachable");
    }

    result.handlers = context.handlers;
    result.inputScript = input;

    ScriptConversion conversion;
    try {
        convertScript(conversion, input, rules, context);
    } catch (const std::runtime_error& e) {
        // The error is handed to each override of this map and the conversion is run once more
        // with those refusals; a second failure isn't caught here. Without an override a second
        // run would have nothing new to go on, so the first error is thrown on.
        const std::string lowerSource = toLower(row->source);
        bool any = false;
        for (const Override& o : rules.overrides)
            if (toLower(o.map) == lowerSource) {
                context.overrideRefusals[o.function] = e.what();
                any = true;
            }
        if (!any)
            throw;
        convertScript(conversion, input, rules, context);
    }

    if (conversion.tally.luauNames.contains("VdInPolygon")) {
        try {
            readPolygonOutlines(result.map, result.polygons);
        } catch (const std::exception& e) {
            result.warnings.push_back(std::string("its polygons couldn't be read (") + e.what() +
                                      "): VdInPolygon finds none");
        }
    }

    result.roundTrip = roundTripCheck(input, conversion.script, result.handlers);
    // Only a script rebuilt with every function and its code goes into the map; one the
    // decompiler refuses, one whose source doesn't compile and one that comes back short keep
    // the map out of the mod, with the reason. What the code check finds says whose it is: a
    // name the map's script lacks, a memory trick or code the converter doesn't lower, or code
    // the converter broke; a script that passes it and still doesn't come back is the
    // converter's.
    if (!result.roundTrip->rebuildProblem.empty()) {
        result.rebuildError = result.roundTrip->rebuildProblem;
        const CheckResult& checks = result.roundTrip->checks;
        result.rebuildKind = checks.checkClean || checks.codeFault == FailureKind::None ? FailureKind::Rebuild
                                                                                          : checks.codeFault;
    } else {
        // Relies on roundTripCheck setting recompiled whenever rebuildProblem is empty.
        // scriptSection isn't used after this point, as the call changes the section it points to.
        nox::map::setScriptObject(result.map, result.roundTrip->recompiled->write(), 0);
    }
    result.conversion = std::move(conversion);
    return result;
}

} // namespace vd
