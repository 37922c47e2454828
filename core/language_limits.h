// The hard limits of the language and of the interpreter's stacks, in one place.
// Every limit a program can run into is named here; tests exercise both sides of each.
#pragma once

namespace tessarin {

// Value store.
inline constexpr int kSlotCount = 1600;           // descriptors shared by names and intermediate values
inline constexpr int kNameSignificant = 16;       // characters of a name that count
inline constexpr int kMaxElements = 8189;         // elements of one array
inline constexpr int kMaxStringLength = 32767;    // characters of one alpha scalar
inline constexpr int kAlphaBlockSize = 65536;     // one alpha array block
inline constexpr int kSymbolBuckets = 256;
inline constexpr int kLowestCreatableIndex = 1;   // the lowest index a program may create
inline constexpr int kHighestIndex = 32767;

// Scanner.
inline constexpr int kMaxLineLength = 511;        // a line of 512 characters is "too long"
inline constexpr int kBuiltinBuckets = 1024;

// Stacks of the machine: full size, and the part a normal run may use. The rest is the reserve for
// instant-mode commands run on top of a stopped program.
inline constexpr int kSyntaxStackSize = 512;
inline constexpr int kSyntaxStackRunLimit = 488;
inline constexpr int kBlockStackSize = 127;
inline constexpr int kBlockStackRunLimit = 121;
inline constexpr int kOperandStackSize = 255;
inline constexpr int kOperandStackRunLimit = 243;
inline constexpr int kOperatorStackSize = 256;
inline constexpr int kOperatorStackRunLimit = 244;
inline constexpr int kCallFrameCount = 64;
inline constexpr int kCallFrameRunLimit = 61;
inline constexpr int kMaxCallEntries = 33;        // argument entries above a call's list marker

// EXTERNAL declarations.
inline constexpr int kExternalLibraries = 32;     // libraries loaded at once
inline constexpr int kExternalParameters = 32;    // parameters of one declaration
inline constexpr int kExternalRecords = 8188;     // declarations alive at once (one alpha array block)

// Element engine chunk sizes: the poll for Stop runs between chunks.
inline constexpr int kChunkDefault = 2000;
inline constexpr int kChunkSlow = 1000;           // ^, /, \, MOD, alpha comparisons, math functions
inline constexpr int kChunkDateTime = 4000;

// Date-time values.
inline constexpr int kFirstDay = 2;               // 1 January 1900
inline constexpr int kLastDay = 73050;            // 31 December 2099
inline constexpr int kSecondsPerDay = 86400;

}  // namespace tessarin
