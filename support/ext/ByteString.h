/*
 * Byte strings, code pages and text values: CXSharedString content used as bytes.
 *
 * The operations work on a shared string's content as raw bytes (binary data, 8-bit text in a
 * code page, UTF-8) or convert between those forms and UTF-16.  A content whose flag bit 0 is
 * set ends with a trailing marker (0xFF in byte content, U+FFFF in UTF-16): the code-page
 * conversions treat that marker as not being text, convert the rest and put the other form's
 * marker back behind the result (UTF-8, code page 65001, has no marker in this sense).
 *
 * A text value is a handle followed by its type code (16 UTF-16 text, 19 8-bit text in the
 * current code page, 28 binary bytes); before an operation combines texts, the values are
 * unified to one common type.
 *
 * The operations are the static members of CXByteString and take the handles they work on as
 * arguments, so that the shared-string class itself stays the core library's.  Each answers 0
 * or an error code (108 too long, 105 nothing converted, 104 no conversion between the types)
 * unless it says otherwise.
 *
 * The Init forms are constructors: they take their target as raw storage (a record slot that
 * may hold anything), so they never release what it held.  The Assign forms release first and
 * leave the target null when they fail.
 */
#ifndef KP_BYTESTRING_H
#define KP_BYTESTRING_H

#include "SharedString.h"
#include "vmvalue.h"

/* Flag bit 0 of the content header: the content ends with its marker. */
constexpr DWORD SHARED_STRING_FLAG_MARKER = 1;

/* A code page of -1 or -2 means the virtual machine's current one. */
constexpr int CODEPAGE_VM_CURRENT = -1;
constexpr int CODEPAGE_VM_CURRENT2 = -2;

class CXByteString {
public:
    /* ---- reference counts and access ---- */
    static void AddRef(void *pContent);
    static int ReleaseText(void *pContent);
    static void Adopt(CXSharedString &target, void *pSource);
    static const BYTE *GetBytesOrEmpty(const CXSharedString &s);
    static const WCHAR *GetTextOrEmpty(const CXSharedString &s);
    static int SetByteLength(CXSharedString &s, int n);

    /* ---- raw bytes ---- */
    static int CreateRaw(CXSharedString &s, const void *pBytes, int n);
    static int InitRaw(CXSharedString &s, const void *pBytes, int n);
    static int CopyRawAt(CXSharedString &s, const void *pBytes, int n, int nOffset);
    /* Exactly n bytes of unique content, the bytes beyond the old length zeroed.  A null handle
     * with n = 0 stays null. */
    static int ResizeRaw(CXSharedString &s, int n);
    /* Room for n bytes; the length stays (a null handle gets empty content). */
    static int ReserveRawCapacity(CXSharedString &s, int n);
    static int TruncateRaw(CXSharedString &s, int n);
    static int AppendRaw(CXSharedString &s, const void *pBytes, int n);
    static int AssignRepeatedRaw(CXSharedString &s, const CXSharedString &other, int k);
    static int InitLeftRaw(CXSharedString &s, const CXSharedString &other, int n);
    static int AssignLeftRaw(CXSharedString &s, const CXSharedString &other, int n);
    static int InitShared(CXSharedString &s, const CXSharedString &other);
    /* n bytes from the offset (-1: to the end) as a new handle; MidRawInto releases its target. */
    static int MidRaw(CXSharedString &out, const CXSharedString &s, int nOffset, int n);
    static int MidRawInto(CXSharedString &target, const CXSharedString &s, int nOffset, int n);
    static int ConcatRaw(CXSharedString &target, CXSharedString &a, const CXSharedString &b, BOOL bTake);
    static int AppendWithSeparatorRaw(CXSharedString &target, const CXSharedString &separator,
                                      const CXSharedString *pPart, BOOL bNoneWhenEmpty);

