/*
 * Fuzz target: compiled byte-code units.  The input is first a unit: the verifier gives it a
 * verdict, whatever it holds, without crashing or reading outside it.  The same input is then a
 * recipe: each byte picks one emitter step (an integer, a UTF-16 or 8-bit text from a small
 * alphabet so that texts repeat, a forward jump left open, the open jumps patched, a jump back
 * to an earlier instruction, a null or boolean constant, a line record, an element or external
 * reference) and the unit is written through the compiler's own section writers.  A unit that
 * did not fail must pass the verifier.
 */
#include "FuzzCheck.h"

#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "codegen/ConstantEmitter.h"
#include "session/JumpList.h"
#include "codegen/Opcodes.h"
#include "codegen/UnitFormat.h"
#include "codegen/UnitWriter.h"

#include "UnitVerifier.h"
#include "vmtree.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class CXRecipe {
public:
    CXRecipe(const uint8_t *p, size_t n) : m_p(p), m_n(n) {}
    bool More() const { return m_i < m_n; }
    uint8_t Byte() { return m_i < m_n ? m_p[m_i++] : 0; }
    uint32_t Word()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(Byte()) << (8 * i);
        return v;
    }
    std::u16string Text()
    {
        std::u16string s;
        for (int n = Byte() % 6; n > 0; --n)
            s += char16_t(u'a' + Byte() % 3);
        return s;
    }

private:
    const uint8_t *m_p;
    size_t m_n;
    size_t m_i = 0;
};

WCHAR *Duplicate(const std::u16string &s)
{
    auto *p = static_cast<WCHAR *>(std::calloc(s.size() + 1, sizeof(WCHAR)));
    if (p)
        std::memcpy(p, s.c_str(), s.size() * sizeof(WCHAR));
    return p;
}

void Code(CXCompileSession &session, CXRecipe &recipe)
{
    std::vector<DWORD> anStarts;
    CXJumpList open;
    CLeaf leaf = {};
    for (int nSteps = 0; recipe.More() && nSteps < 400; ++nSteps) {
        anStarts.push_back(gpCodeBuffer->nUsed);
        switch (recipe.Byte() % 10) {
        case 0:
            EmitCodeByte(nullptr, OP_INT32);
            CodeBuffer_EmitU32(gpCodeBuffer, recipe.Word());
            break;
        case 1:
            EmitStringConstant(&session, recipe.Text().c_str(), nullptr);
            break;
        case 2: {
            const std::u16string s = recipe.Text();
            EmitAnsiStringConstant(&session, std::string(s.begin(), s.end()).c_str());
            break;
        }
        case 3:
            EmitCodeByte(nullptr, OP_JUMP);
            OpenForwardJump(&session, &open);
            break;
        case 4:
            anStarts.pop_back(); /* patching emits nothing */
            PatchJumpList(&session, &open);
            open.Empty();
            break;
        case 5:
            EmitCodeByte(nullptr, OP_JUMP);
            EmitBackwardJump(anStarts[recipe.Byte() % anStarts.size()]);
            break;
        case 6:
            if (recipe.Byte() % 2)
                EmitConstantValue(&session, nullptr, nullptr);
            else
                EmitBooleanConstant(&session, recipe.Byte() % 2);
            break;
        case 7:
            anStarts.pop_back();
            leaf.wFirstLine = recipe.Byte();
            session.RecordSourceLine(&leaf);
            break;
        case 8: {
            anStarts.pop_back();
            auto *pRef = static_cast<STElementRef *>(std::calloc(1, sizeof(STElementRef)));
            if (!pRef)
                break;
            pRef->dwForm = recipe.Byte() % 4;
            pRef->dwCategory = recipe.Byte();
            pRef->pszName = recipe.Byte() % 2 ? Duplicate(recipe.Text()) : nullptr;
            pRef->pszSecondName = recipe.Byte() % 2 ? Duplicate(recipe.Text()) : nullptr;
            pRef->nFirst = int32_t(recipe.Word());
            session.ElementRefs.AppendPtr(pRef);
            break;
        }
        default: {
            anStarts.pop_back();
            auto *pRef = static_cast<STExternalRef *>(std::calloc(1, sizeof(STExternalRef)));
            if (!pRef)
                break;
            pRef->dwKind = recipe.Byte();
            pRef->pszText1 = recipe.Byte() % 2 ? Duplicate(recipe.Text()) : nullptr;
            session.ExternalRefs.AppendPtr(pRef);
            break;
        }
        }
    }
    PatchJumpList(&session, &open);
}

/* header | code | empty frame | tables, as the unit compilers write them. */
void BuildUnit(const uint8_t *data, size_t size)
{
    CXRecipe recipe(data, size);
    CXCompileSession session(nullptr, nullptr);
    const uint8_t bHead = recipe.Byte();
    session.nMode = bHead % 4;
    session.nOptions = bHead & SESSION_OPTION_ANSI_STRINGS;
    WriteUnitHeader(&session);
    CodeBuffer_PatchU32(gpCodeBuffer, HEADER_CODE, gpCodeBuffer->nUsed);
    EmitCodeWord(nullptr, TAG_CODE);
    CodeBuffer_EmitU32(gpCodeBuffer, 0);
    session.nLineBase = gpCodeBuffer->nUsed;
    Code(session, recipe);
    EmitCodeByte(nullptr, OP_END);
    CodeBuffer_PatchU32(gpCodeBuffer, HEADER_SIZE + 2, gpCodeBuffer->nUsed - HEADER_SIZE);
    WriteEmptyFrameInfo(&session);
    EmitCodeWord(nullptr, TAG_CODE_END);
    WriteAuxSection(&session);
    WriteElementRefs(&session);
    WriteExternalRefs(&session);
    if (session.nMode == 0 || session.nMode == 2)
        WriteDescriptors(&session);
    WriteLineTable(&session);
    WriteConstants(&session);
    WriteUnitEnd(&session);
    if (session.bUnitFailed())
        return;
    const STUnitVerdict verdict = VerifyUnit(gpCodeBuffer->pData, gpCodeBuffer->nUsed);
    if (!verdict.bValid)
        std::fprintf(stderr, "unit refused: %s at %zu\n", verdict.strReason.c_str(), verdict.nOffset);
    KP_FUZZ_CHECK(verdict.bValid);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    /* A copy of exactly the input, so that any read past it is seen. */
    std::vector<uint8_t> unit(data, data + size);
    (void)VerifyUnit(unit.data(), unit.size());
    (void)DisassembleUnit(unit.data(), unit.size());
    if (!gpCodeBuffer && !CreateCodeBuffers())
        return 0;
    BuildUnit(data, size);
    return 0;
}
