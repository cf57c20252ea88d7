/*
 * CXError: the support library's error object.
 *
 * Every operation that can fail, and every component of the system, reports a failure by
 * filling one: the component's error id and the state it puts the error in, the formatted
 * messages of one or more message ids (looked up through the component's descriptor, the
 * virtual machine's message callback first), diagnostic detail lines of the form
 * "##(Class)-Name=<value>##", the operating-system error code with its system text, typed
 * information fields (EIT_...), and copies of other errors attached as sub-errors.  It carries
 * the module name, version and component number of whoever raised it.
 *
 * State 1 is clear; setting state 1 resets the whole object.  Texts are malloc'd UTF-16 blocks
 * owned by the error and touched only through the five virtual text operations, so that a
 * derived error may keep its texts elsewhere.  Memory failures while building texts are silent:
 * the text in question stays as it was.
 */
#ifndef KP_ERROR_H
#define KP_ERROR_H

#include "ComponentDesc.h"
#include "ItemArray.h"
#include "RefCounted.h"

#include <cstdarg>

class CXWideBuffer;

/* Ids of the information fields. */
enum : DWORD {
    EIT_SRCFILE = 1,
    EIT_DSTFILE = 2,
    EIT_USERNAME = 3,
    EIT_HELPFILE = 4,
    EIT_PATHKVD = 5,
    EIT_LOGICALTABLENAME = 6,
    EIT_ITEMNAME = 7,
    EIT_PATHFIC = 8,
    EIT_PATHNDX = 9,
    EIT_PATHMMO = 10,
    EIT_LINKNAME = 11,
    EIT_RECNUM = 12,
    EIT_ODBCCODE = 13,
    EIT_ODBCDESCRIPTION = 14,
    EIT_BASECODE = 15,
    EIT_NATIVECODE = 16,
    EIT_ADOCODE = 17,
    EIT_BASEMESSAGE = 18,
    EIT_NATIVEMESSAGE = 19,
    EIT_ADOMESSAGE = 20,
    EIT_DATAACCESS = 21,
    EIT_INFOCLIENT = 22,
    EIT_INFOSERVEUR = 23,
    EIT_PILEVR = 24,
    EIT_DATEHEURE = 25,
    EIT_LOCKINFO = 26,
    EIT_CORRIGE_ETAT = 27,
    EIT_INFOCS = 28,
    EIT_POINTER = 29, /* a pointer kept unchanged, never freed */
    EIT_XINFO = 30,
    EIT_COMPOSANT = 31,
    EIT_SERVEURCS = 32,
    EIT_PILEC = 33,
    EIT_HLOCKTIME = 36,
    EIT_HCNXID = 37,
    EIT_EXCEPTIONDOTNET = 38,
};

/* How an information field holds its value. */
enum EErrorInfoKind {
    EIK_NONE,    /* never stored */
    EIK_TEXT,    /* a heap copy of a wide text */
    EIK_INT32,
    EIK_INT64,   /* low word in the value, high word in the second word */
    EIK_REFCOUNTED, /* a CXRefCounted object holding one reference */
    EIK_POINTER,
    EIK_COM,     /* an IXComObject holding one reference */
};
EErrorInfoKind ErrorInfoKind(DWORD dwId);
/* The setup library's build knows the information ids 1-33 only: selected, ids 34-38 are
 * stored by no one (SetInfo ignores them, GetInfoAt answers id 0, they format to nothing).  The
 * setup library selects it once, at process attach. */
void SelectErrorInfoBuild(bool bSetupBuild);

/* One information entry. */
struct STErrorInfo {
    DWORD dwId;
    UINT_PTR value;
    DWORD dwHigh;
};

/* The state values the library uses. */
enum : DWORD {
    ERROR_STATE_CLEAR = 1,
    ERROR_STATE_ERROR = 2,
    ERROR_STATE_SYSTEM = 3,
};

/* The message id every component uses for "not enough memory". */
enum : DWORD { MESSAGE_NOT_ENOUGH_MEMORY = 25193 };

