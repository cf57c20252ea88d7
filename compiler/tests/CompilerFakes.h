/*
 * Small host objects for the compiler's unit tests: a compile host whose sub-interfaces can be
 * withheld, a host function table that records declarations, a compile target with a variable
 * table, a type receiver and a host message factory.  Each records what the compiler asked of
 * it, so the tests check the calls as well as the answers.
 */
#ifndef KP_COMPILER_TESTS_COMPILERFAKES_H
#define KP_COMPILER_TESTS_COMPILERFAKES_H

#include "vmcompiler.h"

#include <map>
#include <string>
#include <vector>

/* The override keyword makes a slot number that the interface lacks a build error. The numbers
   skipped in each list belong to the methods written out by name. */
#define KP_FAKE_SLOT(n) \
    INT_PTR Slot##n() override { return 0; }

/* Release only counts and frees nothing, since these objects live inside other fakes or on the
   stack. */
struct FakeHostObject : IXHostObject {
    void Release() override { ++nReleases; }
    int nReleases = 0;
};

struct FakeFunctionTable : IXHostFunctionTable {
    KP_FAKE_SLOT(0) KP_FAKE_SLOT(4) KP_FAKE_SLOT(5)
    KP_FAKE_SLOT(6) KP_FAKE_SLOT(7) KP_FAKE_SLOT(8) KP_FAKE_SLOT(9) KP_FAKE_SLOT(10) KP_FAKE_SLOT(11)
    const STHostNameEntry *FindName(const WCHAR *) override { return nullptr; }
    IXTypeStreamContext *GetTypeStreamContext() override { return nullptr; }
    IXHostClass *FindClass(const WCHAR *) override { return nullptr; }
    int GetClassDescriptor(STHostTypeDesc *, BYTE, WORD) override { return 0; }
    /* The numbers are kept in call order with the component last, so a test can compare a whole
       call with one vector. A null name is stored as an empty one, and the error pointer is noted
       but never written through. */
    IXHostObject *DeclareFunction(DWORD a, DWORD b, DWORD c, DWORD d, const WCHAR *pszName, DWORD dwComponent,
                                  void *pError) override
    {
        calls.push_back({a, b, c, d, dwComponent});
        names.push_back(pszName ? pszName : u"");
        bErrorGiven = pError != nullptr;
        /* The answer is a member of the table, so it is valid only as long as the table is. */
        return &declared;
    }
    std::vector<std::vector<DWORD>> calls;
    std::vector<std::u16string> names;
    bool bErrorGiven = false;
    FakeHostObject declared;
};

struct FakeCompileTarget : IXCompileTarget {
    KP_FAKE_SLOT(0) KP_FAKE_SLOT(1) KP_FAKE_SLOT(2) KP_FAKE_SLOT(3) KP_FAKE_SLOT(4) KP_FAKE_SLOT(5)
    KP_FAKE_SLOT(7) KP_FAKE_SLOT(8) KP_FAKE_SLOT(9) KP_FAKE_SLOT(10) KP_FAKE_SLOT(11) KP_FAKE_SLOT(12)
    KP_FAKE_SLOT(13) KP_FAKE_SLOT(14) KP_FAKE_SLOT(15) KP_FAKE_SLOT(16) KP_FAKE_SLOT(17) KP_FAKE_SLOT(18)
    KP_FAKE_SLOT(19) KP_FAKE_SLOT(21) KP_FAKE_SLOT(22) KP_FAKE_SLOT(23) KP_FAKE_SLOT(24) KP_FAKE_SLOT(25)
    KP_FAKE_SLOT(26) KP_FAKE_SLOT(27) KP_FAKE_SLOT(28) KP_FAKE_SLOT(29) KP_FAKE_SLOT(30) KP_FAKE_SLOT(31)
    KP_FAKE_SLOT(32) KP_FAKE_SLOT(33)
    void Release() override { ++nReleases; }
    /* The search is exact, case included, and a null name is looked up as the empty one. The
       pointer leads into the map's node, which stays in place when other variables are added. */
    const STHostVariable *FindVariable(const WCHAR *pszName) override
    {
        auto it = variables.find(pszName ? pszName : u"");
        return it == variables.end() ? nullptr : &it->second;
    }
    DWORD GetHostValue() override
    {
        ++nValueCalls;
        return dwHostValue;
    }
    std::map<std::u16string, STHostVariable> variables;
    /* This differs from the 0x77 of the compile host, so a test can tell which of the two supplied
       the value. */
    DWORD dwHostValue = 0x1234;
    int nReleases = 0;
    int nValueCalls = 0;
};

