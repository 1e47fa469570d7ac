// Registry values and keys in one call each: every function opens the key it needs, does its one
// operation and closes the key again. A null or empty subkey means the root key itself, which is
// then neither opened nor closed.
//
// Narrow texts are in the ANSI code page; the CStringU group goes through the UTF-16 calls.
// Only the functions that say so understand the pseudo root HKEY_CURRENT_USER_OR_LOCAL_MACHINE
// (the current user's key first, then the machine's); all others fail with it.
//
// Failure is reported only by the answer (false, -1, an empty text or list); nothing throws.
#pragma once

#include "foundation/CStringU.h"
#include "platform/mfc/CStringArray.h"
#include "platform/win/Registry.h"

#include <utility>
#include <vector>

// No key of the system: read as HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE.
#define HKEY_CURRENT_USER_OR_LOCAL_MACHINE VARKON_PREDEFINED_HKEY(0x8000000Au)

// ---- values, narrow texts

// REG_SZ of at most 1025 bytes (terminator included) into `value` when given. Pseudo root.
bool gRegGetString(HKEY root, const char* subKey, const char* name, CString* value);
// Appends every string of a REG_MULTI_SZ to `values` when given; true when the value has that type.
bool gRegGetMultiString(HKEY root, const char* subKey, const char* name, CStringArray* values);
// REG_DWORD of 4 bytes. Pseudo root: the user's REG_DWORD, then its REG_QWORD (low 32 bits), then
// the machine's the same two ways.
bool gRegGetDword(HKEY root, const char* subKey, const char* name, DWORD* value);
// REG_QWORD of 8 bytes. Pseudo root: the user's REG_QWORD, then its REG_DWORD (zero-extended),
// then the machine's the same two ways.
bool gRegGetQword(HKEY root, const char* subKey, const char* name, ULONGLONG* value);
// gRegGetQword, else gRegGetDword zero-extended.
bool gRegGetInt64(HKEY root, const char* subKey, const char* name, ULONGLONG* value);
// gRegGetDword, else gRegGetQword cut to its low 32 bits.
bool gRegGetInt32(HKEY root, const char* subKey, const char* name, DWORD* value);

// Writers create the subkey when it is missing. A null text is refused.
bool gRegSetString(HKEY root, const char* subKey, const char* name, const char* value);
// Every string followed by its NUL, then one more NUL (an empty array gives a single NUL).
bool gRegSetMultiString(HKEY root, const char* subKey, const char* name,
                        const CStringArray& values);
bool gRegSetDword(HKEY root, const char* subKey, const char* name, DWORD value);
bool gRegSetDword(HKEY root, const char* subKey, const char* name, LONG value);
bool gRegSetQword(HKEY root, const char* subKey, const char* name, ULONGLONG value);
bool gRegSetQword(HKEY root, const char* subKey, const char* name, LONGLONG value);

bool gRegDeleteValue(HKEY root, const char* subKey, const char* name);
bool gRegValueExists(HKEY root, const char* subKey, const char* name);
// gRegGetString succeeds and the text equals `expected` with case (a null `expected` only asks
// that the value exists as text).
bool gRegStringEquals(HKEY root, const char* subKey, const char* name, const char* expected);
// The 32-bit value (as gRegGetInt32) equals `expected`.
bool gRegDwordEquals(HKEY root, const char* subKey, const char* name, DWORD expected);
// The 64-bit value (as gRegGetInt64) equals `expected`.
bool gRegQwordEquals(HKEY root, const char* subKey, const char* name, ULONGLONG expected);

// ---- keys, narrow texts

// The subkey opens for reading (a null or empty subkey counts as existing).
bool gRegKeyExists(HKEY root, const char* subKey);
// Empty `names`, then append the names of the subkeys (values) of an open key in enumeration
// order; the count, -1 for a null key. Names longer than 512 characters are left out.
int gRegEnumKeys(HKEY key, CStringArray* names);
int gRegEnumValues(HKEY key, CStringArray* names);
// Deletes a key and everything below it, depth first. An empty name is refused: it would name
// the root itself.
bool gRegDeleteKeyTree(HKEY root, const char* name);
// Deletes every subkey tree and then every value of a key, keeping the key; answers whether the
// key could be opened. A predefined root with an empty subkey is refused (it would empty a
// whole hive).
bool gRegEmptyKey(HKEY root, const char* subKey);
// Whether HKEY_LOCAL_MACHINE "SOFTWARE" opens with KEY_ALL_ACCESS.
bool gCanWriteLocalMachine();

// ---- CStringU texts. These open keys for reading and writing (KEY_READ | KEY_WRITE), so they
// find nothing in a key that the user may read but not write.

// Pseudo root.
bool gRegValueExists(HKEY root, const CStringU& subKey, const CStringU& name);
// REG_SZ as its text, REG_DWORD as "%d", REG_QWORD as "%I64d"; any other type, a missing value
// or data over 4098 bytes give an empty text. Pseudo root: the user's value when it exists,
// else the machine's.
CStringU gRegGetValueText(HKEY root, const CStringU& subKey, const CStringU& name);
// Names of the subkeys, in enumeration order (names over 1024 characters are left out).
std::vector<CStringU> gRegGetSubkeyNames(HKEY root, const CStringU& subKey);
// Names and types of the values, in enumeration order (names over 1024 characters are left out).
std::vector<std::pair<CStringU, DWORD>> gRegGetValueList(HKEY root, const CStringU& subKey);
