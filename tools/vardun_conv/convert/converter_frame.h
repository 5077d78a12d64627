// The Converter: converts the compiled script of one map. It decodes every function into the
// code model, runs the passes in a fixed order and leaves a working copy of the script (`out`)
// with the new code, new string constants and the runtime functions, and the run's tally.
//
// The stages live in files of their own: converter_frame.cpp (set-up, keep rule, rewrite
// engine, naming, interning, the pipeline, applyConverter and the surveys), reachability.cpp,
// prologue.cpp, creature_profiles.cpp, memory_lowering.cpp, library_routines.cpp, string_ids.cpp
// and runtime_functions.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/data/image_decoder.h"
#include "formats/script/script_file.h"
#include "tools/vardun_conv/convert/code_model.h"
#include "tools/vardun_conv/convert/records.h"
#include "tools/vardun_conv/convert/text_calls.h"
#include "tools/vardun_conv/rules/rules.h"

namespace vd {

// A set of functions: one bit per function and the number of bits set.
struct FunctionSet {
    std::vector<bool> bits;
    size_t count = 0;

    void resize(size_t n) { bits.assign(n, false); count = 0; }
    bool has(size_t i) const { return i < bits.size() && bits[i]; }
    void set(size_t i) {
        if (i < bits.size() && !bits[i]) {
            bits[i] = true;
            ++count;
        }
    }
    void clear(size_t i) {
        if (i < bits.size() && bits[i]) {
            bits[i] = false;
            --count;
        }
    }
    size_t size() const { return bits.size(); }
};

// What becomes of a function, kept in Converter::state.
enum FunctionState : int32_t {
    kMapCode = 0,   // the map's own code, converted
    kDeadStub = 1,
    kTodoStub = 2,
    kGenerated = 3, // code the converter wrote in place of a library routine
};

// An item-use scan: the function that holds it, the thing type and the use function it hands.
struct ItemUseScan {
    size_t function = 0;
    int32_t type = 0;
    int32_t use = 0;
};

// A PushString of written-back code in its absent form, named in the finishing of out: the
// function, the word of its operand and how far past the end of the strings it names.
struct AbsentString {
    size_t function = 0;
    size_t word = 0;
    uint32_t distance = 0;
};

// A merged text's six fields other than its id (ko, ru, en, values, untold, own).
using TextKey = std::tuple<std::string, std::string, std::string, std::string, uint8_t, bool>;

// One state of a function's code as the passes read it: the code it describes, its operand tree
// under the function's view, and its jump targets (found when first asked for). Built once for
// each state and shared by the passes that look at that state.
struct CodeState {
    Code code;                    // the code as it stood (its ins are the state's key)
    std::vector<Signature> added; // the view's appended functions
    Tree tree;
    mutable std::optional<std::vector<bool>> targets;
};

// A pass's hold on one state of a function's code: its tree's nodes, the tree itself where one
// is to be handed on, and its jump targets. The state stays as it was given while the code
// changes under the holder; a later look at the changed code gets a state of its own.
class SharedTree {
public:
    explicit SharedTree(std::shared_ptr<const CodeState> state)
        : state_(std::move(state)), nodes(state_->tree.nodes) {}
    operator const Tree&() const { return state_->tree; }
    const Tree& tree() const { return state_->tree; }
    // Per instruction, whether a jump names it.
    const std::vector<bool>& jumpTargets() const;

private:
    std::shared_ptr<const CodeState> state_;

public:
    const std::vector<TreeNode>& nodes;
};

// Kind bits (kKindInt, kKindFloat, kKindString, or 8 for an object) the map's source declared
// a function's result, parameters and other locals of; 0 where they aren't known.
struct DeclaredKinds {
    uint8_t result = 0;
    std::vector<uint8_t> parameters;
    std::vector<uint8_t> locals; // every symbol, the parameters first
};

// Where a value goes that a declared kind decides: parameter of function, or its result.
struct UseSite {
    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr uint32_t kResult = UINT32_MAX;
    uint32_t function = kNone;
    uint32_t parameter = kResult;
};

class Converter {
public:
    Converter(const nox::script::ScriptFile& input, const Rules& rules, MapContext& context);