class CXError : public CXRefCounted {
public:
    explicit CXError(const STComponentDesc *pDesc = nullptr);
    CXError(DWORD dwComponentNumber, CXError &other, BOOL bTakeOver);
    CXError(const STComponentDesc *pDesc, CXError &other, BOOL bTakeOver);
    CXError(const STComponentDesc *pDesc, const CXError &other);
    explicit CXError(const CXError &other);
    /* Raises at once: Reset, then SetErrorV. */
    CXError(const STComponentDesc *pDesc, DWORD dwErrorId, ...);
    static CXError *CXErrorFrom(DWORD dwComponentNumber, CXError &other, BOOL bTakeOver);
    ~CXError() override;

    /* ---- Text operations (virtual, in their slot order after Release) ------------------ */
    virtual void DupText(WCHAR **ppField, const WCHAR *pszText);
    virtual int ResizeText(WCHAR **ppField, size_t n);
    virtual void AssignText(WCHAR **ppField, const WCHAR *pszText);
    virtual int AppendText(WCHAR **ppField, const WCHAR *pszText);
    virtual void FreeText(WCHAR **ppField);
    virtual void AttachSubError(CXError &other, BOOL bTakeOver, BOOL bNoMessage);
    virtual void ClearSubErrors();

    /* ---- Clearing and origin ------------------------------------------------------------ */
    void Reset();
    void SetOrigin(const STComponentDesc *pDesc, BOOL bForce);
    void Init(DWORD dwComponentNumber);
    void ClearFields();
    void Clear();
    void Assign(const CXError &other);

    /* ---- Messages ----------------------------------------------------------------------- */
    void SetMessageByIdV(const STComponentDesc *pDesc, DWORD dwMessageId, va_list args);
    void SetMessageById(const STComponentDesc *pDesc, DWORD dwMessageId, ...);
    void PushMessageByIdV(const STComponentDesc *pDesc, DWORD dwMessageId, va_list args);
    void PushMessageById(const STComponentDesc *pDesc, DWORD dwMessageId, ...);
    void PrependLine(WCHAR **ppField, const WCHAR *pszText);
    void AppendMessage(const WCHAR *pszText);
    void AppendMessageIfAny(const WCHAR *pszText);
    void PrependMessage(const WCHAR *pszText);
    void ClearMessage() { FreeText(&m_pszMessage); }

    /* ---- Raising ------------------------------------------------------------------------ */
    void SetErrorV(const STComponentDesc *pDesc, DWORD dwErrorId, va_list args);
    void SetError(const STComponentDesc *pDesc, DWORD dwErrorId, ...);
    void SetErrorNoReset(const STComponentDesc *pDesc, DWORD dwErrorId, ...);
    void ResetAndSetErrorV(const STComponentDesc *pDesc, DWORD dwErrorId, va_list args);
    void SetErrorText(const STComponentDesc *pDesc, DWORD dwErrorId, const WCHAR *pszText);
    void ResetAndSetErrorText(const STComponentDesc *pDesc, DWORD dwErrorId, const WCHAR *pszText);

    /* ---- Details ------------------------------------------------------------------------ */
    void AppendDetail(const WCHAR *pszText);
    void AppendDetailF(const WCHAR *pszFormat, ...);
    void AppendDetailV(const WCHAR *pszFormat, va_list args);
    void AppendDetailMessageV(const WCHAR *pszMessage, va_list args);
    void AppendDetailMessage(const WCHAR *pszMessage, ...);
    void PrependDetail(const WCHAR *pszText);
    void AppendDetailById(const STComponentDesc *pDesc, DWORD dwMessageId, ...);
    void AppendDetailByIdV(const STComponentDesc *pDesc, DWORD dwMessageId, va_list args);
    void AppendDetailByIdOpt(const STComponentDesc *pDesc, DWORD dwMessageId, ...);

