/*
 * What the extended-attribute parsers ask of the compile session: their messages 1101 to 1107
 * go through the session's message slot (slot 0) with the attribute's displayed name as the
 * insert, and for 1103 the declared type's name after it; the identity words of an object
 * type's class are those of the class's compiled unit.  One reporter is made on the stack for
 * each call into the parsers; it holds nothing of its own.
 */
#ifndef KP_COMPILER_SESSIONATTRIBUTEREPORTER_H
#define KP_COMPILER_SESSIONATTRIBUTEREPORTER_H

#include "analysis/AttributeParser.h"

class CXCompileSession;

class CXSessionAttributeReporter final : public IXAttributeReporter {
public:
    explicit CXSessionAttributeReporter(CXCompileSession *pSession) : m_pSession(pSession) {}
    void Report(DWORD nNumber, const void *pPosition, const WCHAR *pszName, const CXTypeDesc *pType) override;
    bool ClassIdentity(const CXTypeDesc *pType, DWORD *pdwId1, DWORD *pdwId2) override;

private:
    CXCompileSession *m_pSession;
};

#endif /* KP_COMPILER_SESSIONATTRIBUTEREPORTER_H */
