// The stack machine replayed on expression trees: each instruction that the compiler emits
// inside an expression replaces the trees it consumes by one new tree; what is left on the stack
// at a statement boundary are the function's expression statements. Only the code shapes the
// compiler makes are accepted; everything else is a Failure.
#include "formats/script/decompile/decompiler.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "formats/script/builtins.h"
#include "formats/script/decompile/tables.h"
#include "formats/script/opcodes.h"
#include "formats/script/parser.h"

namespace nox::script {

// Fixed-size blocks for the nodes (with their shared count): a function's trees are made one by
// one and released together, a pattern the general allocator serves slowly. The decompiler owns
// the pool; when it lets go, the pool lives on until its last block comes back.
struct NodePool {
    std::size_t live = 0;    // blocks handed out and not yet given back
    bool orphaned = false;   // the decompiler let go
    std::size_t blockSize = 0;  // the one size served; set by the first request
    std::vector<std::unique_ptr<std::byte[]>> chunks;
    // Counts the blocks cut from the last chunk; the chunks before it are used up, so one counter
    // is enough.
    std::size_t usedInChunk = 0;
    void* freeList = nullptr;  // released blocks, linked through their first word

    static constexpr std::size_t blocksPerChunk = 1024;

    // Serves a request from the free list first and cuts a new block from the last chunk when that
    // list is empty. A request of another size goes to the general allocator but still counts in
    // live.
    void* take(std::size_t size) {
        ++live;
        // A released block stores the free list's link in its own first word, so a block must be
        // at least as big as a pointer.
        if (blockSize == 0) blockSize = std::max(size, sizeof(void*));
        if (size != blockSize) return ::operator new(size);
        if (freeList != nullptr) {
            void* block = freeList;
            freeList = *static_cast<void**>(block);
            return block;
        }
        // Block 1025 finds usedInChunk at 1024 and opens a second chunk at position 0. Chunks are
        // added and not resized, so blocks already handed out keep their addresses.
        if (chunks.empty() || usedInChunk == blocksPerChunk) {
            chunks.push_back(std::make_unique<std::byte[]>(blockSize * blocksPerChunk));
            usedInChunk = 0;
        }
        return chunks.back().get() + blockSize * usedInChunk++;
    }

    // The size must be the one given to take: it alone decides whether the block returns to the
    // general allocator or to the free list.
    void give(void* block, std::size_t size) {
        if (size != blockSize) {
            ::operator delete(block);
        } else {
            *static_cast<void**>(block) = freeList;
            freeList = block;
        }
        // This has to come last: deleting the pool frees its chunks, and the block just linked in
        // with them, so no member may be touched afterwards.
        if (--live == 0 && orphaned) delete this;
    }

    static std::shared_ptr<NodePool> make() {
        return std::shared_ptr<NodePool>(new NodePool, [](NodePool* pool) {
            pool->orphaned = true;
            // With no block out, no later give could delete the pool, so it happens here.
            if (pool->live == 0) delete pool;
        });
    }
};

namespace {

// Lets std::allocate_shared draw from the pool. The library rebinds the allocator to its own type,
// which holds the count and the node together; the converting constructor serves that step.
template <typename T>
struct PoolAllocator {
    using value_type = T;
    // Doesn't own the pool. The copy kept beside a node's count stays usable because the pool
    // can't go away while that node's block is out.
    NodePool* pool;

    explicit PoolAllocator(NodePool* pool) : pool(pool) {}
    template <typename U>
    PoolAllocator(const PoolAllocator<U>& other) : pool(other.pool) {}

    T* allocate(std::size_t n) { return static_cast<T*>(pool->take(n * sizeof(T))); }
    void deallocate(T* block, std::size_t n) { pool->give(block, n * sizeof(T)); }