    /* ---- Information fields ------------------------------------------------------------- */
    /* pValue: a wide text, or a pointer to a 32-bit or 64-bit integer, or an object. */
    void SetInfo(DWORD dwId, const void *pValue);
    void ClearInfo(STErrorInfo *pEntry);
    void ClearAllInfo();
    int FindInfo(DWORD dwId, int *pnIndex) const;
    /* Out value: 32-bit entries write a UINT_PTR; 64-bit ones two words (low, high) as an
     * INT64. */
    void GetInfoAt(int nIndex, DWORD *pdwId, void *pValue) const;
    int GetInfo(DWORD dwId, void *pValue) const;
    void RemoveInfo(DWORD dwId);
    void SetXInfoFlags(DWORD dwMask, BOOL bOn);
    int TestXInfoFlags(DWORD dwMask) const;
    int GetInfoCount() const { return m_aInfo.GetCount(); }

    /* ---- System error ------------------------------------------------------------------- */
    void LoadSystemText();
    /* pArgs: the inserts, or null for none. */
    void SetSystemErrorV(DWORD dwCode, va_list *pArgs);
    void SetSystemError(DWORD dwCode, ...);
    void SetSystemErrorNoArgs(DWORD dwCode) { SetSystemErrorV(dwCode, nullptr); }
    void SetSystemCodeText(DWORD dwCode, const WCHAR *pszText);
    void SetSystemText(const WCHAR *pszText) { SetSystemCodeText(0, pszText); }
    void SetSystemTextUtf8(const char *pszText);
    void SetSystemTextFromMessageV(const WCHAR *pszMessage, va_list args);
    void SetSystemTextFromFormatV(const WCHAR *pszFormat, va_list args);
    void SetSystemErrorMessageV(DWORD dwCode, const WCHAR *pszMessage, va_list args);
    void SetSystemErrorFormatV(DWORD dwCode, const WCHAR *pszFormat, va_list args);
    void SetSystemTextById(const STComponentDesc *pDesc, DWORD dwMessageId, ...);
    void SetNotEnoughMemory(const STComponentDesc *pDesc);

    /* ---- Sub-errors --------------------------------------------------------------------- */
    void AddErrorLine(CXError &other) { AttachSubError(other, FALSE, FALSE); }
    void AddErrorLineTaken(CXError &other) { AttachSubError(other, TRUE, FALSE); }
    void AddErrorLineQuiet(CXError &other) { AttachSubError(other, TRUE, TRUE); }
    void ClearErrorLines() { ClearSubErrors(); }
    int GetMessageLineCount() const { return m_pSubErrors ? m_pSubErrors->GetCount() : 0; }
    CXError *GetMessageLine(int i) const;

    /* ---- Copying ------------------------------------------------------------------------ */
    void CopyFrom(const CXError &other);
    void MoveFrom(CXError &other);

    /* ---- Accessors ---------------------------------------------------------------------- */
    DWORD GetState() const { return m_dwState; }
    void SetState(DWORD dwState);
    DWORD GetErrorId() const { return m_dwErrorId; }
    void SetErrorId(DWORD dw) { m_dwErrorId = dw; }
    DWORD GetUserWord() const { return m_dwUserWord; }
    void SetUserWord(DWORD dw) { m_dwUserWord = dw; }
    DWORD GetDefinitionWord() const { return m_dwDefinitionWord; }
    void SetDefinitionWord(DWORD dw) { m_dwDefinitionWord = dw; }
    DWORD GetComponentNumber() const { return m_dwComponentNumber; }
    void SetComponentNumber(DWORD dw) { m_dwComponentNumber = dw; }
    void SetModuleName(const WCHAR *pszText);
    void SetModuleVersion(const WCHAR *pszText);
    const WCHAR *GetModuleName() const { return Text(m_pszModuleName); }
    const WCHAR *GetModuleVersion() const { return Text(m_pszModuleVersion); }
    const WCHAR *GetMessageText() const { return Text(m_pszMessage); }
    const WCHAR *GetDetailsText() const { return Text(m_pszDetails); }
    bool bHasMessage() const { return m_pszMessage != nullptr; }
    bool bHasDetails() const { return m_pszDetails != nullptr; }
    void SetAnnotation(const WCHAR *pszText, BYTE bFlag);
    const WCHAR *GetAnnotationText() const { return Text(m_pszAnnotation); }
    BYTE GetAnnotationFlag() const { return m_bAnnotationFlag; }
    void SetLocation(const WCHAR *pszText, const WCHAR *pszDetail, WORD w1, WORD w2);
    void SetLocationShort(const WCHAR *pszText, WORD w1, WORD w2);
    void SetLocationDetail(const WCHAR *pszDetail);
    const WCHAR *GetLocationText() const { return Text(m_pszLocation); }
    const WCHAR *GetLocationDetail() const { return Text(m_pszLocationDetail); }
    WORD GetLocationNumber1() const { return m_wLocation1; }
    WORD GetLocationNumber2() const { return m_wLocation2; }
    DWORD GetSystemCode() const { return m_dwSystemCode; }
    const WCHAR *GetSystemText() const { return Text(m_pszSystemText); }
    int GetMessageIdCount() const { return m_aMessageIds.GetCount(); }
    DWORD GetMessageId(int i) const { return *static_cast<const DWORD *>(m_aMessageIds.PtrAt(i)); }