    /* ---- comparison and search ---- */
    static int CompareRaw(const CXSharedString &a, const CXSharedString &b);
    static int CompareRawN(const CXSharedString &a, const CXSharedString &b, int n);
    static BOOL StartsWithRaw(const CXSharedString &a, const CXSharedString &b);
    static int FindRaw(const CXSharedString &s, const void *pBytes, int n, int nStart);
    /* 8-bit texts without their leading and trailing blanks, character by character through
     * the virtual machine's comparison ignoring case and accents; bPrefix cuts a to b's
     * length.  -1, 0 or 1 (or the service's answer for the first differing character). */
    static int CompareAnsiTrimmed(const CXSharedString &a, const CXSharedString &b, BOOL bPrefix);
    /* UTF-16 texts folded by the text service (upper case, no marks, no ignorable characters),
     * then compared unit by unit; bPrefix compares over the folded length of b.  -1, 0 or 1.
     * Without a text service the platform compares, ignoring case, marks and symbols. */
    static int CompareMapped(const CXSharedString &a, const CXSharedString &b, BOOL bPrefix);

    /* ---- code pages ---- */
    static int AssignToCodePage(CXSharedString &s, const WCHAR *pszText, int n, int nExtra, int nCodePage,
                                DWORD dwFlags, const char *pszDefault);
    static int AssignFromCodePage(CXSharedString &s, const char *pBytes, int n, int nExtra, int nCodePage,
                                  DWORD dwFlags);
    static int AssignRawFromWide(CXSharedString &s, const WCHAR *pszText, int n, int nCodePage, DWORD dwFlags,
                                 const char *pszDefault, BOOL *pbUsedDefault, int nExtra);
    static int AssignRawWideFromCodePage(CXSharedString &s, const char *pBytes, int n, int nCodePage,
                                         DWORD dwFlags);
    /* AssignToCodePage taking n as it is: n < 1 (-1 included) gives the null handle. */
    static int AssignToCodePageN(CXSharedString &s, const WCHAR *pszText, int n, int nCodePage, DWORD dwFlags,
                                 const char *pszDefault);
    static int AssignWideN(CXSharedString &s, const WCHAR *pszText, int n);
    /* From 32-bit units (n = -1: up to the 0), each kept to its low 16 bits. */
    static int AssignUcs4(CXSharedString &s, const DWORD *pText, int n);
    static int AssignUcs4ToCodePage(CXSharedString &s, const DWORD *pText, int n, int nCodePage, DWORD dwFlags,
                                    const char *pszDefault);
    static int AssignToUtf8(CXSharedString &s, const WCHAR *pszText, int n);
    static int AssignFromUtf8(CXSharedString &s, const char *pBytes, int n);
    static int AssignCodePageToUtf8(CXSharedString &s, const char *pBytes, int n, int nCodePage);
    static int AssignUtf8ToCodePage(CXSharedString &s, const char *pBytes, int n, int nCodePage);
    /* Constructors (n = -1: the whole NUL-terminated text). */
    static int InitUtf8FromWide(CXSharedString &s, const WCHAR *pszText);
    static int InitUtf8FromWideN(CXSharedString &s, const WCHAR *pszText, int n);
    static int InitWideFromUtf8Text(CXSharedString &s, const char *pszText);
    static int InitWideFromUtf8TextN(CXSharedString &s, const char *pText, int n);
    static int InitCodePageFromWide(CXSharedString &s, const WCHAR *pszText, int nCodePage, int n);
    static int InitWideFromCodePage(CXSharedString &s, const char *pBytes, int nCodePage, int n);
    /* The UTF-8 form of 8-bit text: through UTF-16, or a plain copy (a share for a handle) when
     * the code page is 65001. */
    static int InitUtf8FromCodePageText(CXSharedString &s, const char *pszText, int nCodePage);
    static int InitUtf8FromCodePageTextN(CXSharedString &s, const char *pText, int nCodePage, int n);
    static int InitUtf8FromCodePageHandle(CXSharedString &s, const CXSharedString &source, int nCodePage);
    static int InitUtf8FromWideHandle(CXSharedString &s, const CXSharedString &source);
    /* A code page's form of UTF-8 text, through UTF-16. */
    static int InitCodePageFromUtf8Text(CXSharedString &s, const char *pszText, int nCodePage);
    static int InitCodePageFromUtf8TextN(CXSharedString &s, const char *pText, int nCodePage, int n);
    /* Whole handles, with the marker rule. */
    static int AssignHandleToCodePage(CXSharedString &target, const CXSharedString &wide, int nCodePage,
                                      DWORD dwFlags, const char *pszDefault);
    /* The same, also telling whether the default character was used (the marker never is). */
    static int AssignHandleToCodePageEx(CXSharedString &target, const CXSharedString &wide, int nCodePage,
                                        DWORD dwFlags, const char *pszDefault, BOOL *pbUsedDefault);
    static int AssignHandleFromCodePage(CXSharedString &target, const CXSharedString &bytes, int nCodePage,
                                        DWORD dwFlags);
    /* Heap copies (free()) of the other form, terminated, with the marker rule: 1, with a null
     * copy for empty content, or 0 with a null copy when the conversion fails. */
    static BOOL AnsiToWideAlloc(const CXSharedString &bytes, WCHAR **ppszOut, int nCodePage);
    static BOOL WideToAnsiAlloc(const CXSharedString &wide, char **ppszOut, int nCodePage);

