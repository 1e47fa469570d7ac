/*
 * Keeps the run-time class records of CObject-derived classes. Kind tests walk a record's base
 * chain, creation goes through the record's factory pointer, and name lookup scans a process-wide
 * list that each registration object appends to during static set-up. The list and its lock are
 * function-local statics, so they exist before any translation unit's registration runs, whatever
 * the order of static initialisation.
 */
#include "platform/mfc/Object.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Filled during static set-up and read afterwards; the lock covers lookups made while other
// translation units are still registering.
std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}
std::vector<const CRuntimeClass*>& Registry() {
    static std::vector<const CRuntimeClass*> classes;
    return classes;
}

} // namespace

const CRuntimeClass CObject::classRuntimeInfo = {"CObject", static_cast<int>(sizeof(CObject)),
                                                 0xFFFF, nullptr, nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const {
    return RUNTIME_CLASS(CObject);
}

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const {
    return GetRuntimeClass()->IsDerivedFrom(pClass);
}

CObject* CRuntimeClass::CreateObject() const {
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
    // Follows m_pBaseClass up to CObject's record, whose base is null; a class counts as derived
    // from itself.
    for (const CRuntimeClass* p = this; p != nullptr; p = p->m_pBaseClass) {
        if (p == pBaseClass) return TRUE;
    }
    return FALSE;
}

const CRuntimeClass* CRuntimeClass::FromName(const char* lpszClassName) {
    if (lpszClassName == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(RegistryLock());
    for (const CRuntimeClass* p : Registry()) {
        // Linear scan in registration order: of two classes whose names match once namespaces are
        // stripped, the first registered is returned.
        if (std::strcmp(p->m_lpszClassName, lpszClassName) == 0) return p;
    }
    return nullptr;
}

mfc::TClassRegistration::TClassRegistration(const CRuntimeClass* pClass) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry().push_back(pClass);
}
