// Portraits: pictures a map keeps as the words of a never-run function and swaps into the game's
// image table through its picture routines become image assets of the mod; the swaps go and the
// StoryPic calls that showed the stock picture name the asset.
#include <algorithm>
#include <string>

#include "formats/bytes/text.h"
#include "tools/vardun_conv/convert/converter_frame.h"

namespace vd {

namespace {

constexpr int32_t kStoreInt = 22;
constexpr const char* kRoutines[] = {"GetScrCodeField",        "CreateImageVector",     "AddImageFromResource",
                                     "InitializeImageHandlerProcedure", "ImageUtilGetPtrFromID",
                                     "LoadImageResource",      "CreateUseCustomImageSection", "GrpTable",
                                     "GetGrpStream"};
// "portraits/" takes 10 of the 31 characters, so a picture function's name may have at most 21
// left after its "Image" is cut.
constexpr size_t kMaxAsset = 31;
// Starts each warning with which the pass gives up, both when a check fails and when the removals
// are undone.
const std::string kNotMade = "not made (the picture swap stays a memory user): ";

// kStoreInt, 22, opens the first range. portraitPass uses this to refuse a vector operand that
// writes a variable, since deleting the statement would lose that write.
bool isStore(int32_t opcode) { return (opcode >= 22 && opcode <= 34) || (opcode >= 57 && opcode <= 61); }

std::string lowerAscii(std::string text) {
    for (char& c : text)
        c = nox::asciiLower(c);
    return text;
}

// "portraits/" and the picture function's name, lower-cased, a leading "Image" cut; nothing when
// it isn't a name the mod's assets can carry.
std::optional<std::string> assetName(const std::string& function) {
    std::string name = function;
    // The size test leaves a function called just "Image" its name, giving "portraits/image" and
    // not an empty name.
    if (name.size() > 5 && name.compare(0, 5, "Image") == 0)
        name.erase(0, 5);
    std::string asset = "portraits/" + lowerAscii(name);
    if (asset.size() > kMaxAsset || name.empty())
        return std::nullopt;
    // Checked after lower-casing, so capitals are accepted and folded: "ImageOld_Man" gives
    // "portraits/old_man". A name with any other character gives no asset at all; nothing is
    // replaced or dropped to make it fit.
    for (char c : lowerAscii(name))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return std::nullopt;
    return asset;
}

// One AddImageFromResource statement that matched: the index of the function holding the picture's
// words, the number in the game's image table it replaces, and the index of the function that
// makes the swap.
struct Swap {
    size_t picture = 0;
    int32_t image = 0;
    size_t function = 0;
};

} // namespace

// Works in two halves. The first only collects: removals, swaps and problems, with the code
// untouched. Any problem ends the pass there with warnings, because dropping some swaps and
// keeping others would leave the picture routines half used. The second half splices the removals,
// rolls them back if memory use remains, then renames the StoryPic pictures, prunes the references
// and reports.
void Converter::portraitPass(const FunctionPredicate& keep) {
    if (pictures.empty())
        return;
    const size_t n = input.functions.size();
    // Routines the map lacks are left out; with none present no function passes the test below,
    // and the pass ends without a change.
    std::set<int32_t> routineSet;
    for (const char* name : kRoutines)
        if (std::optional<size_t> index = input.findFunction(name))
            routineSet.insert(static_cast<int32_t>(*index));
    const std::string kGetScrCodeField = "GetScrCodeField";
    const int storyPic = builtinNumber("StoryPic");

    std::vector<Swap> swaps;
    std::vector<std::string> problems;
    // Filled in ascending instruction order and not applied until every check has passed, so
    // instruction indices stay valid throughout the collecting.
    std::map<size_t, std::vector<Edit>> edits;
    // Ids and not indices mark the instructions to be removed, so the later check can tell them
    // from the rest of the same function.
    std::map<size_t, std::set<int32_t>> removedIds;
    std::map<size_t, std::set<int32_t>> removedValues;
    // CreateImageVector's result variables. A global is keyed under owner 1 whichever function
    // names it, so uses from different functions compare equal; a local is keyed under its own
    // function.
    std::set<VariableKey> vectors;
    auto problem = [&](size_t f, const std::string& what) { problems.push_back(functionName(static_cast<int64_t>(f)) + ": " + what); };

    // The picture statements.
    for (size_t f = 0; f < n; ++f) {
        if (!decoded.has(f) || !keep(f))
            continue;
        Code& code = codes[f];
        if (std::none_of(code.ins.begin(), code.ins.end(), [&](const Ins& ins) {
                return ins.opcode == op::CallScript && routineSet.count(ins.argument);
            }))
            continue;
        const FunctionView v = view(f);
        const SharedTree tree = treeOf(f);
        const std::vector<bool> targets = jumpTargetFlags(code);
        for (size_t i = 0; i < code.ins.size(); ++i) {
            const TreeNode& node = tree.nodes[i];
            // A node without a parent is a whole statement. Nested calls are reached through it,
            // so a statement is judged once, with everything inside it.
            if (node.parent != -1)
                continue;
            // Keeps the start within 0 and i, so that the loops over the span can't run outside
            // the code.
            const size_t first = static_cast<size_t>(std::max(0, std::min<int32_t>(node.first, static_cast<int32_t>(i))));
            std::set<std::string> called;
            for (size_t k = first; k <= i; ++k)
                if (code.ins[k].opcode == op::CallScript && routineSet.count(code.ins[k].argument))
                    called.insert(input.functions[static_cast<uint32_t>(code.ins[k].argument)].name);
            if (called.empty())
                continue;
            std::string list;
            for (const std::string& name : called)
                list += (list.empty() ? "" : ", ") + name;
            // A jump to the statement's first instruction is harmless, as the whole span goes. A
            // jump into its middle would lose its target, hence the start at first + 1.
            bool targeted = false;
            for (size_t k = first + 1; k <= i; ++k)
                targeted = targeted || targets[k];
            // The loop goes on after a problem, here and below, so one run reports each statement
            // that stands in the way and not just the first.
            if (!node.whole || targeted) {
                problem(f, "a statement of the picture routines (" + list + ") that isn't a whole expression");
                continue;
            }
            const Ins& top = code.ins[i];
            // Tests the instructions of one operand, from the first that feeds it to the operand
            // itself.
            auto spanHas = [&](int operand, auto test) {
                for (int k = tree.nodes[static_cast<size_t>(operand)].first; k <= operand; ++k)
                    if (test(code.ins[static_cast<size_t>(k)]))
                        return true;
                return false;
            };
            auto isCall = [](const Ins& ins) { return ins.opcode == op::CallScript || ins.opcode == op::CallBuiltin; };
            // The whole statement will be deleted, so each operand must be one whose loss is
            // understood: the picture and the image number are literals, the slot makes no call,
            // and the vector neither calls nor stores.
            if (isCallOf(top, "AddImageFromResource")) {
                bool fits = node.operands.size() == 4;
                int32_t picture = -1;
                int32_t image = 0;
                if (fits) {
                    const int sum = node.operands[1];
                    const TreeNode& sumNode = tree.nodes[static_cast<size_t>(sum)];
                    fits = code.ins[static_cast<size_t>(sum)].opcode == op::IntAdd && sumNode.operands.size() == 2;
                    if (fits) {
                        int field = -1;
                        // The sum is accepted either way round. For 4 + GetScrCodeField(57), side
                        // 0 finds the literal 4 and field becomes operand 1; for
                        // GetScrCodeField(57) + 4, side 1 finds it and field becomes operand 0.
                        for (int side = 0; side < 2; ++side) {
                            const int four = sumNode.operands[static_cast<size_t>(side)];
                            const int other = sumNode.operands[static_cast<size_t>(1 - side)];
                            const Ins& push = code.ins[static_cast<size_t>(four)];
                            if (push.opcode == op::PushInt && push.argument == 4 && isOwnExpression(tree, four) &&
                                isCallOf(code.ins[static_cast<size_t>(other)], kGetScrCodeField))
                                field = other;
                        }
                        fits = field >= 0 && tree.nodes[static_cast<size_t>(field)].operands.size() == 1;
                        if (fits) {
                            const int p = tree.nodes[static_cast<size_t>(field)].operands[0];
                            const Ins& push = code.ins[static_cast<size_t>(p)];
                            // The sign is tested before the cast, as a negative number would turn
                            // into a huge index. Requiring an entry in pictures here is what lets
                            // the report at the end use pictures.at.
                            fits = push.opcode == op::PushInt && isOwnExpression(tree, p) && push.argument >= 0 &&
                                   pictures.count(static_cast<size_t>(push.argument));
                            picture = push.argument;
                        }
                    }
                    const int number = node.operands[2];
                    fits = fits && code.ins[static_cast<size_t>(number)].opcode == op::PushInt && isOwnExpression(tree, number);
                    // Read even when the shape has already failed; the value is then dropped with
                    // the statement.
                    image = code.ins[static_cast<size_t>(number)].argument;
                    fits = fits && !spanHas(node.operands[3], isCall) &&
                           !spanHas(node.operands[0], [&](const Ins& ins) { return isCall(ins) || isStore(ins.opcode); });
                }
                if (!fits) {
                    problem(f, "AddImageFromResource of another shape than (<vector>, GetScrCodeField(<picture "
                               "function>) + 4, <image number>, <slot>)");
                    continue;
                }
                swaps.push_back({static_cast<size_t>(picture), image, f});
            } else if (top.opcode == kStoreInt && node.operands.size() == 2 &&
                       code.ins[static_cast<size_t>(node.operands[0])].opcode == op::LoadVarPtr &&
                       isCallOf(code.ins[static_cast<size_t>(node.operands[1])], "CreateImageVector") &&
                       tree.nodes[static_cast<size_t>(node.operands[1])].operands.size() == 1 &&
                       code.ins[static_cast<size_t>(tree.nodes[static_cast<size_t>(node.operands[1])].operands[0])].opcode ==
                           op::PushInt &&
                       isOwnExpression(tree, tree.nodes[static_cast<size_t>(node.operands[1])].operands[0]) &&
                       v.variableSize(code.ins[static_cast<size_t>(node.operands[0])]) == 1) {
                const Ins& place = code.ins[static_cast<size_t>(node.operands[0])];
                // Remembered so that a use of the variable outside the removed statements can be
                // found: with its CreateImageVector gone, such a use would read a variable that is
                // no longer set.
                vectors.insert({place.argument != 0, place.argument != 0 ? size_t{1} : f, place.argument2});
            } else if (!(isCallOf(top, "InitializeImageHandlerProcedure") && node.operands.size() == 1 &&
                         code.ins[static_cast<size_t>(node.operands[0])].opcode == op::LoadVarInt)) {
                problem(f, "a statement of the picture routines (" + list + ") of a shape no rule knows");
                continue;
            }
            // An empty replacement makes this a plain removal of the statement's span.
            edits[f].push_back({static_cast<int32_t>(first), static_cast<int32_t>(i), {}});
            for (size_t k = first; k <= i; ++k) {
                removedIds[f].insert(code.ins[k].id);
                // Function calls and pushed integers are the two ways a statement can refer to a
                // function; these values are later weighed against what the function still holds.
                if (code.ins[k].opcode == op::CallScript || code.ins[k].opcode == op::PushInt)
                    removedValues[f].insert(code.ins[k].argument);
            }
        }
    }
    // Without a swap there is nothing to turn into an asset, so the collected removals are dropped
    // unapplied. Problems alone still go on, to be reported.
    if (swaps.empty() && problems.empty())
        return;

    // Functions 0 and 1 are looked at even when keep refuses them, so that a use in GLOBAL isn't
    // missed.
    auto visited = [&](size_t f) { return decoded.has(f) && (f <= 1 || keep(f)); };
    if (problems.empty()) {
        for (size_t f = 0; f < n; ++f) {
            if (!visited(f))
                continue;
            const std::set<int32_t>& removed = removedIds[f];
            for (const Ins& ins : codes[f].ins) {
                // Opcodes up to 3 are the variable loads; the others name no variable. A load
                // inside a removed statement disappears with it and doesn't count as a use.
                if (ins.opcode > 3 || removed.count(ins.id))
                    continue;
                const bool global = ins.argument != 0;
                if (vectors.count({global, global ? size_t{1} : f, ins.argument2})) {
                    problem(f, "CreateImageVector's variable is used outside the picture routines");
                    break;
                }
            }
        }
    }

    std::map<std::string, std::string> assetOfImage;             // image name -> asset
    std::map<std::string, size_t> pictureOfAsset;                // asset -> picture function
    std::map<size_t, std::map<int32_t, std::pair<std::string, std::string>>> entries; // p -> n -> (asset, name)
    std::map<std::pair<size_t, int32_t>, size_t> userOf;
    for (const Swap& swap : swaps) {
        // One image number may belong to several named records, and each of those names then
        // stands for the swapped picture.
        auto images = context.imagesByIndex.find(swap.image);
        if (images == context.imagesByIndex.end() || images->second.empty()) {
            problem(swap.function, "picture #" + std::to_string(swap.image) + " is none of thing.bin's named pictures");
            continue;
        }
        const std::string pictureName = functionName(static_cast<int64_t>(swap.picture));
        std::optional<std::string> asset = assetName(pictureName);
        if (!asset) {
            problem(swap.function, "the picture function " + pictureName + " gives no asset name (a-z, 0-9 and _, " +
                                       std::to_string(kMaxAsset) + " letters with \"portraits/\")");
            continue;
        }
        // Different functions can fold to one name: "ImageGuard" and "guard" both give
        // "portraits/guard", and one asset can't hold two pictures. The same picture swapped in
        // more than once is fine.
        auto taken = pictureOfAsset.find(*asset);
        if (taken != pictureOfAsset.end() && taken->second != swap.picture) {
            problem(swap.function, "the picture functions " + functionName(static_cast<int64_t>(taken->second)) +
                                       " and " + pictureName + " give one asset name, " + *asset);
            continue;
        }
        bool twice = false;
        // All the names are checked before any is written, so a refused swap leaves no partial
        // mapping behind.
        for (const nox::things::ImageRecord* record : images->second) {
            auto mapped = assetOfImage.find(record->name);
            if (mapped != assetOfImage.end() && mapped->second != *asset) {
                problem(swap.function, record->name + " is swapped for two pictures");
                twice = true;
            }
        }
        if (twice)
            continue;
        for (const nox::things::ImageRecord* record : images->second)
            assetOfImage[record->name] = *asset;
        pictureOfAsset[*asset] = swap.picture;
        entries[swap.picture][swap.image] = {*asset, images->second.front()->name};
        // When several functions make the same swap, the last one found is the one the report
        // names.
        userOf[{swap.picture, swap.image}] = swap.function;
    }

    // A picture chosen at run time can't be matched to an image name here, so it might show the
    // stock picture where the map showed its own. One such call stops the whole pass.
    if (problems.empty()) {
        for (size_t f = 0; f < n; ++f) {
            if (!visited(f))
                continue;
            const Code& code = codes[f];
            const SharedTree tree = treeOf(f);
            for (size_t k = 0; k < code.ins.size(); ++k) {
                if (code.ins[k].opcode != op::CallBuiltin || code.ins[k].argument != storyPic)
                    continue;
                const TreeNode& node = tree.nodes[k];
                if (!node.whole || node.operands.size() != 2 ||
                    code.ins[static_cast<size_t>(node.operands[1])].opcode != op::PushString) {
                    problem(f, "a StoryPic whose picture isn't a literal");
                    break;
                }
            }
        }
    }
    if (!problems.empty()) {
        for (const std::string& text : problems)
            tally.warnings.push_back({"portraits", kNotMade + text});
        return;
    }

    // Apply the removals; a function that would still use memory keeps every swap.
    std::map<size_t, std::pair<Code, bool>> saved;
    for (auto& [f, list] : edits) {
        // Taken before the splice, together with whether the function already counted as edited,
        // so an undo doesn't clear a mark that an earlier change set.
        saved.emplace(f, std::make_pair(codes[f], edited.has(f)));
        spliceCode(codes[f], list);
        edited.set(f);
    }
    // Runs after all the splices, so each function is judged in its final form.
    for (auto& [f, list] : edits) {
        const std::string why = memoryUse(f);
        if (why.empty())
            continue;
        // Code and edited marks are all there is to undo here: strings, references and
        // reachability are changed only further down.
        for (auto& [g, copy] : saved) {
            codes[g] = std::move(copy.first);
            if (!copy.second)
                edited.clear(g);
        }
        tally.warnings.push_back({"portraits", kNotMade + functionName(static_cast<int64_t>(f)) + " still " + why});
        return;
    }

    std::map<std::string, uint64_t> storyPics;
    for (size_t f = 0; f < n; ++f) {
        if (!visited(f))
            continue;
        Code& code = codes[f];
        // The splices moved instructions, so the tree is built afresh. The renaming below changes
        // only an argument in place, which keeps this tree's indices valid.
        const SharedTree tree = treeOf(f);
        for (size_t k = 0; k < code.ins.size(); ++k) {
            const TreeNode& node = tree.nodes[k];
            if (code.ins[k].opcode != op::CallBuiltin || code.ins[k].argument != storyPic || node.operands.size() != 2)
                continue;
            Ins& push = code.ins[static_cast<size_t>(node.operands[1])];
            // The cast makes a negative string number large, so this one comparison refuses both
            // ends of the range.
            if (push.opcode != op::PushString || static_cast<uint32_t>(push.argument) >= out.strings.size())
                continue;
            auto mapped = assetOfImage.find(out.strings[static_cast<uint32_t>(push.argument)]);
            if (mapped == assetOfImage.end())
                continue;
            // Counted under the stock picture's name, before the argument is changed to the
            // asset's.
            ++storyPics[mapped->first];
            push.argument = internString(mapped->second);
            edited.set(f);
        }
    }

    for (const auto& entry : removedValues) {
        const size_t f = entry.first;
        const std::set<int32_t>& values = entry.second;
        // A reference goes only if no remaining call or pushed integer has its value. If a removed
        // statement pushed 57 and another still pushes 57, the reference to 57 stays.
        std::set<int32_t> still;
        for (const Ins& ins : codes[f].ins)
            if (ins.opcode == op::CallScript || ins.opcode == op::PushInt)
                still.insert(ins.argument);
        if (f < referenced.size()) {
            std::vector<uint32_t>& refs = referenced[f];
            refs.erase(std::remove_if(refs.begin(), refs.end(),
                                      [&](uint32_t r) {
                                          const int32_t value = static_cast<int32_t>(r);
                                          return values.count(value) && !still.count(value);
                                      }),
                       refs.end());
        }
    }
    // With those references gone, functions reached only through the swaps drop out of the
    // reachable set, so it is worked out again and the tally's count with it.
    reached = reachable([](size_t) { return true; });
    tally.reachable = reached.count;

    for (auto& [p, images] : entries) {
        const std::string pictureName = functionName(static_cast<int64_t>(p));
        const nox::DecodedImage& picture = pictures.at(p);
        for (auto& [image, entry] : images) {
            const auto& [asset, name] = entry;
            uint64_t shown = 0;
            for (const auto& [imageName, count] : storyPics)
                if (assetOfImage[imageName] == asset)
                    shown += count;
            Portrait portrait{asset, pictureName, functionName(static_cast<int64_t>(userOf[{p, image}])), name, image,
                              picture.width, picture.height, picture.pixels, shown};
            // The picture now has an asset, so the earlier warning that its words don't decode as
            // code no longer applies. 28 is the length of the compared text; whatever follows it
            // in the note is ignored.
            std::erase_if(tally.warnings, [&](const Note& note) {
                return note.function == pictureName && note.what.size() >= 28 &&
                       note.what.compare(0, 28, "doesn't decode: picture data") == 0;
            });
            std::string what = "picture data, " + std::to_string(picture.width) + " x " +
                               std::to_string(picture.height) + ": made the mod's portrait " + asset + " (assets/" +
                               asset + ".png); " + portrait.user + "'s swap of " + name + " (#" +
                               std::to_string(image) + ") dropped; " + std::to_string(shown) + " StoryPic(..., \"" +
                               name + "\") now name it";
            // The asset is made all the same, but no StoryPic call was changed to name it, which
            // the note points out.
            if (shown == 0)
                what += ": NO NPC shows it";
            // The note comes before the portrait is moved into the tally, because its text was
            // built from portrait.user.
            tally.warnings.push_back({pictureName, std::move(what)});
            tally.portraits.push_back(std::move(portrait));
        }
    }
}

} // namespace vd
