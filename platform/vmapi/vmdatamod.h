/*
 * The data-modification object: what the framework's data-modification library (kpmod180.dll)
 * hands out through its "pQueryProxy" (PFN_QUERYPROXY, id 0), and what the setup library calls
 * on it when an application package brings new versions of its data files' structure.  The
 * library itself is not ours; the stand-in in vm/kpmod180/ records every call.
 *
 * As in vmapi.h, operations stand in their slot order (slot 0 first), every one takes the
 * object first, and texts are NUL-terminated UTF-16.  Only the slots the setup library calls
 * are named; the others keep neutral names so that later slots stay put.  Of the results, the
 * setup library relies only on those documented below; the others are ignored.
 */
#ifndef KP_VMDATAMOD_H
#define KP_VMDATAMOD_H

#include "windows.h"

/* The id "pQueryProxy" answers the object for. */
enum : int { DATAMOD_PROXY_ID = 0 };

/* The data-modification library's file name, beside the application it modifies. */
#define DATAMOD_LIBRARY_NAME u"kpmod180.dll"

enum : int { DATAMOD_SLOT_COUNT = 77 };

class IXDataModifier {
public:
    virtual void Release() = 0;                                             /* slot 0 */
    virtual INT_PTR SetAnalysis(const WCHAR *pszAnalysisPath) = 0;          /* slot 1 */
    virtual INT_PTR Slot2() = 0;
    virtual INT_PTR Slot3() = 0;
    virtual INT_PTR Slot4() = 0;
    virtual INT_PTR Slot5() = 0;
    virtual INT_PTR Slot6() = 0;
    virtual INT_PTR SetRunLabel(const WCHAR *pszLabel) = 0;                 /* slot 7 */
    virtual INT_PTR SetRunMode(int nMode) = 0;                              /* slot 8: 1 */
    /* slot 9: after a failed run, with (1, 0). */
    virtual int EndFailedRun(int nFirst, int nSecond) = 0;
    /* slot 10: the object's error text (owned by the object; may be null). */
    virtual const WCHAR *GetErrorText() = 0;
    virtual INT_PTR Slot11() = 0;
    virtual INT_PTR Slot12() = 0;
    virtual INT_PTR Slot13() = 0;
    virtual INT_PTR Slot14() = 0;
    virtual INT_PTR SetAnalysisOption(const WCHAR *pszOption) = 0;          /* slot 15 */
    virtual INT_PTR Slot16() = 0;
    virtual INT_PTR Slot17() = 0;
    virtual INT_PTR Slot18() = 0;
    virtual INT_PTR Slot19() = 0;
    /* slots 20 and 21: a data file with the first, then the second, converted access part. */
    virtual INT_PTR SetFirstAccess(const WCHAR *pszDataFile, const WCHAR *pszAccess) = 0;
    virtual INT_PTR SetSecondAccess(const WCHAR *pszDataFile, const WCHAR *pszAccess) = 0;
    virtual INT_PTR Slot22() = 0;
    virtual INT_PTR Slot23() = 0;
    virtual INT_PTR Slot24() = 0;
    virtual INT_PTR Slot25() = 0;
    virtual INT_PTR Slot26() = 0;
    virtual INT_PTR Slot27() = 0;
    virtual INT_PTR Slot28() = 0;
    virtual INT_PTR Slot29() = 0;
    virtual INT_PTR Slot30() = 0;
    virtual INT_PTR Slot31() = 0;
    virtual INT_PTR Slot32() = 0;
    virtual INT_PTR Slot33() = 0;
    virtual INT_PTR Slot34() = 0;
    virtual INT_PTR Slot35() = 0;
    virtual INT_PTR Slot36() = 0;
    virtual INT_PTR Slot37() = 0;
    virtual INT_PTR BeginEntry(int nKind) = 0;                              /* slot 38: 6 */
    virtual INT_PTR SetApplication(const WCHAR *pszName) = 0;               /* slot 39 */
    /* slot 40, with 0: non-zero when the data files are to be handed over (slots 20 and 21). */
    virtual int WantsDataFiles(int nZero) = 0;
    virtual INT_PTR Slot41() = 0;
    virtual INT_PTR Slot42() = 0;
    virtual INT_PTR SetFrameworkDirectory(const WCHAR *pszDirectory) = 0;   /* slot 43 */
    virtual INT_PTR Slot44() = 0;
    virtual INT_PTR Slot45() = 0;
    virtual INT_PTR Slot46() = 0;
    virtual INT_PTR Slot47() = 0;
    virtual INT_PTR Slot48() = 0;
    virtual INT_PTR Slot49() = 0;
    virtual INT_PTR Slot50() = 0;
    virtual INT_PTR Slot51() = 0;
    virtual INT_PTR Slot52() = 0;
    virtual INT_PTR Slot53() = 0;
    virtual INT_PTR Slot54() = 0;
    virtual int Run() = 0;                                                  /* slot 55: 0 = success */
    virtual INT_PTR PrepareRun() = 0;                                       /* slot 56 */
    virtual INT_PTR Slot57() = 0;
    virtual INT_PTR Slot58() = 0;
    virtual INT_PTR Slot59() = 0;
    virtual INT_PTR Slot60() = 0;
    virtual INT_PTR Slot61() = 0;
    virtual INT_PTR Slot62() = 0;
    virtual INT_PTR Slot63() = 0;
    virtual INT_PTR Slot64() = 0;
    virtual INT_PTR Slot65() = 0;
    virtual INT_PTR Slot66() = 0;
    virtual INT_PTR Slot67() = 0;
    virtual INT_PTR Slot68() = 0;
    virtual INT_PTR Slot69() = 0;
    virtual INT_PTR Slot70() = 0;
    virtual INT_PTR Slot71() = 0;
    virtual INT_PTR Slot72() = 0;
    virtual int IsReady() = 0;                                              /* slot 73: non-zero = ready */
    virtual INT_PTR Slot74() = 0;
    /* slot 75: converts an access part.  With a null buffer it stores the converted size in
     * characters; with a buffer (four bytes per character of that size) it fills it. */
    virtual INT_PTR ConvertAccess(const WCHAR *pszText, WCHAR *pBuffer, DWORD *pdwSize) = 0;
    virtual INT_PTR FinishRun() = 0;                                        /* slot 76 */
protected:
    ~IXDataModifier() = default;
};

#endif /* KP_VMDATAMOD_H */
