/*
 * InfoComposante of the online-services component.  The answers that point into the language
 * tables (types, names, functions, constants, description block) come from the tables' own
 * files; their rows carry native pointers, so they are answered here rather than through the
 * support library's element-row record.
 *
 * Selectors 4 and 39 read one record of 56 pointer-sized entries: six empty texts, the name of
 * the trace's one group, then the type descriptors of selector 29.  Selector 4 starts three
 * entries in.  Outside the record, 0.
 */
#include "GglDesc.h"

#include "ComponentProxy.h"
#include "GglConstants.h"
#include "GglDescription.h"
#include "GglFunctions.h"
#include "GglInfo.h"
#include "GglTypeNames.h"

namespace {

enum : int { EXTENSION_ENTRIES = 56, EXTENSION_TEXTS = 6, EXTENSION_FIRST_TYPE = 7 };

const WCHAR kszEmpty[] = u"";

const void *const *ExtensionRecord()
{
    static const void *apRecord[EXTENSION_ENTRIES];
    static bool bReady = false;
    if (!bReady) {
        for (int i = 0; i < EXTENSION_TEXTS; ++i)
            apRecord[i] = kszEmpty;
        apRecord[EXTENSION_TEXTS] = GGL_TRACE_GROUP_NAME;
        const void *const *ppTypes = GglTypeRegistry();
        for (DWORD i = 0; ppTypes && i < GglTypeRegistryCount() && EXTENSION_FIRST_TYPE + i < EXTENSION_ENTRIES; ++i)
            apRecord[EXTENSION_FIRST_TYPE + i] = ppTypes[i];
        bReady = true;
    }
    return apRecord;
}

INT_PTR nExtensionEntry(int nIndex)
{
    if (nIndex < 0 || nIndex >= EXTENSION_ENTRIES)
        return 0;
    return reinterpret_cast<INT_PTR>(ExtensionRecord()[nIndex]);
}

} // namespace


INT_PTR nGglInfoComposante(unsigned uSelector, int nIndex)
{
    switch (uSelector) {
    case INFO_EXTENSION_ENTRY3:
        return nIndex < 0 ? 0 : nExtensionEntry(nIndex + 3);
    case INFO_EXTENSION_ENTRY:
        return nExtensionEntry(nIndex);
    default:
        break;
    }
    static const STComponentInfo info = {
        GGL_COMPONENT_NUMBER, GGL_ELEMENT_BOUND, GGL_COMPONENT_CONSTANT,
        nullptr, 0,                                  /* constants */
        nullptr, 0,                                  /* selector 25 answers 0 */
        nullptr, 0,                                  /* type registry: filled below */
        nullptr, 0,                                  /* type names */
        nullptr, 0,                                  /* functions */
        nullptr,                                     /* selectors 4 and 39 are answered above */
        nullptr, 0,                                  /* description block */
    };
    switch (uSelector) {
    case INFO_TYPE_REGISTRY:
        return reinterpret_cast<INT_PTR>(GglTypeRegistry());
    case INFO_TYPE_REGISTRY_COUNT:
        return GglTypeRegistryCount();
    case INFO_CONSTANTS:
        return reinterpret_cast<INT_PTR>(gastGglConstantDef);
    case INFO_CONSTANT_COUNT:
        return GGL_CONSTANT_ROWS;
    case INFO_TYPE_NAMES:
        return reinterpret_cast<INT_PTR>(gapszGglTypeNames);
    case INFO_TYPE_NAME_COUNT:
        return GGL_TYPE_NAME_COUNT;
    case INFO_FUNCTIONS:
        return reinterpret_cast<INT_PTR>(gastGglFunctionList);
    case INFO_FUNCTION_COUNT:
        return GGL_FUNCTION_ROWS;
    case INFO_DESCRIPTION_BLOCK:
        return reinterpret_cast<INT_PTR>(pbGglDescriptionBlock());
    case INFO_DESCRIPTION_SIZE:
        return GGL_DESCRIPTION_SIZE;
    default:
        return nInfoComposante(&info, uSelector, nIndex);
    }
}
