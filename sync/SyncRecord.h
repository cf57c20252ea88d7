/*
 * One record of a data file in the stream, and the values it is made of.
 *
 *   record (device -> desktop) := u32 position, per item of the database's description that
 *                                 is not skipped: u32 0xFFFFFFFF (null) | u32 1, one value
 *                                 record per element
 *   record (desktop -> device) := per entry of the received description: u32 0xFFFFFFFF (null)
 *                                 | any other u32, one value record per element
 *
 * Values travel as value records (BinaryBuffer.h) with the provider's own forms where they
 * differ: a time (25) is written as 9 characters completed with "0", a short time of 8-bit
 * characters (129) is read completed with "0", and a value held by reference (29) is sent as a
 * byte buffer (28) without its flags.  Each record crossing is traced to the debug output.
 */
#ifndef KP_SYNC_SYNCRECORD_H
#define KP_SYNC_SYNCRECORD_H

#include "BinaryBuffer.h"
#include "SyncFileDescription.h"
#include "VmValue.h"
#include "WideBuffer.h"
#include "vmdbcontext.h"

enum : DWORD { SYNC_ITEM_NULL = 0xFFFFFFFFu };

/* A value the database context filled (type word and payload only, never the operation
 * table) gets its type's operations, so that it can be read, written and released. */
void AdoptContextValue(CXVmValue *pValue);

/* Writes a value as the provider sends it. */
void WriteSyncValue(CXBinaryBuffer &output, CXVmValue *pValue);
/* Reads a value record; false (the value untyped) when it does not fit the input, or when it
 * is a decimal whose stored form the decimal refuses (precision or scale above 38, a value too
 * large for its precision): then *pbRefused, when given, is set and the cursor stands after
 * the record.  With pbRefused, a date or time that does not exist (month 13, 30 February, the
 * days dropped in 1582, 25 hours, letters) is refused so too, the value keeping its type. */
bool ReadSyncValue(CXBinaryBuffer &input, CXVmValue *pValue, bool *pbRefused = nullptr);

/* Whether the accessor's item is null (its property 92, as a boolean). */
BOOL IsItemNull(IXZPItemAccessor *pAccessor);

/* Writes the current record of the file: its position, then its items; only the position
 * (and FALSE) when the file has no description.  FALSE too, with *pbUnreadable set when given,
 * when the context cannot read one of the values: the output then holds a cut record, which
 * the caller must not send. */
BOOL WriteCurrentRecord(IXZPContext *pContext, const WCHAR *pszFile, CXBinaryBuffer &output,
                        bool *pbUnreadable = nullptr);

/* Reads a record of the received description from the input into the record buffer.  An item
 * the database does not know gets no accessor: its values are read and dropped.  FALSE when
 * the input ends inside the record or an element count cannot fit what is left (the items
 * read so far stay stored).  With pbRefused, a value the provider refuses (ReadSyncValue) or
 * the database refuses for its item sets it: the rest of the record is read, and nothing of it
 * from that value on is stored.  A value record that cannot be read but whose length lies within
 * the input (a header or payload too short for its type) is stepped over: with pbUnreadable it
 * is set, and the record is refused as above.  With pRefusalText, the first refusal's reason goes
 * there: the database's error text when it refused a value, the provider's own text when the
 * provider refused one (a decimal its form cannot hold, a date or time that does not exist). */
BOOL ReadCurrentRecord(IXZPContext *pContext, const CXSyncFileDescription &description, CXBinaryBuffer &input,
                       bool *pbRefused = nullptr, bool *pbUnreadable = nullptr, CXWideBuffer *pRefusalText = nullptr);

/* The context's error as a refusal's text, "message[\r\ndetails]"; empty without one. */
void ContextErrorText(IXZPContext *pContext, CXWideBuffer &text);

#endif /* KP_SYNC_SYNCRECORD_H */