struct FakeTypeReceiver : IXTypeReceiver {
    KP_FAKE_SLOT(0) KP_FAKE_SLOT(1) KP_FAKE_SLOT(3) KP_FAKE_SLOT(4)
    const STHostTypeDesc *FindTypeName(const WCHAR *, void *) override { return nullptr; }
    /* Only the pointer is kept, so what it points to must still exist when a test looks at it. */
    INT_PTR ReceiveType(void *pTypeDesc, DWORD a, DWORD b) override
    {
        pReceived = pTypeDesc;
        dwA = a;
        dwB = b;
        return 1;
    }
    void *pReceived = nullptr;
    DWORD dwA = 0, dwB = 0;
};

struct FakeCompileHost : IXCompileHost {
    KP_FAKE_SLOT(0) KP_FAKE_SLOT(1) KP_FAKE_SLOT(2) KP_FAKE_SLOT(3) KP_FAKE_SLOT(4) KP_FAKE_SLOT(5)
    KP_FAKE_SLOT(6) KP_FAKE_SLOT(7) KP_FAKE_SLOT(9) KP_FAKE_SLOT(10) KP_FAKE_SLOT(11) KP_FAKE_SLOT(12)
    KP_FAKE_SLOT(13) KP_FAKE_SLOT(14) KP_FAKE_SLOT(15) KP_FAKE_SLOT(17) KP_FAKE_SLOT(18) KP_FAKE_SLOT(19)
    KP_FAKE_SLOT(20) KP_FAKE_SLOT(21) KP_FAKE_SLOT(22) KP_FAKE_SLOT(23) KP_FAKE_SLOT(24) KP_FAKE_SLOT(25)
    KP_FAKE_SLOT(26) KP_FAKE_SLOT(27) KP_FAKE_SLOT(29) KP_FAKE_SLOT(30) KP_FAKE_SLOT(31)
    KP_FAKE_SLOT(33) KP_FAKE_SLOT(34) KP_FAKE_SLOT(35) KP_FAKE_SLOT(36)
    KP_FAKE_SLOT(38) KP_FAKE_SLOT(39) KP_FAKE_SLOT(40) KP_FAKE_SLOT(42) KP_FAKE_SLOT(43) KP_FAKE_SLOT(44)
    KP_FAKE_SLOT(45) KP_FAKE_SLOT(46) KP_FAKE_SLOT(47) KP_FAKE_SLOT(48) KP_FAKE_SLOT(49)
    const STHostElementRecord *FindElement(const WCHAR *) override { return nullptr; }
    int CheckClassMember(const WCHAR *, const void *, const WORD *) override { return 0; }
    const STHostEntry *LookupName(const WCHAR *, INT_PTR, INT_PTR) override { return nullptr; }
    /* Both outputs are zeroed even though nothing is found, so the caller never reads unset
       values. */
    const STHostEntry *LookupKey(const WCHAR *, DWORD adwOut[2]) override
    {
        if (adwOut)
            adwOut[0] = adwOut[1] = 0;
        return nullptr;
    }
    void *GetSubInterface(int n) override
    {
        /* The question is logged before the refusal, so a withheld interface still appears as the
           last one asked for. */
        asked.push_back(n);
        /* The default of 0 matches none of the ids handed out below, so nothing is withheld until
           a test sets it. */
        if (withheld == n)
            return nullptr;
        switch (n) {
        case HOST_SUB_VALUES:
            /* The address of a plain int serves as a non-null answer; there is no object behind it
               to call. */
            return &values;
        case HOST_SUB_MESSAGE_FACTORY:
            /* This is null until a test sets pFactory, and then looks the same as a withheld
               factory. */
            return pFactory;
        case HOST_SUB_COMPILE_TARGET:
            /* The pointer loses its type here, so the caller's cast back to the interface relies
               on the interface being the fake's first and only base. The same goes for the table. */
            return &target;
        case HOST_SUB_FUNCTION_TABLE:
            return &table;
        default:
            return nullptr;
        }
    }
    DWORD GetHostValue() override { return 0x77; }
    DWORD GetExtendedLevel() override { return dwLevel; }

    std::vector<int> asked;
    int withheld = 0;
    int values = 0;
    IXMessageFactory *pFactory = nullptr;
    /* Target and table are held by value, so a service bound to this host must let go of them
       before the host leaves its scope. */
    FakeCompileTarget target;
    FakeFunctionTable table;
    DWORD dwLevel = 5;
};

#undef KP_FAKE_SLOT

#endif /* KP_COMPILER_TESTS_COMPILERFAKES_H */
