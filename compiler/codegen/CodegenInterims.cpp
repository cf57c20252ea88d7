/*
 * What signature compilation does until its generator comes (see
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