    // The whole pipeline.
    void run();
    // Sizes the per-function tables and decodes every function; gives the function count.
    size_t setUp();
    // Runs callback over the function's code until a pass makes no edit; gives the edits made.
    size_t rewrite(size_t function, const RewriteCallback& callback);
    // The function's code is converted as the map's own.
    bool keeps(size_t function) const;
    bool isLibraryNamed(size_t function) const;
    const LibraryRule* libraryRule(size_t function) const;
    std::string functionName(int64_t index) const;
    int32_t internString(const std::string& text);
    FunctionView view(size_t function) const;
    // The operand tree of codes[function] as it stands, under view(function): built when the
    // code (or the view) differs from what the last look at the function saw, else shared.
    SharedTree treeOf(size_t function);
    bool isCallOf(const Ins& ins, std::string_view name) const;
    // A call of a routine whose library row makes it the engine call target, with no fixed values.
    bool isEngineCallOf(const Ins& ins, std::string_view target) const;

    // Reachability and demotion. The functions a function calls and hands on as function
    // values; a function value that names none of the input's gets kValuePastEnd.
    std::vector<uint32_t> references(size_t function);
    // Node k of code (a PushInt) is a function handed on as a value: to a builtin's function
    // argument, UOperatorLoadFunction or the engine's VdOnUse, through identity routines.
    bool handsFunctionValue(const Code& code, const Tree& tree, int k) const;
    // The outermost of the identity-routine calls around node k (the lowering leaves their
    // argument in their place), or k itself when its consumer is no such call. The climb ends
    // below a call of UOperatorLoadFunction, whatever its row.
    int throughIdentities(const Code& code, const Tree& tree, int k) const;
    // The functions reached from the roots (and from moreRoots) through the references of the
    // functions for which follow holds.
    FunctionSet reachable(const FunctionPredicate& follow, const std::vector<size_t>& moreRoots = {}) const;
    void computeReachability();
    void demoteUnreached();

    // Prologues, item-use scans and the move of GLOBAL's set-up calls.
    bool prologuePass(size_t function);
    void useScans(size_t function);
    // Records the pairs the scans found whose use function stayed the map's own code; warns
    // about the others.
    void recordItemUses();
    // A scan's pair is kept when its use function stayed the map's own code.
    bool recordsUse(size_t use) const;
    void mapInitializePass();
    // An instruction of GLOBAL names only a variable, string, builtin or function that the
    // converted script has, as the code check asks: the input's variables, strings and
    // functions, and the strings and runtime functions the passes named so far.
    bool passesCodeCheck(const Ins& ins) const;

    // Creature profiles.
    void findProfiles();
    // No profile and an empty reason for a function that is no candidate.
    std::optional<CreatureProfile> recogniseProfile(size_t function, std::string& reason);
    bool readRecordBuilder(size_t builder, CreatureProfile& profile, std::map<uint32_t, int32_t>& words,
                           std::string& reason);

    // Memory lowering.
    void variableUses();
    size_t lowerPass(size_t function);
    RewriteCallback lowerCallback(size_t function);
    // The block an operand names: (global, 1) for the globals, (false, function) for its own.
    std::optional<std::pair<bool, size_t>> memoryBlock(size_t function, const Code& code, const Tree& tree,
                                                       int operand) const;
    std::optional<Place> resolvePlace(size_t function, Code& code, const Tree& tree, int block, int word, int index,
                                      bool write, std::string_view what);

    // Quest keys and string ids.
    size_t questNamePass(size_t function);
    RewriteCallback stringIdPass();

    // Text calls and joined texts (text_calls.cpp). textId gives nothing when the map already
    // holds kMaxTextsPerMap texts.
    std::optional<int32_t> textId(const TextRecord& record);
    std::optional<std::string> readJoinedText(const Code& code, const Tree& tree, int node,
                                              std::vector<JoinedValue>& values, std::string& error);
    bool isPlainValue(const Code& code, const Tree& tree, int node) const;
    std::vector<Ins> textArgsCalls(Code& code, int32_t id, const std::vector<JoinedValue>& values);

