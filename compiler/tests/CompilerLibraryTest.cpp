/*
 * The compiler library's start and end: the code buffers and the pool it makes, a second start
 * that changes nothing, an end without a start, and the emptying that opens a compilation.
 */
#include "frontend/CompilerLibrary.h"

#include "session/CodeBuffer.h"

#include "BinaryBuffer.h"
#include "BlockPool.h"

#include <gtest/gtest.h>

TEST(CompilerLibraryTest, StartMakesTheBuffersOnceAndEndFreesThem)
{
    ASSERT_TRUE(bInitCompilerLibrary(nullptr));
    ASSERT_NE(gpCodeBuffer, nullptr);
    ASSERT_NE(gpConstantPool, nullptr);
    ASSERT_NE(gpAuxBuffer, nullptr);
    ASSERT_NE(gpSerialBuffer, nullptr);
    ASSERT_NE(gpBlockPool, nullptr);
    EXPECT_EQ(gpCodeBuffer->nCapacity, 32768u);
    EXPECT_EQ(gpCodeBuffer->bGrow, 1u);

    STCodeBuffer *pCode = gpCodeBuffer;
    CXBlockPool *pPool = gpBlockPool;
    EXPECT_TRUE(bInitCompilerLibrary(nullptr)); /* a second start changes nothing */
    EXPECT_EQ(gpCodeBuffer, pCode);
    EXPECT_EQ(gpBlockPool, pPool);

    gpCodeBuffer->nUsed = 100;
    gpConstantPool->nUsed = 8;
    gpAuxBuffer->nUsed = 4;
    gpSerialBuffer->WriteU32(7);
    EmptyCodeBuffers();
    EXPECT_EQ(gpCodeBuffer->nUsed, 0u);
    EXPECT_EQ(gpConstantPool->nUsed, 0u);
    EXPECT_EQ(gpAuxBuffer->nUsed, 0u);
    EXPECT_EQ(gpCodeBuffer->nCapacity, 32768u); /* storage kept */
    EXPECT_EQ(gpSerialBuffer->dwUsedSize(), 0u);
    EXPECT_EQ(gpSerialBuffer->dwTell(), 0u);

    TermCompilerLibrary();
    EXPECT_EQ(gpCodeBuffer, nullptr);
    EXPECT_EQ(gpSerialBuffer, nullptr);
    EXPECT_EQ(gpBlockPool, nullptr);
    TermCompilerLibrary(); /* an end without a start does nothing */
    EXPECT_FALSE(bCompilerLibraryStarted());
}