    /* ---- Composition (the bar-code library's own build: barcode/ErrorCompose.cpp) -------- */
    /* Appends the sections that the mask selects, in their fixed order, to the text. */
    void ComposeMessage(CXWideBuffer *pText, DWORD dwMask) const;

    CXError &operator=(const CXError &) = delete;

private:
    static const WCHAR *Text(const WCHAR *psz) { return psz ? psz : u""; }
    void InitFields();
    void AppendLine(WCHAR **ppField, const WCHAR *pszText);
    void AddMessageText(const STComponentDesc *pDesc, DWORD dwMessageId, va_list args, bool bPush);
    void ApplyDefinition(const STComponentDesc *pDesc, DWORD dwErrorId, const WCHAR *pszText, va_list *pArgs);
    void AppendMissingMessageDetail(DWORD dwMessageId, int nWhy, DWORD dwLastError);
    STErrorInfo *InfoAt(int i) const { return static_cast<STErrorInfo *>(m_aInfo.PtrAt(i)); }
    void MoveText(WCHAR **ppMine, WCHAR **ppTheirs);

    DWORD m_dwState;
    DWORD m_dwErrorId;
    WCHAR *m_pszMessage;
    WCHAR *m_pszDetails;
    WCHAR *m_pszAnnotation;
    WCHAR *m_pszModuleName;
    WCHAR *m_pszModuleVersion;
    BYTE m_bAnnotationFlag;
    DWORD m_dwDefinitionWord;
    CXItemArray m_aMessageIds;
    CXItemArray m_aInfo;
    DWORD m_dwSystemCode;
    WCHAR *m_pszSystemText;
    WCHAR *m_pszLocation;
    WORD m_wLocation1;
    WORD m_wLocation2;
    CXItemArray *m_pSubErrors;
    WCHAR *m_pszLocationDetail;
    DWORD m_dwComponentNumber;
    DWORD m_dwUserWord;
};

/* The text form of an information field ("EIT_SRCFILE : <...>") into a malloc'd text (null
 * when the field has none).  The value as GetInfoAt gives it: a text pointer, an integer or an
 * object address; for the 64-bit ids the address of the number. */
void FormatErrorInfo(DWORD dwId, UINT_PTR value, WCHAR **ppszText, BOOL bShowEmpty);
void AppendErrorInfoText(DWORD dwId, UINT_PTR value, WCHAR **ppszText);

/* A malloc'd text formatted with the device's printf rules (%s wide), or null. */
WCHAR *pszFormatWV(const WCHAR *pszFormat, va_list args);
WCHAR *pszFormatW(const WCHAR *pszFormat, ...);

/* The message id of the first definition row of an error id, 0 when none. */
DWORD nGetDefinitionMessageId(const STComponentDesc *pDesc, DWORD dwErrorId);

#endif /* KP_ERROR_H */
