/*
 * The reference tables' indexes at the size of a large unit: thousands of pair references and
 * late-bound names, spelt in varying case, some longer than the folding's 64-unit chunks, must
 * answer the records a search of the list in order would (the first record of a key), and
 * still do so after the index was made again from the list (another session used it between).
 */
#include "CodegenFixture.h"
#include "codegen/CallEmission.h"
#include "codegen/PathEmission.h"

#include "vmcompiler.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class ReferenceIndexTest : public CodegenFixture {
protected:
    void SetUp() override
    {
        CodegenFixture::SetUp();
        EmptyCodeBuffers();
        CodeGen_ClearFailures();
    }
};

constexpr int kTexts = 3000;

/* Text i: short, or (every seventh) longer than two folding chunks; bUpper spells it in capitals. */
std::u16string Text(const char *pszStem, int i, bool bUpper)
{
    std::string s = pszStem + std::to_string(i);
    if (i % 7 == 3)
        s += std::string(130, 'q') + "z";
    for (char &c : s)
        if (bUpper && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return std::u16string(s.begin(), s.end());
}

/* The pair record each use names, read back from the code (50 and a u16 each). */
std::vector<int> PairsInCode()
{
    const std::vector<BYTE> code = CodeBytes();
    std::vector<int> a;
    for (size_t i = 0; i + 2 < code.size(); i += 3)
        a.push_back(code[i] == 0x50 ? code[i + 1] | code[i + 2] << 8 : -1);
    return a;
}

TEST_F(ReferenceIndexTest, ThousandsOfPairsFindTheRecordsOfTheirFirstUse)
{
    CXTestSession session;
    /* First pass in lower case, then again in capitals and in reverse: text i was first met as
     * the i-th new text, so its half is record 2i and its pair 2i + 1. */
    std::vector<int> expected;
    for (int i = 0; i < kTexts; ++i) {
        EmitPairReference(&session, Text("obj.champ", i, false).c_str(), Text("nom", i, false).c_str());
        expected.push_back(2 * i + 1);
    }
    for (int i = kTexts - 1; i >= 0; --i) {
        EmitPairReference(&session, Text("obj.champ", i, true).c_str(), Text("NoM", i, false).c_str());
        expected.push_back(2 * i + 1);
    }
    ASSERT_EQ(session.ElementRefs.GetCount(), 2 * kTexts);
    EXPECT_EQ(PairsInCode(), expected);
    const auto *pLong = SessionItem<STElementRef>(session.ElementRefs, 2 * 3);
    EXPECT_EQ(std::u16string(pLong->pszName), Text("obj.champ", 3, true)) << "the half holds the folded text";
    EXPECT_EQ(std::u16string(pLong->pszSecondName), Text("nom", 3, false)) << "and the name as written";

    /* Another session takes the index; back here it is made again from the records. */
    CXTestSession other;
    EXPECT_EQ(FindOrAddNamedRef(&other, 6, u"x", u"y"), 0);
    EmptyCodeBuffers();
    for (int i = 0; i < kTexts; i += 5)
        EmitPairReference(&session, Text("Obj.Champ", i, false).c_str(), Text("nom", i, true).c_str());
    std::vector<int> again;
    for (int i = 0; i < kTexts; i += 5)
        again.push_back(2 * i + 1);
    EXPECT_EQ(PairsInCode(), again);
    EXPECT_EQ(FindOrAddNamedRef(&session, ELEMENT_REF_CATEGORY_PAIR, Text("obj.champ", 10, false).c_str(),
                                Text("nom", 10, false).c_str()),
              20);
    EXPECT_EQ(session.ElementRefs.GetCount(), 2 * kTexts);
    EXPECT_FALSE(session.bUnitFailed());

    for (CXTestSession *pSession : {&session, &other}) {
        for (int i = 0; i < pSession->ElementRefs.GetCount(); ++i) {
            auto *pRef = SessionItem<STElementRef>(pSession->ElementRefs, i);
            std::free(pRef->pszName);
            std::free(pRef->pszSecondName);
            std::free(pRef);
        }
        pSession->ElementRefs.Empty();
    }
}

TEST_F(ReferenceIndexTest, ThousandsOfLateBoundNamesKeepOneRecordEach)
{
    CXTestSession session;
    const DWORD dwScope = CXCompileSession::ScopeCode(43, FALSE);
    for (int i = 0; i < kTexts; ++i)
        ASSERT_EQ(FindOrAddExternalRefByName(&session, dwScope, Text("maProc", i, false).c_str()), DWORD(i));
    for (int i = kTexts - 1; i >= 0; --i)
        ASSERT_EQ(FindOrAddExternalRefByName(&session, dwScope, Text("maProc", i, true).c_str()), DWORD(i));
    /* Another scope is another record; the index made again from the list answers the same. */
    EXPECT_EQ(FindOrAddExternalRefByName(&session, CXCompileSession::ScopeCode(43, TRUE), u"maproc3"), DWORD(kTexts));
    CXTestSession other;
    EXPECT_EQ(FindOrAddExternalRefByName(&other, dwScope, u"maProc3"), 0u);
    for (int i = 0; i < kTexts; i += 3)
        ASSERT_EQ(FindOrAddExternalRefByName(&session, dwScope, Text("MaProc", i, false).c_str()), DWORD(i));
    EXPECT_EQ(session.ExternalRefs.GetCount(), kTexts + 1);
    EXPECT_FALSE(session.bUnitFailed());

    for (CXTestSession *pSession : {&session, &other}) {
        for (int i = 0; i < pSession->ExternalRefs.GetCount(); ++i) {
            auto *pRef = SessionItem<STExternalRef>(pSession->ExternalRefs, i);
            std::free(pRef->pszText1);
            std::free(pRef->pszText2);
            std::free(pRef);
        }
        pSession->ExternalRefs.Empty();
    }
}

} // namespace