    // Language branches (language_branches.cpp) and their merges (branch_merges.cpp).
    size_t languagePass(size_t function);
    int languageOf(const Ins& ins) const;
    void branchArgPass(size_t function, const std::vector<LanguageBranch>& branches);
    int32_t storedTextTarget(size_t function, const Code& code, const Tree& tree, int node) const;
    std::optional<std::vector<Ins>> mergeSameCode(size_t function, const std::vector<LanguageBranch>& branches,
                                                  std::string& reason);
    std::optional<std::vector<Ins>> mergeTextCalls(size_t function, const std::vector<LanguageBranch>& branches,
                                                   int32_t chainEnd, std::string& reason, std::string& note);
    bool copyStoredTexts(size_t function, std::vector<LanguageBranch>& branches, int32_t chainStart,
                         int32_t& chainEnd, std::string& reason);
    void recordLiteralsBesideTextIds(size_t function);

    // Site rewrites (site_rewrites.cpp).
    size_t sitePass(size_t function, const SiteRule& row);
    bool siteRuleApplies(const SiteRule& row) const;
    std::string siteLabel(const SiteRule& row) const;
    // Node k is a site the row rewrites (a compareStore row's sites are never anything else's).
    bool isSiteOf(const SiteRule& row, const Code& code, const Tree& tree, int k) const;
    void siteWarnings();

    // Portraits (portraits.cpp).
    void portraitPass(const FunctionPredicate& keep);

    // Library routines.
    RewriteCallback libraryPass(size_t function);
    // For a text call at node k whose arguments don't commute: the stores that compute every
    // argument but the first that acts or reads into a new variable of the function, in the
    // map's order, and the loads that then give them (loads, by operand). False, with nothing
    // changed, when a value's kind can't be told.
    bool orderedThroughTemporaries(size_t function, Code& code, const Tree& tree, int k, std::vector<Ins>& stores,
                                   std::vector<std::optional<Ins>>& loads);
    void libraryRoutines(size_t function);
    // Why the function's code can't be kept as plain map script because of the memory routines
    // and builtins it calls (empty when it can): memoryUse over its code and prologue variable,
    // then what unconvertibleCall finds.
    std::string memoryUse(size_t function) const;
    // The same over instructions [from, to) of code.
    std::string memoryUse(const Code& code, size_t from, size_t to, int32_t ownVariable) const;
    // A builtin given a string where it takes another type, or a function value that isn't a
    // constant: the first such call among instructions [from, to) of code, or empty.
    std::string unconvertibleCall(const Code& code, const Tree& tree, size_t from, size_t to) const;
    // Why instructions [from, to) of code would not stay plain map script (memoryUse, then
    // unconvertibleCall); empty when they would.
    std::string whyUnconvertible(const Code& code, const Tree& tree, size_t from, size_t to, int32_t ownVariable) const;

    // Runtime functions and the finishing of out.
    void addRuntimeFunctions();
    // Writes a kept function's code back into out (LoadVarString read as LoadVarInt, inner
    // Returns made Return0, a final Return, references to nothing named past the converted
    // script's ends).
    void writeBack(size_t function);
    // The number of functions out has once the runtime functions are appended.
    size_t convertedFunctionCount() const;
    // The operand words of the PushInts in the function's code as read that hand a function
    // value naming none of the input's functions to a builtin's function argument or to
    // UOperatorLoadFunction (through identity routines): the words are followed in order over a
    // simulated stack, which a jump or an instruction of unknown effect empties.
    std::vector<size_t> pastEndValueWords(size_t function) const;

    const nox::script::ScriptFile& input;
    const Rules& rules;
    MapContext& context;
    nox::script::ScriptFile out;
    ConversionTally tally;
    std::vector<Code> codes;
    FunctionSet decoded;
    std::vector<int32_t> prologueVar;
    FunctionSet edited;
    std::map<VariableKey, uint8_t> variableKinds;
    std::map<VariableKey, int32_t> arrayGrowth;
    std::set<VariableKey> pastEndStores;
    std::unordered_map<std::string, int32_t> stringIndex;
    std::map<TextKey, int32_t> texts;
    std::vector<int32_t> libraryRow;
    std::vector<std::set<int32_t>> textIdIns;
    std::map<std::pair<uint32_t, uint64_t>, uint8_t> argumentKinds;
    std::map<int32_t, uint8_t> resultKinds;
    FunctionSet reached;
    std::vector<std::vector<uint32_t>> referenced; // per function, the functions it references
    std::vector<int32_t> state;
    FunctionSet overridden;
    std::set<int32_t> functionValues;
    // Functions that must become to-do stubs whatever their code, each with the reason the
    // report gives (MapInitialize when GLOBAL's set-up would make it call itself).
    std::map<size_t, std::string> todoReasons;
    std::vector<ItemUseScan> itemUseScans; // what the scans found, in order, before the pairs are kept
    std::vector<AbsentString> absentStrings; // in written-back code, for the renumbering of strings
    bool dispatchCalled = false;
    bool hostCalled = false;
    bool mergeLanguages = true;
    int32_t dispatchIndex = 0;
    int32_t stubIndex = 0;
    int32_t hostIndex = 0;
    int32_t currentFunction = -1;
    bool anyIndex = false;
    bool storedTextVars = false;
    // Set by a refused same-code merge whose one fault is a title given alike that is a variable
    // of the function's own, which a later merge may make a text id (the chain may be tried again).
    bool alikeWaits = false;
    std::vector<int32_t> profileOf; // creature profile number from 1; -1 none
    // Per sites.tsv row: the library pass rewrote or removed a call that held one of its sites,
    // so the row is not one that found nothing.
    std::vector<bool> siteTaken;
    std::map<size_t, nox::DecodedImage> pictures;