    /* ---- markers ---- */
    static int AppendRawMarker(CXSharedString &s);
    static int AppendAnsiMarker(CXSharedString &s);
    static int AppendWideMarker(CXSharedString &s);
};

int nAnsiLength(const char *psz);
int nWideLength(const WCHAR *psz);

/* ---- text values ---- */

/* A handle followed by its 16-bit type code, as records hold them (any alignment). */
struct STTextValue {
    CXSharedString hText;
    BYTE abType[2];
    WORD wType() const { return static_cast<WORD>(abType[0] | abType[1] << 8); }
    void SetType(WORD w)
    {
        abType[0] = static_cast<BYTE>(w);
        abType[1] = static_cast<BYTE>(w >> 8);
    }
};

/* The data (with the terminator for texts) and the content (without it); empty for other types. */
const BYTE *pTextValueData(const STTextValue &value, int *pcb);
const BYTE *pTextValueContent(const STTextValue &value, int *pcb);
int nTextValueCharCount(const STTextValue &value);
int nTextValueByteLength(const STTextValue &value);
/* Folds one value's type into the common type; answers 1 when a conversion is needed. */
int nCommonTextType(int &nCommon, int nType);
/* Converts a value to a type into the target slot (or in place when null). */
int nConvertTextValue(CXSharedString *pTarget, STTextValue &value, int nType, int nCodePage, DWORD dwFlags);

/* The result of a unification: up to three result handles and the handles made by conversions. */
struct STUnifiedValues {
    CXSharedString ahResult[3];
    CXSharedString ahMade[3];
    int nMade = 0;
};

/* Unification: answers the common type (16, 19; 0 when no value holds text), or an error code
 * (104 when a value cannot take the common type, 87 for more values than the record holds).
 * What the record held is released first.  Values may be null (their result slot stays null).
 *
 * ppValues: n values (at most 3) whose results go to the record; ppLists: m lists, each an
 * array of values ended by a value of type 0, converted in place when they need it. */
constexpr int TEXT_VALUES_MAX = 3;
constexpr int TEXT_VALUES_ERR_TOO_MANY = 87;
int nUnifyTextValues(STUnifiedValues &record, STTextValue *const *ppValues, int n, STTextValue *const *ppLists,
                     int m);
/* Two values and one list (either of them may be null). */
int nUnifyTextValuesV(STUnifiedValues &record, STTextValue *pA, STTextValue *pB, STTextValue *pList);
/* Two or three values; when all of them have one type other than 28 the handles are copied as
 * they are and that type answered. */
int nUnifyTwoTextValues(STUnifiedValues &record, STTextValue *pA, STTextValue *pB);
int nUnifyThreeTextValues(STUnifiedValues &record, STTextValue *pA, STTextValue *pB, STTextValue *pC);

#endif /* KP_BYTESTRING_H */
