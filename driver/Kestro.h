// Kestro.h - the driver's interface as this build's own code includes it:
// the header that programs in C and C++ include (driver/include/Kestro.h,
// shipped in the kit) with what only our C++ adds to it: the model name's
// size as a constant, and the compile-time check of every row of the table
// of operations (driver/KestroOperations.h) against its declaration.
//
// The programs import every operation by ordinal, so a user can drop either
// Kestro.dll beside them, the vendor's or our simulator (simulator/);
// driver/CMakeLists.txt generates the programs' import library and the
// simulator's export table from the table's rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/KestroOperations.h"
#include "driver/include/Kestro.h"

// The model-name buffer that Qlem_GetCardInfo writes: NUL-terminated text.
constexpr std::size_t kModelNameSize = KESTRO_MODEL_NAME_SIZE;

namespace kestro_detail {

// The bytes that an operation's arguments take on the stack of a 32-bit
// __stdcall call, each rounded up to 4. Only a __stdcall operation has them.
template <class Function>
struct ArgumentBytes;
template <class... Arguments>
struct ArgumentBytes<StatusCode __stdcall(Arguments...)> {
    static constexpr std::size_t value = (std::size_t{0} + ... + ((sizeof(Arguments) + 3) / 4 * 4));
};

}  // namespace kestro_detail

// Every row of the table is declared, with __stdcall and, on 32-bit, the
// argument bytes of its row: a row that disagrees would otherwise show only
// as an unresolved decorated symbol when the programs or the DLL link.
#define KESTRO_CHECK_DECLARATION(name, ordinal, argumentBytes)                                                         \
    static_assert(sizeof(void*) != 4 || kestro_detail::ArgumentBytes<decltype(Qlem_##name)>::value == argumentBytes,   \
                  "Qlem_" #name ": its arguments take other bytes than its row in driver/KestroOperations.h");
KESTRO_OPERATIONS(KESTRO_CHECK_DECLARATION)
#undef KESTRO_CHECK_DECLARATION
