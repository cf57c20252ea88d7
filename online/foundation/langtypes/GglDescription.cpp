/*
 * The component's description block (InfoComposante 40 and 41): the language names of its
 * functions, constants, types, properties and array properties, which the machine matches
 * against a program's names.  The machine finds a member by the identifier its row carries
 * (a constant by its name number) and checks a property row's hash word against the name here.
 *
 * Layout (vmcomponent.h), exactly GGL_DESCRIPTION_SIZE bytes, zero-padded:
 *   +0  "GGLD"
 *   +4  u16 layout version (1)
 *   +6  u16 number of entries
 *   +8  the entries, each: u8 kind (GGLDESC_...), u32 key (member identifier; for a constant
 *       its name number), u8 name length in bytes, the UTF-8 name (no terminator)
 * Entries go functions, constants, types, then each type's properties and array properties.
 */
#include "GglDescription.h"

#include "GglConstants.h"
#include "GglFunctions.h"
#include "GglTypeRegistry.h"

#include <cstring>

namespace {

const char *const gapszFunctionNames[GGL_FUNCTION_ROWS] = {
    "gglListeAgenda",
    "GoogleConnecte",
    "gglRemplitAgenda",
    "gglListeContact",
    "gglRequête",
    "gglChercheContact",
    "gglChercheEvénement",
    "gglListeDocument",
    "gglEnvoieDocument",
    "gglListeAlbum",
    "gglRemplitAlbum",
    "gglAdWRécupèreCampagne",
    "gglAdWStatistiquesCampagne",
    "gglAdWSupprimeCampagne",
    "gglAdWListeCampagne",
    "gglAdWActiveCampagne",
    "gglEcrit",
    "gglSupprime",
    "gglListeTag",
    "gglRécupèreCarte",
    "gglRécupèreAgenda",
    "gglAdWListeCompte",
    "gglGéocode",
    "gglListeGroupeContact",
    "sfConnecte",
    "sfListeProduit",
    "sfDéconnecte",
    "gglAdWOpération28",
    "gglAdWOpération29",
    "gglAdWOpération30",
    "gglAdWOpération31",
    "gglAdWOpération32",
    "gglAdWOpération33",
    "gglAdWOpération34",
    "gglAdWOpération35",
    "gglAdWOpération36",
    "gglAdWOpération37",
    "gglAdWOpération38",
    "gglAdWOpération39",
    "gglAdWOpération40",
    "gglAdWOpération41",
    "gglAdWOpération42",
    "gglAdWOpération43",
    "gglAdWOpération44",
    "gglAdWOpération45",
    "gglAdWOpération46",
    "gglAdWOpération47",
    "gglAdWOpération48",
    "gglAdWOpération49",
    "gglAdWOpération50",
    "gglAdWOpération51",
    "gglAdWOpération52",
    "gglAdWOpération53",
    "gglAdWOpération54",
    "gglAdWOpération55",
    "gglAdWOpération56",
    "gglAdWOpération57",
    "gglAdWOpération58",
    "gglAdWOpération59",
    "gglAdWOpération60",
    "gglAdWOpération61",
    "gglAdWOpération62",
    "gglAdWOpération63",
    "gglAdWOpération64",
    "gglAdWOpération65",
    "gglAdWOpération66",
    "gglAdWOpération67",
    "gglAdWOpération68",
    "gglAdWOpération69",
    "gglAdWOpération70",
    "gglAdWOpération71",
    "gglAdWOpération72",
    "gglRécupèreAlbum",
    "gglRemplitPhoto",
    "gglRequêteHTTP",
    "gglRechercheContact",
    "gglRechercheEvénement",
    "gglListePhoto",
    "gglListeCommentaire",
    "sfRequête",
    "sfCrée",
    "sfSupprime",
    "sfVideCorbeille",
    "sfRécupèreSupprimés",
    "sfModifie",
    "sfRécupèreModifiés",
    "sfRequêteSuite",
    "sfConvertitPiste",
    "sfFusionne",
    "sfExécuteTraitement",
    "sfRécupère",
    "sfRestaure",
    "sfRecherche",
    "gglVersXML",
    "gglExporteDocument",
};

class CXBlockWriter {
public:
    explicit CXBlockWriter(BYTE *pb) : m_pb(pb) {}
    bool bAdd(BYTE bKind, DWORD dwKey, const char *pszName)
    {
        size_t cb = pszName ? std::strlen(pszName) : 0;
        if (!pszName || cb == 0 || cb > 0xFF || m_cb + 6 + cb > GGL_DESCRIPTION_SIZE)
            return false;
        m_pb[m_cb] = bKind;
        for (int i = 0; i < 4; ++i)
            m_pb[m_cb + 1 + i] = static_cast<BYTE>(dwKey >> (8 * i));
        m_pb[m_cb + 5] = static_cast<BYTE>(cb);
        std::memcpy(m_pb + m_cb + 6, pszName, cb);
        m_cb += 6 + cb;
        ++m_nEntries;
        return true;
    }
    void Finish()
    {
        std::memcpy(m_pb, "GGLD", 4);
        m_pb[4] = 1;
        m_pb[5] = 0;
        m_pb[6] = static_cast<BYTE>(m_nEntries);
        m_pb[7] = static_cast<BYTE>(m_nEntries >> 8);
    }

private:
    BYTE *m_pb;
    size_t m_cb = GGL_DESCRIPTION_HEADER;
    DWORD m_nEntries = 0;
};

bool bBuild(BYTE *pb)
{
    CXBlockWriter writer(pb);
    bool bOk = true;
    for (DWORD i = 0; i < GGL_FUNCTION_ROWS; ++i)
        bOk = writer.bAdd(GGLDESC_FUNCTION, i + 1, gapszFunctionNames[i]) && bOk;
    for (const STConstantValueRow &row : gastGglConstantDef)
        bOk = writer.bAdd(GGLDESC_CONSTANT, row.dwNameNumber, pszGglConstantName(row.dwNameNumber)) && bOk;
    for (const STTypeDefRow &type : gastGglTypeDef)
        bOk = writer.bAdd(GGLDESC_TYPE, type.dwNumber, pszGglMemberName(type.dwNumber)) && bOk;
    for (const STTypeDefRow &type : gastGglTypeDef) {
        for (DWORD i = 0; i < type.nProperties; ++i)
            bOk = writer.bAdd(GGLDESC_PROPERTY, type.pProperties[i].dwNumber,
                              pszGglMemberName(type.pProperties[i].dwNumber)) && bOk;
        for (DWORD i = 0; i < type.nArrays; ++i)
            bOk = writer.bAdd(GGLDESC_ARRAY, type.pArrays[i].dwNumber, pszGglMemberName(type.pArrays[i].dwNumber)) &&
                  bOk;
    }
    writer.Finish();
    return bOk;
}

struct STBlock {
    BYTE ab[GGL_DESCRIPTION_SIZE] = {};
    bool bComplete = false;
    STBlock() { bComplete = bBuild(ab); }
};

const STBlock &Block()
{
    static const STBlock block;
    return block;
}

} // namespace

const BYTE *pbGglDescriptionBlock() { return Block().ab; }

bool bGglDescriptionComplete() { return Block().bComplete; }

const char *pszGglFunctionName(DWORD dwFunction)
{
    if (dwFunction < 1 || dwFunction > GGL_FUNCTION_ROWS)
        return nullptr;
    return gapszFunctionNames[dwFunction - 1];
}
