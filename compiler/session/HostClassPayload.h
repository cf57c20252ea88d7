/*
 * The payload of a host-class type (kind 37): a class of the running program that the host
 * context knows by name.  The payload holds one reference on the host's class object for as
 * long as a descriptor holds the payload, and gives it back when the last descriptor lets go.
 * Its serialised form is the class name, which the stream context writes; the payload itself
 * writes nothing.
 */
#ifndef KP_COMPILER_HOSTCLASSPAYLOAD_H
#define KP_COMPILER_HOSTCLASSPAYLOAD_H

#include "session/TypeDesc.h"

#include "vmcompiler.h"

class CXHostClassPayload final : public CXTypePayload {
public:
    /* A new payload (no descriptor reference yet) holding one reference on the class, or null
     * when memory runs out (no reference taken then). */
    static CXHostClassPayload *New(IXHostClass *pClass);

    DWORD Size() override { return sizeof(void *); }
    DWORD LayoutSize(DWORD, BOOL) override { return sizeof(void *); }
    void Write(CXBinaryBuffer *, DWORD, void *) override {}
    int Read(CXBinaryBuffer *, DWORD, void *) override { return 0; }
    int NeedsEnvelope(WORD) override { return 0; }
    void WriteEnveloped(WORD, CXBinaryBuffer *, DWORD, void *) override {}
    int ReadEnveloped(WORD, CXBinaryBuffer *, DWORD, void *, DWORD) override { return 0; }
    void DeleteThis(int nFree) override;

    IXHostClass *HostClass() const { return m_pClass; }

private:
    explicit CXHostClassPayload(IXHostClass *pClass) : m_pClass(pClass) {}
    ~CXHostClassPayload() override = default;
    IXHostClass *m_pClass;
};

#endif /* KP_COMPILER_HOSTCLASSPAYLOAD_H */
