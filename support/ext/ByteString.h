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
    static int CopyRawAt(CXSharedString &s, const void *pBytes, int n, int nOffset);
    static int TruncateRaw(CXSharedString &s, int n);
    static int AppendRaw(CXSharedString &s, const void *pBytes, int n);
    static int AssignRepeatedRaw(CXSharedString &s, const CXSharedString &other, int k);
    static int AssignLeftRaw(CXSharedString &s, const CXSharedString &other, int n);
    static int MidRawInto(CXSharedString &target, const CXSharedString &s, int nOffset, int n);
    static int ConcatRaw(CXSharedString &target, CXSharedString &a, const CXSharedString &b, BOOL bTake);
    static int AppendWithSeparatorRaw(CXSharedString &target, const CXSharedString &separator,
                                      const CXSharedString *pPart, BOOL bNoneWhenEmpty);

    /* ---- comparison and search ---- */
    static int CompareRaw(const CXSharedString &a, const CXSharedString &b);
    static int CompareRawN(const CXSharedString &a, const CXSharedString &b, int n);
    static BOOL StartsWithRaw(const CXSharedString &a, const CXSharedString &b);
    static int FindRaw(const CXSharedString &s, const void *pBytes, int n, int nStart);

    /* ---- code pages ---- */
    static int AssignToCodePage(CXSharedString &s, const WCHAR *pszText, int n, int nExtra, int nCodePage,
                                DWORD dwFlags, const char *pszDefault);
    static int AssignFromCodePage(CXSharedString &s, const char *pBytes, int n, int nExtra, int nCodePage,
                                  DWORD dwFlags);
    static int AssignRawFromWide(CXSharedString &s, const WCHAR *pszText, int n, int nCodePage, DWORD dwFlags,
                                 const char *pszDefault, BOOL *pbUsedDefault, int nExtra);
    static int AssignRawWideFromCodePage(CXSharedString &s, const char *pBytes, int n, int nCodePage,
                                         DWORD dwFlags);
    static int AssignToUtf8(CXSharedString &s, const WCHAR *pszText, int n);
    static int AssignFromUtf8(CXSharedString &s, const char *pBytes, int n);
    static int AssignCodePageToUtf8(CXSharedString &s, const char *pBytes, int n, int nCodePage);
    static int AssignUtf8ToCodePage(CXSharedString &s, const char *pBytes, int n, int nCodePage);
    /* Whole handles, with the marker rule. */
    static int AssignHandleToCodePage(CXSharedString &target, const CXSharedString &wide, int nCodePage,
                                      DWORD dwFlags, const char *pszDefault);
    static int AssignHandleFromCodePage(CXSharedString &target, const CXSharedString &bytes, int nCodePage,
                                        DWORD dwFlags);

    /* ---- markers ---- */
    static int AppendRawMarker(CXSharedString &s);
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

/* Unifies two or three values; answers the common type (or 104). */
int nUnifyTwoTextValues(STUnifiedValues &record, STTextValue &a, STTextValue &b);
int nUnifyThreeTextValues(STUnifiedValues &record, STTextValue &a, STTextValue &b, STTextValue &c);

#endif /* KP_BYTESTRING_H */
