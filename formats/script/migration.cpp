/*
 * Reverses the arguments of calls to a source's own functions by editing the text, then recompiles
 * the edited text when the caller agrees. collectReversibleCalls walks the parsed tree and records
 * the source ranges of the arguments, migrateLegacySource sorts the records by start, and
 * reverseCallArguments splices the text in one forward pass. The records are views into the tree,
 * so the tree must live until the splice is done. The splice's recursion levels share one cursor,
 * which works only on sorted records.
 */
#include "formats/script/migration.h"

#include <algorithm>
#include <unordered_set>

#include "formats/script/builtins.h"
#include "formats/script/compiler.h"
#include "formats/script/lexer.h"
#include "formats/script/parser.h"

namespace nox::script {

namespace {

class CallCollector {
public:
    // The function names are gathered before any visit, so a call that stands above its function's
    // declaration still counts.
    explicit CallCollector(const std::vector<Decl>& decls) {
        for (const Decl& decl : decls) {
            if (decl.kind != DeclKind::Variable) functions_.insert(decl.name);
        }
    }

    void visit(const Expr* expr) {
        if (!expr) return;
        if (expr->kind == ExprKind::Call && isCandidate(*expr)) {
            // The parser clears argSpans after an error among the arguments, so the sizes then
            // differ and the call is only counted. Its children are still visited below, so a
            // well-formed call nested in it is reversed all the same.
            if (expr->argSpans.size() == expr->children.size() && ordered(expr->argSpans)) {
                found.calls.push_back({expr->argSpans});
            } else {
                ++found.skipped;
            }
        }
        for (const auto& child : expr->children) visit(child.get());
    }

    // The order here is not source order: in for (f(1, 2); g(3, 4);) the condition, held in expr,
    // is visited before f in first. migrateLegacySource therefore has to sort.
    void visit(const Stmt* stmt) {
        if (!stmt) return;
        visit(stmt->expr.get());
        for (const auto& child : stmt->children) visit(child.get());
        visit(stmt->first.get());
        visit(stmt->second.get());
        visit(stmt->third.get());
    }

    ReversibleCalls found;

private:
    bool isCandidate(const Expr& call) const {
        if (call.children.size() < 2 || !functions_.contains(call.text)) return false;
        // A script cannot define most builtins' names: such a plain name calls the builtin.
        return call.quotedName || !findBuiltin(call.text) || isOverridableBuiltinName(call.text);
    }

    // The parser records the arguments in source order; anything else is left as written.
    static bool ordered(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& spans) {
        for (std::size_t i = 0; i < spans.size(); ++i) {
            if (spans[i].first > spans[i].second) return false;
            if (i > 0 && spans[i].first < spans[i - 1].second) return false;
        }
        return true;
    }

    std::unordered_set<std::string> functions_;
};

} // namespace

ReversibleCalls collectReversibleCalls(const std::vector<Decl>& decls) {
    CallCollector collector(decls);
    for (const Decl& decl : decls) {
        collector.visit(decl.init.get());
        collector.visit(decl.body.get());
    }
    return std::move(collector.found);
}

std::string reverseCallArguments(std::string_view source, std::span<const ReversibleCall> calls,
                                 std::size_t& cursor, std::uint32_t from, std::uint32_t to) {
    std::string out;
    std::uint32_t position = from;
    while (cursor < calls.size() && calls[cursor].begin() < to) {
        const ReversibleCall& call = calls[cursor++];
        // A call outside what is left of this range cannot be placed; the parser's ranges nest,
        // so this only guards against ranges that don't.
        if (call.begin() < position || call.args.back().second > to) continue;
        out.append(source.substr(position, call.begin() - position));
        // The arguments are rewritten first to last, because the shared cursor only moves forward,
        // and joined last to first afterwards. For f(a, g(b, c)) the pieces are a and g(c, b),
        // which gives f(g(c, b), a).
        std::vector<std::string> rewritten;
        rewritten.reserve(call.args.size());
        for (const auto& [begin, end] : call.args) {
            rewritten.push_back(reverseCallArguments(source, calls, cursor, begin, end));
        }
        const std::size_t n = call.args.size();
        for (std::size_t i = 0; i < n; ++i) {
            out += rewritten[n - 1 - i];
            if (i + 1 < n) {
                const std::uint32_t gap = call.args[i].second;
                out.append(source.substr(gap, call.args[i + 1].first - gap));
            }
        }
        position = call.args.back().second;
    }
    if (position < to) out.append(source.substr(position, to - position));
    return out;
}

MigrationResult migrateLegacySource(std::string_view source, const MigrationRequest& request) {
    MigrationResult result;
    result.source = std::string(source);
    // Source positions are 32-bit offsets; the compiler refuses anything longer.
    if (source.size() > 0xFFFFFFFFu) {
        result.parseErrors = true;
        return result;
    }

    std::string rewritten;
    std::uint64_t count = 0;
    {
        // The tree goes before the recompile builds its own.
        std::vector<Diagnostic> diagnostics;
        std::vector<CompileFlag> flags;  // ignored
        Lexer lexer(source, diagnostics);
        Parser parser(lexer.tokenize(flags), diagnostics);
        const std::vector<Decl> decls = parser.parseProgram();
        // Errors do not stop the rewrite: calls the parser recorded in full are still reversed,
        // and the caller learns of the errors from the flag.
        result.parseErrors = std::any_of(diagnostics.begin(), diagnostics.end(),
                                         [](const Diagnostic& d) { return !d.warning; });

        ReversibleCalls collected = collectReversibleCalls(decls);
        result.skippedCalls = collected.skipped;
        if (collected.calls.empty()) return result;

        std::stable_sort(collected.calls.begin(), collected.calls.end(),
                         [](const ReversibleCall& a, const ReversibleCall& b) {
                             return a.begin() < b.begin();
                         });
        std::size_t cursor = 0;
        rewritten = reverseCallArguments(source, collected.calls, cursor, 0,
                                         static_cast<std::uint32_t>(source.size()));
        count = collected.calls.size();
    }

    if (!request.goAhead()) {
        result.status = 2;
        result.source = std::move(rewritten);
        result.rewrittenCalls = count;
        return result;
    }
    CompileResult compiled = compile(rewritten, request.options);
    const bool made = compiled.script.has_value();
    const bool refused = made && !request.accept(*compiled.script);
    // After this move compiled can no longer be relied on, so accept has to read the script, and
    // made has to be taken, before it.
    if (request.out) *request.out = std::move(compiled);
    // result still holds the given text and a count of 0 here; the rewritten text is moved in only
    // below.
    if (refused) {
        result.status = 4;
        return result;
    }
    result.status = made ? 1 : 3;
    result.source = std::move(rewritten);
    result.rewrittenCalls = count;
    return result;
}

} // namespace nox::script
