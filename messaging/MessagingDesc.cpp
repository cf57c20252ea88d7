/*
 * The messaging component's descriptor and error table (see MessagingDesc.h).  The table is
 * searched for the first matching row, so its order matters: 520058 answers message 1572 of
 * kind 2 (its second row is never reached), and 520044 and 520171 share message 3836 under
 * different kinds.  The table is kept exactly as the virtual machine's side has always read it.
 */
#include "MessagingDesc.h"

#include "ComponentGlue.h"
#include "MessageText.h"

#include <new>

extern const uint8_t gabMessMessages[];
extern const uint32_t gabMessMessages_size;

const STErrorDef gstErrorDef[MESS_ERROR_ROWS] = {
    {520001, 4884, 0, 3}, {520002, 4885, 0, 2}, {520003, 4887, 0, 3}, {520004, 4888, 0, 2},
    {520005, 4889, 0, 3}, {520006, 4890, 0, 2}, {520007, 4895, 0, 3}, {520008, 4896, 0, 3},
    {520009, 4897, 0, 3}, {520010, 4898, 0, 2}, {520011, 4899, 0, 2}, {520012, 4900, 0, 3},
    {520013, 4907, 0, 3}, {520014, 4908, 0, 3}, {520015, 4910, 0, 3}, {520016, 4911, 0, 3},
    {520064, 7393, 0, 3}, {520017, 4912, 0, 3}, {520018, 4921, 0, 3}, {520019, 4926, 0, 2},
    {520020, 4928, 0, 2}, {520021, 4927, 0, 2}, {520022, 4930, 0, 2}, {520023, 4932, 0, 3},
    {520024, 4933, 0, 3}, {520025, 5028, 0, 2}, {520058, 1572, 0, 2}, {520165, 3819, 0, 2},
    {520166, 3822, 0, 2}, {520167, 3823, 0, 2}, {520168, 3824, 0, 2}, {520169, 3825, 0, 2},
    {520170, 3834, 0, 2}, {520171, 3836, 0, 3}, {520044, 3836, 0, 2}, {520172, 3854, 0, 2},
    {520039, 5177, 0, 2}, {520040, 5180, 0, 2}, {520041, 5182, 0, 2}, {520045, 5198, 0, 2},
    {520173, 3475, 0, 2}, {520174, 1801, 0, 2}, {520175, 6698, 0, 2}, {520065, 7504, 0, 2},
    {520026, 4985, 0, 3}, {520027, 4986, 0, 3}, {520028, 4987, 0, 3}, {520029, 4988, 0, 3},
    {520030, 4989, 0, 3}, {520031, 5018, 0, 3}, {520032, 5021, 0, 3}, {520033, 5022, 0, 3},
    {520034, 5023, 0, 2}, {520035, 5039, 0, 3}, {520036, 5040, 0, 3}, {520037, 5048, 0, 2},
    {520038, 5049, 0, 2}, {520042, 5195, 0, 2}, {520043, 5196, 0, 2}, {520046, 5205, 0, 2},
    {520047, 5227, 0, 2}, {520048, 5226, 0, 2}, {520049, 5232, 0, 2}, {520050, 5233, 0, 2},
    {520051, 5234, 0, 2}, {520052, 5235, 0, 2}, {520053, 5236, 0, 2}, {520054, 5237, 0, 2},
    {520055, 5238, 0, 3}, {520056, 5268, 0, 3}, {520057, 5269, 0, 3}, {520058, 5271, 0, 3},
    {520059, 5273, 0, 3}, {520060, 5272, 0, 3}, {520061, 5275, 0, 3}, {520062, 5274, 0, 2},
    {520063, 6659, 0, 2},
};

namespace {

STMessageLookup gLookup = {gabMessMessages, 0, nCompareMessageId, nullptr, 0, 0};

int bFindOwnMessageRecord(STMessageQuery *pQuery)
{
    gLookup.cbBlock = gabMessMessages_size;
    return bFindMessageRecord(pQuery, &gLookup);
}

} // namespace

/* Identification texts kept in the library's data. */
extern "C" {
__attribute__((used)) const char gszMessVersionPR[] = "VersionPR: 18.0.19.0";
__attribute__((used)) const char gszMessVersionVI[] = "VersionVI: kp180mess messaging component, Linux build";
}

/* The messaging build keeps the default component object. */
CXComponentObject *NewComponentObject() { return new (std::nothrow) CXComponentObject; }

extern "C" BOOL bInitLibrary(HMODULE hModule) { return bInitLibraryCommon(hModule); }
extern "C" void TermLibrary()
{
    TermLibraryCommon();
    FreeMessageIndex(&gLookup);
}

const STComponentDesc gstComponentDesc = {
    gstErrorDef, MESS_ERROR_ROWS, MESS_COMPONENT_NUMBER, u"KP180MESS.DLL", u"18.0.19.0",
    bFindOwnMessageRecord, bInitLibrary, TermLibrary, 0, pMessQueryProxy, nullptr, nMessInfoComposante,
    nExecutionComponent,
};
