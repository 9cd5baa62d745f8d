#pragma once

#include <cstdint>

// The plain types and constants of the Windows-flavoured services this layer
// provides (serial devices, the settings store).
namespace platform {

using DWORD = std::uint32_t;
using BYTE = std::uint8_t;
using LONG = std::int32_t;

// A handle names an open object of this layer. Values are never reused within
// a process, so a stale handle can never reach a newer object.
using HANDLE = std::intptr_t;
inline constexpr HANDLE NULL_HANDLE = 0;
inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// Access rights.
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;

// Result codes of the settings store operations (the subset in use).
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_WRITE_FAULT = 29;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;

}  // namespace platform