    // Value kinds (value_kinds.cpp). The kinds the map's source declared function's result and
    // parameters of (the decompiler's types of the script as read); 0 where it can't tell.
    const DeclaredKinds& declaredKinds(size_t function);
    // The kind the use of node k's value in function's code needs: a float or string operator,
    // store or return, a builtin's checked argument, a map function's parameter; 0 when the use
    // tells nothing. With deferred, a use that a declared kind decides (a return, a map
    // function's parameter) is left there and gives 0.
    uint8_t useKind(size_t function, const Code& code, const Tree& tree, int k, UseSite* deferred = nullptr);
    // The kind a return or parameter takes: its declared kind, else (a parameter whose kind the
    // source doesn't tell) the kinds of the values given there.
    uint8_t useSiteKind(const UseSite& site);
    // The kind of the default that stands for function's result: its own declared result where
    // its code gives one, else the uses' kind bits used; kKindFloat, kKindString or 0 (int).
    uint8_t defaultKind(size_t function, uint8_t used);
    // defaultKind with the survey's kinds of the function's result (resultKinds, resultUses).
    uint8_t resultDefaultKind(size_t function);
    // The default of a kind: PushString of the empty text, PushFloat 0 or PushInt 0.
    Ins defaultValue(Code& code, uint8_t kind);
    // The kind of the value node k of function's code gives, where it can be told: a text id,
    // a literal, an operator's or builtin's result, a map function's declared result, a
    // variable's declared kind. 0 when it can't.
    uint8_t givenKind(size_t function, const Code& code, int k);

private:
    std::vector<std::shared_ptr<const CodeState>> states_; // per function, its last look's state
    void surveyValueKinds();
    void surveyFunctionKinds(size_t function);
    std::map<int32_t, std::vector<UseSite>> resultUses; // by the survey: uses of each result left to decide
    std::vector<DeclaredKinds> declared; // by declaredKinds, on first use
    std::vector<uint8_t> declaredGlobals; // the globals' kinds, with declared
    void replaceHostCalls(size_t function, int getHost);
    bool trace = false;
};

// Whether function a's body row fits and now stands in the function of out; why says why not.
// The text records a merge attempt may add, so that a failed attempt can take them back: the
// records added since are the undo log.
struct TextSnapshot {
    size_t records = 0;
    explicit TextSnapshot(const Converter& converter) : records(converter.tally.languageTexts.size()) {}
    void restore(Converter& converter) const;
};

bool checkBody(Converter& converter, size_t function, const LibraryRule& rule, std::string& why);

// Runs one Converter over the script and gives its outcome in out.
ScriptConversion& applyConverter(const Rules& rules, ScriptConversion& out, const nox::script::ScriptFile& script,
                                 MapContext& context, int mergeLanguages);

// Engine calls of a converted script by name ("?" when the name cannot be told).
std::map<std::string, uint64_t> engineCallNames(const ScriptConversion& conversion);

// Calls of library-named routines from reached map code, by callee name.
std::map<std::string, size_t> surveyLibraryCalls(const nox::script::ScriptFile& script, const Rules& rules,
                                                 MapContext& context);

// Whether the words are a picture in the game's encoding; the reason in error when not.
std::optional<nox::DecodedImage> readPicture(std::span<const uint32_t> words, std::string& error);

} // namespace vd
