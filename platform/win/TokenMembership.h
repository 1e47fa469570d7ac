// Security identifiers and the one membership test the system makes: whether the caller belongs
// to the built-in Administrators group. On Linux that group stands for the users who may act as
// root: root itself and the members of the groups "sudo", "wheel" and "admin".
//
// Thread rule: every call may run on any thread.
#pragma once

#include "WinTypes.h"

using PSID = void*;

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};

inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NT_AUTHORITY = {{0, 0, 0, 0, 0, 5}};
constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 0x20;
constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 0x220;
constexpr DWORD DOMAIN_ALIAS_RID_USERS = 0x221;

// A SID of up to 8 sub-authorities; FreeSid releases it.
BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE subAuthorityCount,
                              DWORD subAuthority0, DWORD subAuthority1, DWORD subAuthority2,
                              DWORD subAuthority3, DWORD subAuthority4, DWORD subAuthority5,
                              DWORD subAuthority6, DWORD subAuthority7, PSID* sid);
void* FreeSid(PSID sid);
// Only the caller's own token (null) is known. Of the built-in groups, Users holds everybody
// and Administrators the users described above; any other SID has no members.
BOOL CheckTokenMembership(HANDLE token, PSID sid, BOOL* isMember);
