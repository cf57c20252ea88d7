/*
 * The slots the session of a compile request answers itself (see DynamicCompileSession.h).
 *
 * Built-in type names are compared with the text service's comparison that folds case and
 * accents, in the table's order, so the first row that matches wins.  Names that the host
 * context knows as classes of the running program come first: a program may give a class the
 * name of a built-in type.
 */
#include "session/DynamicCompileSession.h"

#include "analysis/BuiltinTypeRemap.h"
#include "session/IdentifierKey.h"
#include "codegen/CallEmission.h"
#include "session/CodeBufferOps.h"
#include "session/CompiledUnit.h"
#include "codegen/ConstantEmitter.h"
#include "session/HostClassPayload.h"
#include "codegen/Opcodes.h"

#include "TextCore.h"
#include "vmtree.h"

namespace {

enum : DWORD {
    MSG_UNKNOWN_NAME = 103,
    MSG_REFUSED_HOST_ROUTINE = 816,
};

enum : WORD {
    TYPE_HOST_CLASS = 37,
    TYPE_ORDINARY_WORD = 52, /* a type word that is also an ordinary name: sub-code in the payload */
};

/* One built-in type name: the name, its code, and for code 52 the written form. */
struct STBuiltinTypeName {
    const WCHAR *pszName;
    WORD wCode;
    BYTE bSubCode;
};

/* The built-in type names in the order they are compared (French, English and Chinese forms). */
const STBuiltinTypeName gaBuiltinTypeNames[] = {
    {u"布尔型", 1, 0},
    {u"字节型", 2, 0},
    {u"整数型", 8, 0},
    {u"浮点型", 12, 0},
    {u"货币型", 10, 0},
    {u"数字型", 13, 0},
    {u"字符型", 81, 0},
    {u"字符串型", 16, 0},
    {u"缓冲区型", 28, 0},
    {u"Heure", 25, 0}, {u"Heures", 25, 0}, {u"Time", 25, 0}, {u"Times", 25, 0}, {u"时间型", 25, 0},
    {u"Date", 24, 0}, {u"Dates", 24, 0}, {u"日期型", 24, 0},
    {u"DateHeure", 26, 0}, {u"DateHeures", 26, 0}, {u"DateTime", 26, 0}, {u"DateTimes", 26, 0},
    {u"日期时间型", 26, 0},
    {u"Durée", 27, 0}, {u"Durées", 27, 0}, {u"Duration", 27, 0}, {u"Durations", 27, 0}, {u"持续时间型", 27, 0},
    {u"Variant", 31, 0}, {u"Variants", 31, 0}, {u"通用型", 31, 0},
    {u"Source", 52, 1}, {u"Sources", 52, 1},
    {u"Données", 52, 2},
    {u"Data", 52, 3},
    {u"数据源型", 20, 0},
    {u"Description", 52, 4}, {u"Descriptions", 52, 4}, {u"描述型", 52, 4},
    {u"Fichier", 53, 0},
    {u"File", 52, 7}, {u"Files", 52, 7}, {u"数据库表", 52, 7},
    {u"Rubrique", 54, 0}, {u"Item", 54, 0}, {u"字段", 54, 0},
    {u"Liaison", 55, 0}, {u"Link", 55, 0}, {u"链接", 55, 0},
    {u"Police", 65, 0}, {u"Polices", 65, 0}, {u"Font", 65, 0}, {u"Fonts", 65, 0}, {u"字体型", 65, 0},
    {u"Connexion", 70, 0}, {u"Connexions", 70, 0}, {u"Connection", 70, 0}, {u"Connections", 70, 0},
    {u"连接型", 70, 0},
    {u"Buffer", 28, 0}, {u"Buffers", 28, 0},
    {u"Pile", 52, 5}, {u"Piles", 52, 5},
    {u"Stack", 52, 6}, {u"Stacks", 52, 6}, {u"栈型", 52, 6},
    {u"Queue", 52, 8}, {u"Queues", 52, 8}, {u"队列型", 52, 8},
    {u"Liste", 52, 9}, {u"Listes", 52, 9},
    {u"List", 52, 10}, {u"Lists", 52, 10}, {u"列表型", 52, 10},
    {u"Procédures", 61, 0},
    {u"固定长度数组型", 34, 0},
    {u"数组型", 4130, 0},
    {u"关联数组型", 62, 0},
};

/* A host descriptor into a compiler descriptor.  Besides plain payload words, the only payload
 * object the host can give is an aggregate type's table (a class described by its unit); the
 * descriptor takes a reference on it when it is one of this compiler's units, and any other
 * object under a counted kind is refused. */
bool bTakeHostDescriptor(CXTypeDesc *pDesc, const STHostTypeDesc &host)
{
    CXCompiledUnit *pUnit = nullptr;
    if (CXTypeDesc::bCountedKind(host.wKind) && host.payload) {
        pUnit = CXCompiledUnit::FromInterface(reinterpret_cast<IXCompiledUnit *>(host.payload));
        if (!pUnit)
            return false;
    }
    CXTypeDesc::Release(pDesc);
    pDesc->wKind = host.wKind;
    pDesc->payload = pUnit ? 0 : host.payload;
    if (pUnit)
        CXTypeDesc::Assign(pDesc, pUnit);
    return true;
}

/* The identifier text of a name node: its own leaf's, else that of its first child. */
const WCHAR *NodeName(const CNod *pNode)
{
    if (!pNode)
        return nullptr;
    if (pNode->pLeaf && pNode->pLeaf->pszText)
        return pNode->pLeaf->pszText;
    if (pNode->pChild1 && pNode->pChild1->pLeaf)
        return pNode->pChild1->pLeaf->pszText;
    return nullptr;
}

bool bHasArguments(const CNod *pArguments)
{
    return pArguments && (pArguments->pChild1 || pArguments->pLeaf);
}

} // namespace

