/*
 * What signature compilation and path emission do until their generators come (see
 * CodegenInterims.h).
 */
#include "codegen/CodegenInterims.h"

#include "codegen/CodeBufferOps.h"

#include "vmtree.h"

void DeclareRoutineSignature(CXCompileSession *, CNod *pRoutineNode)
{
    if (pRoutineNode && pRoutineNode->pChild1)
        CodeGen_Fail("routine header not compiled yet");
}

void EmitPathValue(CXCompileSession *, CXPathComponentList *, DWORD)
{
    CodeGen_Fail("paths in expressions are not compiled yet");
}

void EmitPathArgumentForm(CXCompileSession *, CXPathComponentList *, const CLeaf *)
{
    CodeGen_Fail("argument forms of paths are not compiled yet");
}
