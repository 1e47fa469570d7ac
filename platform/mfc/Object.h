// The framework's root class and its run-time class records: class names, the base chain for
// kind tests, and a factory for classes that the framework creates by name (documents, views,
// frames).
#pragma once

#include "platform/win/WinTypes.h"

class CObject;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema; // 0xFFFF for classes that are not serializable
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;

    // A new object of the class; null when the class cannot be created dynamically.
    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
    // The registered class of that name; null when none.
    static const CRuntimeClass* FromName(const char* lpszClassName);
};

namespace mfc {
// The class name without its namespaces ("qedit::TEditView" -> "TEditView").
constexpr const char* gBaseClassName(const char* name) {
    const char* base = name;
    for (const char* p = name; *p; ++p)
        if (*p == ':') base = p + 1;
    return base;
}
// Adds a class to the name lookup; the IMPLEMENT_ macros do this during static set-up.
struct TClassRegistration {
    explicit TClassRegistration(const CRuntimeClass* pClass);
};
} // namespace mfc

class CObject {
public:
    static const CRuntimeClass classRuntimeInfo;
    virtual ~CObject() = default;
    virtual CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* pClass) const;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

// Each class's record is its own static member classRuntimeInfo, so that qualified names
// (RUNTIME_CLASS(qedit::TEditView)) work.
#define RUNTIME_CLASS(class_name) (const_cast<CRuntimeClass*>(&class_name::classRuntimeInfo))

#define DECLARE_DYNAMIC(class_name)                                                                \
public:                                                                                            \
    static const CRuntimeClass classRuntimeInfo;                                                   \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name)                                                              \
    DECLARE_DYNAMIC(class_name)                                                                    \
    static CObject* CreateObject();

#define DECLARE_SERIAL(class_name) DECLARE_DYNCREATE(class_name)

#define VARKON_CONCAT_INNER(a, b) a##b
#define VARKON_CONCAT(a, b) VARKON_CONCAT_INNER(a, b)
#define VARKON_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, pfnNew)                \
    const CRuntimeClass class_name::classRuntimeInfo = {                                           \
        mfc::gBaseClassName(#class_name), static_cast<int>(sizeof(class_name)), wSchema, pfnNew,   \
        RUNTIME_CLASS(base_class_name)};                                                           \
    CRuntimeClass* class_name::GetRuntimeClass() const {                                           \
        return RUNTIME_CLASS(class_name);                                                          \
    }                                                                                              \
    static const mfc::TClassRegistration VARKON_CONCAT(gRegistration,                              \
                                                       __COUNTER__)(RUNTIME_CLASS(class_name));

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                             \
    VARKON_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                           \
    CObject* class_name::CreateObject() {                                                          \
        return new class_name;                                                                     \
    }                                                                                              \
    VARKON_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)

#define VERSIONABLE_SCHEMA (0x80000000u)

#define IMPLEMENT_SERIAL(class_name, base_class_name, wSchema)                                     \
    CObject* class_name::CreateObject() {                                                          \
        return new class_name;                                                                     \
    }                                                                                              \
    VARKON_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, static_cast<UINT>(wSchema),         \
                                  class_name::CreateObject)

// A checked down-cast: null when the object is not of that class.
#define DYNAMIC_DOWNCAST(class_name, object)                                                       \
    (mfc::gDynamicDownCast<class_name>(RUNTIME_CLASS(class_name), (object)))
#define STATIC_DOWNCAST(class_name, object) (static_cast<class_name*>(object))

namespace mfc {
template <class T, class U>
T* gDynamicDownCast(const CRuntimeClass* pClass, U* pObject) {
    if (pObject == nullptr) return nullptr;
    return pObject->IsKindOf(pClass) ? static_cast<T*>(pObject) : nullptr;
}
} // namespace mfc