bool bBuiltinTypeName(const WCHAR *pszName, WORD *pwCode, BYTE *pbSubCode)
{
    if (!pszName)
        return false;
    for (const STBuiltinTypeName &row : gaBuiltinTypeNames) {
        if (nCompareNoCase(pszName, row.pszName) == 0) {
            *pwCode = row.wCode;
            *pbSubCode = row.bSubCode;
            return true;
        }
    }
    return false;
}

/* ---- Slot 4 ------------------------------------------------------------------------------------ */

int CXDynamicCompileSession::TypeNameToCode(CXIdentifierKey *pKey, CXTypeDesc *pDesc, DWORD dwOptions)
{
    const WCHAR *pszName = pKey ? pKey->Text() : nullptr;
    if (!pszName || !pDesc)
        return 0;

    /* 1. A class of the running program. */
    if (IXHostFunctionTable *pHost = HostContext()) {
        const STHostNameEntry *pEntry = pHost->FindName(pszName);
        if (pEntry && pEntry->dwWhat == HOST_NAME_CLASS && pEntry->pClass) {
            CXHostClassPayload *pPayload = CXHostClassPayload::New(pEntry->pClass);
            if (!pPayload) {
                CodeGen_Fail("no memory for a host class type");
                return 0;
            }
            CXTypeDesc::Release(pDesc);
            pDesc->wKind = TYPE_HOST_CLASS;
            pDesc->payload = 0;
            CXTypeDesc::Assign(pDesc, pPayload);
            return 1;
        }
    }

    /* 2, 3. A built-in name, in its 8-bit form when the caller asks for it. */
    WORD wCode = 0;
    BYTE bSubCode = 0;
    if (bBuiltinTypeName(pszName, &wCode, &bSubCode)) {
        if (dwOptions & 1)
            wCode = RemapBuiltinTypeCode(wCode);
        CXTypeDesc::Release(pDesc);
        pDesc->wKind = wCode;
        pDesc->payload = wCode == TYPE_ORDINARY_WORD ? bSubCode : 0;
        return 1;
    }

    /* 4. A type the host knows. */
    if (!pHostTypes)
        return 0;
    const STHostTypeDesc *pHostDesc = pHostTypes->FindTypeName(pszName, nullptr);
    return pHostDesc && bTakeHostDescriptor(pDesc, *pHostDesc) ? 1 : 0;
}

/* ---- Slot 37 ----------------------------------------------------------------------------------- */

int CXDynamicCompileSession::GetHostClassDescriptor(CXTypeDesc *pDesc, BYTE bFamily, WORD wType)
{
    IXHostFunctionTable *pHost = HostContext();
    if (!pHost || !pDesc)
        return 0;
    STHostTypeDesc host = {0, 0};
    const int nAnswer = pHost->GetClassDescriptor(&host, bFamily, wType);
    if (nAnswer && !bTakeHostDescriptor(pDesc, host))
        return 0;
    return nAnswer;
}

/* ---- Slot 38 ----------------------------------------------------------------------------------- */

/* host-call := 11 argument-frame 225 u16(37) name-operand */
void CXDynamicCompileSession::EmitHostFunctionCall(CNod *pNameNode, CNod *pArguments, const void *pPosition)
{
    const WCHAR *pszName = NodeName(pNameNode);
    IXHostFunctionTable *pHost = HostContext();
    if (!pHost || !pszName || !pHost->FindName(pszName)) {
        ReportHostError(MSG_UNKNOWN_NAME, nullptr, POSITION_FORM_FULL, pPosition, pszName ? pszName : u"");
        return;
    }
    EmitDescribedCallArguments(this, bHasArguments(pArguments) ? pArguments : nullptr);
    EmitCodeByte(&pHostContext, OP_ALLOCATE);
    EmitCodeWord(&pHostContext, ALLOC_HOST_CALL);
    EmitStringOperand(this, pszName, 0);
}

/* ---- Slot 41 ----------------------------------------------------------------------------------- */

int CXDynamicCompileSession::CheckHostRoutine(const WCHAR *pszName, BYTE bFamily, DWORD dwNumber, DWORD,
                                              const void *pPosition)
{
    const bool bRefused = ((nOptions & SESSION_OPTION_REFUSE_1) && bFamily == 7) ||
                          ((nOptions & SESSION_OPTION_REFUSE_2) && bFamily == 0 && dwNumber == 9);
    if (bRefused)
        ReportWithoutCode(MSG_REFUSED_HOST_ROUTINE, POSITION_FORM_FULL, pPosition, pszName ? pszName : u"", u"QRV");
    return 0;
}
