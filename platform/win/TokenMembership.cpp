/*
 * Gives Windows SIDs and CheckTokenMembership their meaning on Linux. AllocateAndInitializeSid
 * heap-allocates a TSid, which FreeSid deletes. CheckTokenMembership recognises only two built-in
 * aliases: Users, of which the caller is always a member, and Administrators, which MayActAsRoot
 * answers from the effective user id and the caller's groups.
 */
#include "TokenMembership.h"

#include "LastError.h"

#include <cstring>
#include <grp.h>
#include <new>
#include <unistd.h>
#include <vector>

namespace {

// All eight sub-authorities are stored whatever `count` says; readers go by `count`.
struct TSid {
    BYTE revision;
    BYTE count;
    SID_IDENTIFIER_AUTHORITY authority;
    DWORD subAuthorities[8];
};

// Matches only the two-part form of NT authority, built-in domain and alias, so a SID with extra
// sub-authorities does not match.
bool IsBuiltinAlias(const TSid& sid, DWORD alias) {
    return sid.count == 2 &&
           std::memcmp(sid.authority.Value, SECURITY_NT_AUTHORITY.Value, 6) == 0 &&
           sid.subAuthorities[0] == SECURITY_BUILTIN_DOMAIN_RID && sid.subAuthorities[1] == alias;
}

bool MayActAsRoot() {
    if (geteuid() == 0) return true;
    const int count = getgroups(0, nullptr);
    if (count < 0) return false;
    // getgroups may leave out the effective group, so it is appended afterwards. A failing call
    // answers false.
    std::vector<gid_t> groups(static_cast<std::size_t>(count) + 1);
    const int n = getgroups(count, groups.data());
    if (n < 0) return false;
    groups.resize(static_cast<std::size_t>(n));
    groups.push_back(getegid());
    for (const char* name : {"sudo", "wheel", "admin"}) {
        std::vector<char> buffer(16384);
        group entry{};
        group* found = nullptr;
        // A group that the lookup fails on, or that the system lacks, is skipped.
        if (getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) continue;
        for (const gid_t id : groups)
            if (id == found->gr_gid) return true;
    }
    return false;
}

} // namespace

BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE subAuthorityCount,
                              DWORD subAuthority0, DWORD subAuthority1, DWORD subAuthority2,
                              DWORD subAuthority3, DWORD subAuthority4, DWORD subAuthority5,
                              DWORD subAuthority6, DWORD subAuthority7, PSID* sid) {
    if (!authority || !sid || subAuthorityCount > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* created =
        new (std::nothrow) TSid{1,
                                subAuthorityCount,
                                *authority,
                                {subAuthority0, subAuthority1, subAuthority2, subAuthority3,
                                 subAuthority4, subAuthority5, subAuthority6, subAuthority7}};
    if (!created) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    *sid = created;
    return TRUE;
}

void* FreeSid(PSID sid) {
    delete static_cast<TSid*>(sid);
    return nullptr;
}

BOOL CheckTokenMembership(HANDLE token, PSID sid, BOOL* isMember) {
    // Any non-null token is rejected as an unknown handle, and a missing SID or result pointer is
    // a bad parameter.
    if (token || !sid || !isMember) {
        SetLastError(token ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const TSid& s = *static_cast<const TSid*>(sid);
    if (IsBuiltinAlias(s, DOMAIN_ALIAS_RID_USERS))
        *isMember = TRUE;
    else
        *isMember = IsBuiltinAlias(s, DOMAIN_ALIAS_RID_ADMINS) && MayActAsRoot() ? TRUE : FALSE;
    return TRUE;
}
