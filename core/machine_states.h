// The parse states of the machine, shared by the files that implement it. Internal to the core.
#pragma once

#include <cstdint>

#include "machine.h"

namespace tessarin {

enum Machine::State : std::uint16_t {
  kStatementLoop = 1,
  kStatementEnd,
  kAfterProcCall,
  // Assignment.
  kAssignIndex1,
  kAssignIndex2,
  kAssignIndexMissing,
  kAssignEquals,
  kAssignValue,
  kAssignValueMissing,
  // IF, ELSEIF, WHILE.
  kIfCondition,
  kWhileCondition,
  kExpressionRequired,
  // FOR.
  kForStart,
  kForLimit,
  kForStep,
  kForMissing,
  // SELECT and CASE.
  kSelectValue,
  kSelectMissing,
  kCaseTest,
  kCaseIsValue,
  kCaseValue,
  kCaseHigh,
  kCaseNext,
  kCaseFirstMissing,
  kCaseMissing,
  kCaseSyntax,
  // RETURN, STOP USING.
  kReturnValue,
  kStopMessage,
  kStopLevels,
  // Calls and lists of statements handed to their owners.
  kCallArgsDone,
  kSetProcArgument,
  kSetProcMissing,
  kProcListItem,
  kProcListFirstMissing,
  kProcListMissing,
  kRunArgsDone,
  kProcListDone,
  kExternalStep,
  kExternalMissing,
  // PRINT family.
  kPrintLog,
  kPrintForm,
  kPrintUsing,
  kPrintLogMissing,
  kPrintUsingMissing,
  kPrintItem,
  kPrintItemMissing,
  kPrintNoMoreItems,
  kPrintDone,
  // Argument lists: `(` [expr {, expr}] [; [expr {, expr}]] `)`.
  kArgsStart,
  kArgsAfterParameter,
  kArgsModifierStart,
  kArgsAfterModifier,
  kArgsNoParameter,
  kArgsNoModifier,
  kArgsMissingAfterComma,
  // Expressions.
  kExprStart,
  kExprOperand,
  kExprAfterOperand,
  kParenClose,
  kParenMissing,
  kFunctionArgsDone,
  kAfterFunctionReturn,
  kPointerArgument,
  kPointerMissing,
  kConditionalCondition,
  kConditionalTrue,
  kConditionalFalse,
  kConditionalMissing,
  kConstructElement,
  kConstructFirstMissing,
  kConstructMissing,
  kOptionalArgument,
  kOptionalMissing,
  kQVarQuery,
  kQVarMissing,
  kSubscriptFirst,
  kSubscriptHigh,
  kShiftAmount,
  kSubscriptMissing,
  kStateCount
};

}  // namespace tessarin
