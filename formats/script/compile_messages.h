// The messages of code generation, each a catalogue entry "editor.script.compile.<key>" with
// its English default. The entries are registered together on first use.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "formats/script/text_catalog.h"

namespace nox::script {

enum class Msg : std::uint16_t {
    FunctionMismatch,  // function_mismatch
    FunctionTwice,  // function_twice
    FunctionGlobal,  // function_global
    FunctionNameLength,  // function_name_length
    FunctionNameNul,  // function_name_nul
    NameKeyword,  // name_keyword
    NameBuiltin,  // name_builtin
    NameFunction,  // name_function
    NameLanguage,  // name_language
    NameGlobal,  // name_global
    NameLocal,  // name_local
    GlobalRedeclared,  // global_redeclared
    GlobalTwoInits,  // global_two_inits
    InitType,  // init_type
    ObjectVarTwice,  // object_var_twice
    ObjectVarsCoreOnly,  // object_vars_core_only
    NoLabel,  // no_label
    DeclaredNotDefined,  // declared_not_defined
    TooManyStrings,  // too_many_strings
    ManyStrings,  // many_strings
    InternalCheck,  // internal_check
    StringNul,  // string_nul
    SourceNul,  // source_nul
    SourceTooLarge,  // source_too_large
    LocalsTooBig,  // locals_too_big
    ScriptLocalsTooBig,  // script_locals_too_big
    CodeTooLong,  // code_too_long
    LabelUnused,  // label_unused
    NeverReturns,  // never_returns
    LocalUnread,  // local_unread
    BuiltStringLocalWait,  // built_string_local_wait
    BuiltStringLocal,  // built_string_local
    GlobalUnread,  // global_unread
    ObjectVarUnread,  // object_var_unread
    EntryReturns,  // entry_returns
    CallerEntryPoint,  // caller_entry_point
    CallerBuiltin,  // caller_builtin
    ObjectUseIn,  // object_use_in
    NoObject,  // no_object
    FunctionUnused,  // function_unused
    UnknownFlag,  // unknown_flag
    CaseOutsideSwitch,  // case_outside_switch
    BreakOutside,  // break_outside
    ContinueOutside,  // continue_outside
    VoidReturns,  // void_returns
    ReturnType,  // return_type
    MustReturn,  // must_return
    LabelTwice,  // label_twice
    SwitchType,  // switch_type
    SwitchTwoDefaults,  // switch_two_defaults
    CaseType,  // case_type
    NoVariable,  // no_variable
    ArrayUnindexed,  // array_unindexed
    AssignReadOnly,  // assign_read_only
    AssignTarget,  // assign_target
    AssignType,  // assign_type
    OperatorType,  // operator_type
    OperandTypes,  // operand_types
    NotArray,  // not_array
    IndexNonArray,  // index_non_array
    IndexType,  // index_type
    BuiltinNeedsCall,  // builtin_needs_call
    NoVariableOrFunction,  // no_variable_or_function
    UnaryPlus,  // unary_plus
    NegateType,  // negate_type
    UnaryType,  // unary_type
    ConditionType,  // condition_type
    NoObjectVar,  // no_object_var
    ObjectVarInGlobal,  // object_var_in_global
    ObjectVarsOffFirst,  // object_vars_off_first
    ObjectVarsHow,  // object_vars_how
    ObjectVarsOff,  // object_vars_off
    ObjectOffsetZero,  // object_offset_zero
    RawObjectIndex,  // raw_object_index
    WhatGlobal,  // what_global
    WhatObjectVar,  // what_object_var
    BuiltStringGlobal,  // built_string_global
    NoxBuiltin,  // nox_builtin
    VariableNotFunction,  // variable_not_function
    NoFunction,  // no_function
    ArgCountRange,  // arg_count_range
    ArgType,  // arg_type
    ArgTypeFunction,  // arg_type_function
    NoValue,  // no_value
    NoFunctionQuoted,  // no_function_quoted
    FunctionAsValue,  // function_as_value
    CallbackReturns,  // callback_returns
    TimerArgLost,  // timer_arg_lost
    TimerOneArg,  // timer_one_arg
    TimerNoArgOne,  // timer_no_arg_one
    TimerNoArgMany,  // timer_no_arg_many
    AssertArgs,  // assert_args
    AssertMessage,  // assert_message
    AssertValue,  // assert_value
    WaitNotTest,  // wait_not_test
    WaitArgs,  // wait_args
    WaitValue,  // wait_value
    WaitType,  // wait_type
    ArgCount,  // arg_count: "{name} takes {n} argument(s), not {got}", by the count n
};

// The current text of a message.
const std::string& messageText(Msg message);

// The message with its placeholders filled.
std::string message(Msg message, std::initializer_list<TextArg> args = {});

// arg_count in the form for the count n.
std::string argCountMessage(std::string_view name, std::uint64_t n, std::uint64_t got);

} // namespace nox::script
