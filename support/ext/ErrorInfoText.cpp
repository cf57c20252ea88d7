/*
 * The text form of an error's information fields (see Error.h): one line per field, the
 * field's name, a colon and its value, as the error reports print them.  The table below is
 * the one place that knows each field's name and how its value is shown.
 */
#include "Error.h"

#include "MessageText.h"

#include <cstdlib>
#include <cstring>

namespace {

/* Text forms by id (1-38); null for the ids that have none. */
const WCHAR *const kapszInfoForms[39] = {
    nullptr,
    u"EIT_SRCFILE : <%s>",
    u"EIT_DSTFILE : <%s>",
    u"EIT_USERNAME : <%s>",
    u"EIT_HELPFILE : <%s>",
    u"EIT_PATHKVD : <%s>",
    u"EIT_LOGICALTABLENAME : <%s>",
    u"EIT_ITEMNAME : <%s>",
    u"EIT_PATHFIC : <%s>",
    u"EIT_PATHNDX : <%s>",
    u"EIT_PATHMMO : <%s>",
    u"EIT_LINKNAME : <%s>",
    u"EIT_RECNUM : <%I64d>",
    u"EIT_ODBCCODE : <%s>",
    u"EIT_ODBCDESCRIPTION : <%s>",
    u"EIT_BASECODE : <%d>",
    u"EIT_NATIVECODE : <%d>",
    u"EIT_ADOCODE : <%d>",
    u"EIT_BASEMESSAGE : <%s>",
    u"EIT_NATIVEMESSAGE : <%s>",
    u"EIT_ADOMESSAGE : <%s>",
    u"EIT_DATAACCESS : <%p>",
    u"EIT_INFOCLIENT : <%s>",
    u"EIT_INFOSERVEUR : <%s>",
    u"EIT_PILEVR :\r\n%s",
    u"EIT_DATEHEURE : %s",
    u"EIT_LOCKINFO : %s",
    u"EIT_CORRIGE_ETAT : %s",
    u"EIT_INFOCS : <%s>",
    nullptr, /* 29: a pointer, not shown */
    u"EIT_XINFO : <%d>",
    u"EIT_COMPOSANT :\r\n%s",
    u"EIT_SERVEURCS : <%s>",
    u"EIT_PILEC :\r\n%s",
    nullptr,
    nullptr,
    u"EIT_HLOCKTIME : <%I64d>",
    u"EIT_HCNXID : <%d>",
    u"EIT_EXCEPTIONDOTNET",
};

} // namespace

void FormatErrorInfo(DWORD dwId, UINT_PTR value, WCHAR **ppszText, BOOL bShowEmpty)
{
    std::free(*ppszText);
    *ppszText = nullptr;
    if (dwId < 1 || dwId > 38 || !kapszInfoForms[dwId] || ErrorInfoKind(dwId) == EIK_NONE)
        return;
    const WCHAR *pszForm = kapszInfoForms[dwId];
    switch (ErrorInfoKind(dwId)) {
    case EIK_TEXT: {
        const WCHAR *psz = reinterpret_cast<const WCHAR *>(value);
        if ((!psz || !psz[0]) && !bShowEmpty)
            return;
        *ppszText = pszFormatW(pszForm, psz ? psz : u"");
        return;
    }
    case EIK_INT32:
        *ppszText = pszFormatW(pszForm, static_cast<int>(static_cast<DWORD>(value)));
        return;
    case EIK_INT64: {
        INT64 v = 0;
        if (value)
            std::memcpy(&v, reinterpret_cast<const void *>(value), sizeof(v));
        *ppszText = pszFormatW(pszForm, v);
        return;
    }
    case EIK_REFCOUNTED:
        *ppszText = pszFormatW(pszForm, reinterpret_cast<void *>(value));
        return;
    case EIK_COM:
        *ppszText = pszWideDup(pszForm);
        return;
    default:
        return;
    }
}

void AppendErrorInfoText(DWORD dwId, UINT_PTR value, WCHAR **ppszText)
{
    WCHAR *pszLine = nullptr;
    FormatErrorInfo(dwId, value, &pszLine, TRUE);
    if (!pszLine)
        return;
    size_t nOld = nWideLen(*ppszText), nAdd = nWideLen(pszLine);
    WCHAR *p = static_cast<WCHAR *>(std::realloc(*ppszText, (nOld + nAdd + 1) * sizeof(WCHAR)));
    if (p) {
        std::memcpy(p + nOld, pszLine, (nAdd + 1) * sizeof(WCHAR));
        *ppszText = p;
    }
    std::free(pszLine);
}
