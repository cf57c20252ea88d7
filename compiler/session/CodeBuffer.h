/*
 * The compiler's process-wide byte buffers: the code buffer that receives the whole compiled
 * unit, the constant pool, the auxiliary buffer, and the serialisation buffer in which type
 * descriptors and attribute lists are written before they are copied into the code.
 *
 * The library's start creates them (32 KB each, growable) and its end frees them; a failed
 * allocation leaves its global null, and every user checks.  Storage is kept from one
 * compilation to the next: each compilation only empties them (EmptyCodeBuffers), so a buffer
 * only ever grows.  One compilation at a time uses them, on the virtual machine's thread.
 */
#ifndef KP_COMPILER_CODEBUFFER_H
#define KP_COMPILER_CODEBUFFER_H

#include "windows.h"

class CXBinaryBuffer;

/* A growable byte buffer. */
struct STCodeBuffer {
    BYTE *pData;      /* malloc/realloc storage */
    DWORD nUsed;      /* bytes written; the next append goes here */
    DWORD nCapacity;  /* bytes of storage */
    DWORD bGrow;      /* 0: an append that does not fit fails */
    DWORD bFailed;    /* an append or patch failed: nothing more lands here (CodeBufferOps.h) */
};

enum : DWORD { CODE_BUFFER_INITIAL_SIZE = 32768 };

extern STCodeBuffer *gpConstantPool;
extern STCodeBuffer *gpCodeBuffer;
extern STCodeBuffer *gpAuxBuffer;
extern CXBinaryBuffer *gpSerialBuffer;

/* A new buffer of cb bytes that may grow, or null when the heap refuses. */
STCodeBuffer *NewCodeBuffer(DWORD cb);
/* Frees the storage and the record; nothing for null. */
void DeleteCodeBuffer(STCodeBuffer *pBuffer);

/* Creates the four buffers (the library's start); 0 when one of them could not be made (that
 * global stays null, the others are kept).  FreeCodeBuffers frees them all (the library's end). */
int CreateCodeBuffers();
void FreeCodeBuffers();

/* The emptying that starts every compilation: nothing used in the pool, the code and the
 * auxiliary buffer (storage and capacity kept), the serialisation buffer reset. */
void EmptyCodeBuffers();

#endif /* KP_COMPILER_CODEBUFFER_H */