    template <typename U>
    bool operator==(const PoolAllocator<U>& other) const {
        // Equal allocators must be able to release one another's memory, which holds exactly when
        // they share a pool.
        return pool == other.pool;
    }
};

bool isJump(std::uint32_t opcode) {
    return opcode == toWord(Opcode::Jump) || opcode == toWord(Opcode::JumpIf) ||
           opcode == toWord(Opcode::JumpIfNot);
}

// The caller checks that the stack isn't empty; back() on an empty vector is undefined.
NodePtr takeTop(ExpressionStack& stack) {
    NodePtr top = std::move(stack.back());
    stack.pop_back();
    return top;
}

// Takes the address that a store or an index finds below its value or index.
NodePtr takeAddress(ExpressionStack& stack) {
    // Of the trees that simulate makes, just LoadVarPtr and IndexPtr give an Address, so a plain
    // value in this place means that the code has another shape.
    if (stack.empty() || stack.back()->kind != NodeKind::Address) {
        throw Failure("a store or index without an address");
    }
    return takeTop(stack);
}

// A script function tells by its result flag, a builtin by its result type. Such a call may stand
// as a statement of its own, but simulate refuses it as an operand.
bool returnsNothing(const ScriptFile& script, const Node& node) {
    if (node.kind != NodeKind::Call) return false;
    if (node.scriptCall) return script.functions.at(node.value).resultFlag == 0;
    return builtin(node.value).resultType == typeVoid;
}

} // namespace

// Takes the top tree over from the stack. An address is refused because it has meaning just to a
// store or an index, which fetch it through takeAddress.
NodePtr Decompiler::popValue(ExpressionStack& stack) {
    if (stack.empty()) throw Failure("the stack runs dry");
    NodePtr top = takeTop(stack);
    if (top->kind == NodeKind::Address) throw Failure("an address used as a value");
    return top;
}

// Walks from the bottom up, which is the order in which the trees were computed: a stack of x = 1
// and then f() becomes these two statements in this order.
void Decompiler::flushStack(ExpressionStack& stack, std::vector<Statement>& out) {
    for (NodePtr& tree : stack) {
        if (tree->kind == NodeKind::Address) throw Failure("an address left over");
        Statement statement;
        statement.kind = StatementKind::Expression;
        statement.expr = std::move(tree);
        out.push_back(std::move(statement));
    }
    stack.clear();
}

// Fills one new node from the instruction and the trees it pops, then runs the checks common to
// all kinds and pushes the node. The parameter f selects the function whose variable types and
// sizes apply.
void Decompiler::simulate(std::size_t f, const DecodedInstruction& instruction,
                          ExpressionStack& stack) {
    if (!nodePool) nodePool = NodePool::make();
    auto node = std::allocate_shared<Node>(PoolAllocator<Node>(nodePool.get()));
    const std::uint32_t opcode = instruction.opcode;
    // Operand a tells a global from the function's own variables, and b is the index read as
    // signed: the word 0xFFFFFFFF becomes -1.
    const auto variable = [&](NodeKind kind) {
        node->kind = kind;
        node->global = instruction.a != 0;
        node->index = static_cast<std::int32_t>(instruction.b);
    };

    switch (static_cast<Opcode>(opcode)) {
    case Opcode::LoadVarInt:
    case Opcode::LoadVarFloat:
    case Opcode::LoadVarString: {
        variable(NodeKind::Variable);
        // Float variables need LoadVarFloat and all others LoadVarInt, strings included;
        // LoadVarString meets neither half of the test and is refused.
        const bool isFloat = variableType(f, node->global, node->index) == typeFloat;
        const bool scalar = symbolSize(f, node->global, node->index) < 2;
        const bool accepted = scalar && ((opcode == toWord(Opcode::LoadVarInt) && !isFloat) ||
                                         (opcode == toWord(Opcode::LoadVarFloat) && isFloat));
        if (!accepted) throw Failure("a load the compiler wouldn't make");
        break;
    }
    // Type and size aren't checked yet, because they depend on the use: an index wants an array, a
    // direct store a single variable.
    case Opcode::LoadVarPtr:
        variable(NodeKind::Address);
        break;
    case Opcode::PushInt:
    case Opcode::PushFloat:
    case Opcode::PushString:
        node->kind = opcode == toWord(Opcode::PushInt)     ? NodeKind::IntLiteral
                     : opcode == toWord(Opcode::PushFloat) ? NodeKind::FloatLiteral
                                                           : NodeKind::StringLiteral;
        // The raw operand word is kept; the node's kind tells how to read it. For a string it is
        // the number of the string.
        node->value = instruction.a;
        break;
    case Opcode::IndexInt:
    case Opcode::IndexFloat:
    case Opcode::IndexPtr: {
        // The position was computed after the address, so it lies on top and comes off first.
        NodePtr position = popValue(stack);
        const NodePtr array = takeAddress(stack);
        // An address that is already indexed can't be indexed again, and a size below 2 marks a
        // single variable.
        if (array->element || symbolSize(f, array->global, array->index) < 2) {
            throw Failure("an index of something that isn't an array");
        }
        // The new node names the variable itself and takes just the position as a child; the
        // address node is dropped.
        node->global = array->global;
        node->index = array->index;
        node->children.push_back(std::move(position));
        // IndexPtr leaves the element's address for a store to consume, while the other two read
        // the element's value.
        if (opcode == toWord(Opcode::IndexPtr)) {
            node->kind = NodeKind::Address;
            node->element = true;
        } else {
            node->kind = NodeKind::Element;
            const bool floatArray = variableType(f, array->global, array->index) == typeFloat;
            if (floatArray != (opcode == toWord(Opcode::IndexFloat))) {
                throw Failure("an index the compiler wouldn't make");
            }
        }
        break;
    }
    case Opcode::CallBuiltin:
    case Opcode::CallScript: {
        const bool scriptCall = opcode == toWord(Opcode::CallScript);
        const std::size_t count = scriptCall
                                      ? script->functions.at(instruction.a).argumentCount
                                      : builtin(instruction.a).argumentTypes.size();
        if (count > stack.size()) {
            // The same failure the argument loop would meet, before any room is made for a
            // count that the script sets.
            for (auto entry = stack.rbegin(); entry != stack.rend(); ++entry) {
                if ((*entry)->kind == NodeKind::Address) {
                    throw Failure("an address used as a value");
                }
            }
            throw Failure("the stack runs dry");
        }
        node->kind = NodeKind::Call;
        node->value = instruction.a;
        node->scriptCall = scriptCall;
        node->children.resize(count);
        // A builtin's arguments lie first to last (the last on top), a script function's last
        // to first (the first on top).
        for (std::size_t i = count; i-- > 0;) {
            if (stack.empty()) throw Failure("the stack runs dry");
            NodePtr argument = takeTop(stack);
            if (argument->kind == NodeKind::Address) throw Failure("an address used as a value");
            // With three arguments i runs 2, 1, 0. The top tree becomes child 2 of a builtin call
            // but child 0 of a script call, so the children end up in source order either way.
            node->children[scriptCall ? count - 1 - i : i] = std::move(argument);
        }
        break;
    }
    default:
        if (binaryOperatorRow(opcode) != nullptr) {
            // The right operand was computed last and so comes off first; swapping the two pops
            // would turn a - b into b - a.
            NodePtr right = popValue(stack);
            NodePtr left = popValue(stack);
            node->kind = NodeKind::Binary;
            node->value = opcode;
            node->children.reserve(2);
            node->children.push_back(std::move(left));
            node->children.push_back(std::move(right));
        } else if (opcode >= toWord(Opcode::BoolNot) && opcode <= toWord(Opcode::FloatNeg)) {
            node->kind = NodeKind::Unary;
            node->value = opcode;
            node->children.push_back(popValue(stack));
        } else if (isStoreOpcode(opcode)) {
            NodePtr value = popValue(stack);
            NodePtr target = takeAddress(stack);
            // Adding 0 leaves the element unchanged and yields its value, so the store is a read.
            // The test is narrow on purpose: with another kind of target or value the same opcode
            // is an ordinary assignment.
            if (standardLayout && opcode == toWord(Opcode::StoreIntAdd) && target->element &&
                !target->global && target->index < 0 && value->kind == NodeKind::IntLiteral &&
                value->value == 0) {
                // The compiler's read of an object variable's element: address, 0, +=.
                node->kind = NodeKind::Element;
                node->index = target->index;
                // The position tree is shared with the address node, which is then let go.
                node->children = target->children;
                break;
            }
            const std::uint8_t type = variableType(f, target->global, target->index);
            // The variable's type must be among those that this store opcode takes, and an array
            // can be stored to just through an element.
            const bool fits = (typeCodeMask(type) & storeMask(opcode)) != 0 &&
                              (target->element ||
                               symbolSize(f, target->global, target->index) < 2);
            if (!fits) throw Failure("a store the compiler wouldn't make");
            node->kind = NodeKind::Assign;
            node->value = opcode;
            node->children.reserve(2);
            node->children.push_back(std::move(target));
            node->children.push_back(std::move(value));
        } else {
            const std::optional<std::string_view> name = opcodeName(opcode);
            throw Failure("an instruction out of place: " + std::string(name.value_or("?")));
        }
        break;
    }

    std::uint32_t childHeight = 0;
    // Operands of all kinds end up in children, so this one loop covers calls, operators, indexes
    // and stores.
    for (const NodePtr& child : node->children) {
        if (returnsNothing(*script, *child)) throw Failure("a call without a value used as one");
        childHeight = std::max(childHeight, child->height);
    }
    // A leaf has height 1, so in a + b * c the product has 2 and the sum 3.
    node->height = childHeight + 1;
    // Each level of a tree is a nesting level of the source, which the parser bounds; a taller
    // tree comes from no compiled source, and walking it could exhaust the native stack.
    if (node->height > static_cast<std::uint32_t>(maxNestingDepth)) {
        throw Failure("an expression nested too deeply");
    }
    stack.push_back(std::move(node));
}

// The goto form of a function: one pass without regions, where a jump or a return ends a statement
// and a jump target gets a label. It needs no nesting, so it can take code that structureRegion
// gives up on.
void Decompiler::flatStatements(std::vector<Statement>& out) {
    const std::size_t f = currentFunction;
    const std::vector<DecodedInstruction>& instructions = code.at(f);
    const bool hasResult = script->functions[f].resultFlag != 0;
    ExpressionStack stack;
    const auto placeLabelHere = [&](std::uint32_t offset) {
        Statement label;
        label.kind = StatementKind::Label;
        label.target = offset;
        out.push_back(std::move(label));
        placedLabels.insert(offset);
    };

    const std::vector<std::uint8_t>& targets = jumpTargets[f];
    // The last instruction isn't simulated; its offset serves below as the place of the end label.
    for (std::size_t k = 0; k + 1 < instructions.size(); ++k) {
        const DecodedInstruction& instruction = instructions[k];
        // Trees from before the label are written out first, otherwise a jump to the label would
        // seem to run them too.
        if (targets[instruction.offset] != 0) {
            flushStack(stack, out);
            placeLabelHere(instruction.offset);
        }
        const std::uint32_t opcode = instruction.opcode;
        Statement statement;
        if (isJump(opcode)) {
            statement.kind = opcode == toWord(Opcode::Jump)     ? StatementKind::Goto
                             : opcode == toWord(Opcode::JumpIf) ? StatementKind::GotoIf
                                                                : StatementKind::GotoIfNot;
            statement.target = instruction.a;
            // The condition is taken before the flush below, so trees under it come out as
            // statements ahead of the jump: x = 1 and c give "x = 1;" and then the jump on c.
            if (opcode != toWord(Opcode::Jump)) statement.expr = popValue(stack);
        } else if (opcode == toWord(Opcode::Return0)) {
            statement.kind = StatementKind::Return;
            if (hasResult) statement.expr = popValue(stack);
        } else {
            simulate(f, instruction, stack);
            continue;
        }
        flushStack(stack, out);
        out.push_back(std::move(statement));
    }
    flushStack(stack, out);
    const std::uint32_t end = instructions.back().offset;
    // Jumps to the function's end land behind the last statement, where the loop places no label.
    if (isJumpTarget(f, end)) placeLabelHere(end);
}

} // namespace nox::script
