/*
 * The name strings of the component's types.  One string per type, so that a descriptor and
 * the type-name list point to the same bytes, as the machine expects; the thirteen described
 * types that no signature or property names have a string but no place in the list.
 */
#include "GglTypeNames.h"

namespace {

struct STTypeName {
    int nNumber;
    const char *pszName;
};

/* Every named type, by number. */
const STTypeName gastNames[] = {
    {0, gszGglType0}, {1, gszGglType1}, {2, gszGglType2},
    {3, gszGglType3}, {4, gszGglType4}, {5, gszGglType5},
    {6, gszGglType6}, {7, gszGglType7}, {8, gszGglType8},
    {9, gszGglType9}, {10, gszGglType10}, {11, gszGglType11},
    {12, gszGglType12}, {13, gszGglType13},
    {14, gszGglType14}, {18, gszGglType18},
    {22, gszGglType22}, {23, gszGglType23},
    {24, gszGglType24}, {25, gszGglType25},
    {26, gszGglType26}, {27, gszGglType27},
    {28, gszGglType28}, {29, gszGglType29},
    {46, gszGglType46}, {51, gszGglType51},
    {53, gszGglType53}, {56, gszGglType56},
    {57, gszGglType57}, {58, gszGglType58},
    {59, gszGglType59}, {68, gszGglType68},
    {74, gszGglType74}, {75, gszGglType75},
    {76, gszGglType76}, {77, gszGglType77},
    {78, gszGglType78}, {79, gszGglType79}, {80, gszGglType80},
    {81, gszGglType81}, {82, gszGglType82}, {83, gszGglType83},
    {84, gszGglType84}, {85, gszGglType85},
    {86, gszGglType86}, {87, gszGglType87},
    {88, gszGglType88}, {89, gszGglType89},
    {90, gszGglType90}, {91, gszGglType91},
    {92, gszGglType92}, {93, gszGglType93},
    {94, gszGglType94}, {95, gszGglType95},
    {96, gszGglType96}, {97, gszGglType97},
    {98, gszGglType98}, {99, gszGglType99},
    {100, gszGglType100},
};

} // namespace

const char *pszGglTypeName(int nTypeNumber)
{
    for (const STTypeName &name : gastNames)
        if (name.nNumber == nTypeNumber)
            return name.pszName;
    return nullptr;
}

/* In list order: a signature's object code 0xNN006F names entry NN. */
const char *const gapszGglTypeNames[GGL_TYPE_NAME_COUNT] = {
    gszGglType0, gszGglType1, gszGglType8, gszGglType14, gszGglType10,
    gszGglType5, gszGglType27, gszGglType46, gszGglType68, gszGglType9,
    gszGglType6, gszGglType13, gszGglType11, gszGglType28, gszGglType18,
    gszGglType56, gszGglType53, gszGglType57, gszGglType59, gszGglType58,
    gszGglType90, gszGglType87, gszGglType89, gszGglType99, gszGglType51,
    gszGglType2, gszGglType3, gszGglType4, gszGglType22, gszGglType25,
    gszGglType26, gszGglType23, gszGglType24, gszGglType77, gszGglType79,
    gszGglType75, gszGglType74, gszGglType7, gszGglType12, gszGglType80,
    gszGglType76, gszGglType78, gszGglType81, gszGglType83, gszGglType86,
    gszGglType82,
};
