/*
 * The component protocol as every library of the system speaks it to the virtual machine:
 * the Execution command channel (start, stop, text services, command, ask, call), the binding
 * of the machine's services at the first start, and the per-library component object whose six
 * operations a component overrides.
 *
 * A library answers the machine through its own exported `Execution`, a one-line function that
 * hands the call to `nExecutionComponent`; it names its component object's class by defining
 * `NewComponentObject`.  The launcher and the synchronisation provider load the machine
 * themselves and attach without a start record (`CreateComponentObject`), so they query no
 * services and never send the unload notice.
 *
 * The machine calls on its own thread: the glue takes no lock and the start count is a plain
 * integer.
 */
#ifndef KP_COMPONENTGLUE_H
#define KP_COMPONENTGLUE_H

#include "vmapi.h"

class CXComponentObject {
public:
    CXComponentObject() = default;
    virtual ~CXComponentObject() = default;

    /* The six operations, in their slot order; the defaults are those of a component that
     * needs nothing at start or release. */
    virtual int OnInit();                                /* 0 refuses the start */
    virtual void OnStart(DWORD dwStart1, DWORD dwStart2);
    virtual void OnRelease(DWORD dwOne);
    virtual void OnCommand(INT_PTR p, INT_PTR q);
    virtual int CanContinue(INT_PTR p);                  /* 0 = no */
    virtual int OnCall(INT_PTR p, INT_PTR q);            /* 0 = failure */

    int Bind(HMODULE hVM, IXLibShop *pFactory);
    int BindNoServices(HMODULE hVM);
    void Stop();
    static void Delete(CXComponentObject *pObject);

    HMODULE m_hVM = nullptr;
    PFN_EXECUTION m_pfnVmExecution = nullptr;
    DWORD m_dwReleased = 0;

    CXComponentObject(const CXComponentObject &) = delete;
    CXComponentObject &operator=(const CXComponentObject &) = delete;
};

/* Defined by each library that links the glue: a new object of its component class (the base
 * class when it overrides nothing), or null when the heap refuses. */
CXComponentObject *NewComponentObject();

/* The protocol side of the library's exported Execution. */
INT_PTR nExecutionComponent(int nCode, INT_PTR p, INT_PTR q);

/* The machine's Execution entry in a module, or null when the module exports none. */
PFN_EXECUTION BindVmExecution(HMODULE hVM);

/* Host-side attach, for libraries that load the machine themselves. */
BOOL CreateComponentObject(HMODULE hVM);

/* Which services Bind asks.  The usual build asks 9, 10, 12, 13 and 15 first; a library whose
 * build asks only 7 (without a factory), 1, 5, 2, 3, 4, 8 and 14 selects that once at its start
 * (bFirstServices false) and takes the others its own way. */
void SelectComponentBindBuild(bool bFirstServices);

/* The library's component object (null when none) and its start count, for the library's own
 * code and its tests. */
CXComponentObject *GetComponentObject();
int GetComponentStartCount();

/* Blocks queued on the component object, freed when it is deleted.  Each list: reserved word,
 * number of queued blocks, first block, next list; a queued block's first word links the next. */
struct STComponentBlockList {
    DWORD dwReserved;
    LONG nCount;
    void *pFirst;
    STComponentBlockList *pNext;
};
extern STComponentBlockList *gpComponentBlockLists;
void FreeComponentBlockLists();

/* Library start and end, common to every library: the module handle (kept for resources and
 * messages, and for the protocol) and the initialised flag; at the end, the unload notice for
 * an object that is still bound and unreleased, Execution(3052, 0, nNoticeWord): a library
 * whose notice carries a word of its own passes it (the bar-code library's is 2816). */
BOOL bInitLibraryCommon(HMODULE hModule);
void TermLibraryCommon(INT_PTR nNoticeWord = 0);
HMODULE GetLibraryModule();
HMODULE GetProtocolModule();

/* The library's DLL entry: process attach runs the library's bInitLibrary, process detach its
 * TermLibrary.  Each library defines those two (exported or not). */
BOOL DllMainLibrary(HINSTANCE hModule, DWORD dwReason, LPVOID pvReserved);
extern "C" BOOL bInitLibrary(HMODULE hModule);
extern "C" void TermLibrary();

/* Services the glue asks of the machine on demand, beyond those bound at the first start, and
 * the calls that start or stop another component module.  Libraries that need the machine's
 * help after start (the setup library, the messaging component) share them. */
enum : int { EXECUTION_RECORD_CALL = 3184 };

/* Execution(3053, n) through the machine's bound entry; 0 before binding. */
INT_PTR nGlueVmService(int nService);
INT_PTR nGlueVmService6();
INT_PTR nGlueVmService11();
/* The machine's module handle; null before binding. */
HMODULE GetGlueVmModule();
/* The factory: the one bound at start, else service 7 asked once and kept; null unbound. */
IXLibShop *GetGlueObjectFactory();
/* Starts another component module with a 20-byte start record {20, 0, 4, 0, 0}: its answer,
 * or 1 when it has no Execution. */
INT_PTR nGlueAttachModule(HMODULE hModule);
/* Stops it: its answer to 4875 with a null record, or 0 when it has no Execution. */
INT_PTR nGlueDetachModule(HMODULE hModule);
/* Execution(3184, record) of four caller words through the machine's entry; 0 unbound. */
INT_PTR nGlueRecordCall(DWORD dw1, DWORD dw2, DWORD dw3, DWORD dw4);

#endif /* KP_COMPONENTGLUE_H */
