/*
 * The property interface of the stand-in's objects (see MapiObject.h): reading values into
 * one block whose texts and bytes hang off it, writing them through to the store file at once
 * (so another process sees them without a save), and streams over text or binary properties.
 *
 * A property the object lacks reads as a PT_ERROR value of MAPI_E_NOT_FOUND, and the call then
 * answers MAPI_W_ERRORS_RETURNED, as callers of the device's library expect.
 */
#include "MapiObject.h"

#include <cstdio>
#include <cstring>

// Walks a packed list in which each item is a four-byte length in the machine's byte order
// followed by that many bytes. On a little-endian machine the bytes 02 00 00 00 68 69 00 00 00 00
// give "hi" and then an empty item. Items are appended without clearing pItems, and those split
// off before a broken length stay in it, so callers pass an empty vector and drop it on false.
bool MapiSplitItems(const std::string &bytes, std::vector<std::string> *pItems)
{
    for (size_t i = 0; i + 4 <= bytes.size();) {
        uint32_t n;
        std::memcpy(&n, bytes.data() + i, 4);
        // The loop condition guarantees i + 4 <= size, so the subtraction cannot wrap, whereas i +
        // 4 + n could where size_t has 32 bits. With 10 bytes and i at 0, a length of 6 just fits
        // and 7 is refused.
        if (n > bytes.size() - i - 4)
            return false;
        pItems->push_back(bytes.substr(i + 4, n));
        i += 4 + n;
    }
    return true;
}

// Writes the layout MapiSplitItems reads, so the two must change together. pb may be null when cb
// is 0, and the item is then its length alone.
void MapiAppendItem(std::string *pBytes, const void *pb, uint32_t cb)
{
    pBytes->append(reinterpret_cast<const char *>(&cb), 4);
    if (cb)
        pBytes->append(static_cast<const char *>(pb), cb);
}

// Every allocation hangs off pParent, so the error returns free nothing: the caller releases the
// parent block and with it whatever was already filled, as GetProps does. On an error the tag is
// set but the value is not usable.
HRESULT MapiFillValue(const STStoredValue &stored, SPropValue *pValue, void *pParent)
{
    const HRESULT NO_MEMORY = MAPI_E_NOT_ENOUGH_MEMORY, DAMAGED = MAPI_E_CORRUPT_DATA;
    // The tag comes from the stored value, not from what the caller asked for, so the type in the
    // tag and the union member filled below always agree.
    pValue->ulPropTag = stored.ulTag;
    pValue->dwAlignPad = 0;
    switch (PROP_TYPE(stored.ulTag)) {
    case PT_UNICODE:
        pValue->Value.lpszW = MapiCopyText(stored.text.c_str(), stored.text.size(), pParent);
        return pValue->Value.lpszW ? S_OK : NO_MEMORY;
    case PT_STRING8: {
        // One UTF-16 unit need not become one byte, so the block is sized from the converted text
        // plus its terminator, not from the stored length.
        std::string narrow = MapiNarrow(stored.text, MAPI_ANSI_CODE_PAGE);
        void *p = nullptr;
        if (MapiAllocateMore(static_cast<ULONG>(narrow.size() + 1), pParent, &p) != S_OK)
            return NO_MEMORY;
        std::memcpy(p, narrow.c_str(), narrow.size() + 1);
        pValue->Value.lpszA = static_cast<LPSTR>(p);
        return S_OK;
    }
    case PT_BINARY: {
        void *p = nullptr;
        if (MapiAllocateMore(static_cast<ULONG>(stored.bytes.size()), pParent, &p) != S_OK)
            return NO_MEMORY;
        std::memcpy(p, stored.bytes.data(), stored.bytes.size());
        pValue->Value.bin.cb = static_cast<ULONG>(stored.bytes.size());
        pValue->Value.bin.lpb = static_cast<LPBYTE>(p);
        return S_OK;
    }
    case PT_MV_BINARY: {
        std::vector<std::string> items;
        if (!MapiSplitItems(stored.bytes, &items))
            return DAMAGED;
        void *p = nullptr;
        // An empty list still asks for room for one element, so the request is never for zero
        // bytes; cValues then says 0.
        if (MapiAllocateMore(static_cast<ULONG>(sizeof(SBinary) * (items.size() ? items.size() : 1)), pParent, &p) != S_OK)
            return NO_MEMORY;
        SBinary *pBins = static_cast<SBinary *>(p);
        for (size_t i = 0; i < items.size(); ++i) {
            void *pb = nullptr;
            // Each item gets a block of its own, at least one byte long, chained to the same
            // parent and not to the array, so one free of the parent releases them all.
            if (MapiAllocateMore(static_cast<ULONG>(items[i].size() ? items[i].size() : 1), pParent, &pb) != S_OK)
                return NO_MEMORY;
            std::memcpy(pb, items[i].data(), items[i].size());
            pBins[i].cb = static_cast<ULONG>(items[i].size());
            pBins[i].lpb = static_cast<LPBYTE>(pb);
        }
        pValue->Value.MVbin.cValues = static_cast<ULONG>(items.size());
        pValue->Value.MVbin.lpbin = pBins;
        return S_OK;
    }
    case PT_MV_UNICODE: {
        std::vector<std::string> items;
        if (!MapiSplitItems(stored.bytes, &items))
            return DAMAGED;
        void *p = nullptr;
        if (MapiAllocateMore(static_cast<ULONG>(sizeof(LPWSTR) * (items.size() ? items.size() : 1)), pParent, &p) !=
            S_OK)
            return NO_MEMORY;
        LPWSTR *ppsz = static_cast<LPWSTR *>(p);
        for (size_t i = 0; i < items.size(); ++i) {
            // List items are kept as UTF-8, unlike a single PT_UNICODE value, which is held as
            // UTF-16. MapiStoredFrom makes the opposite conversion.
            std::u16string text = MapiUtf16(items[i]);
            ppsz[i] = MapiCopyText(text.c_str(), text.size(), pParent);
            if (!ppsz[i])
                return NO_MEMORY;
        }
        pValue->Value.MVszW.cValues = static_cast<ULONG>(items.size());
        pValue->Value.MVszW.lppszW = ppsz;
        return S_OK;
    }
    case PT_MV_LONG: {
        // Integers are packed without lengths, so the size alone tells the count: 12 bytes are
        // three values, while 10 bytes leave a partial one and count as damage.
        if (stored.bytes.size() % 4)
            return DAMAGED;
        size_t n = stored.bytes.size() / 4;
        void *p = nullptr;
        if (MapiAllocateMore(static_cast<ULONG>(4 * (n ? n : 1)), pParent, &p) != S_OK)
            return NO_MEMORY;
        std::memcpy(p, stored.bytes.data(), 4 * n);
        pValue->Value.MVl.cValues = static_cast<ULONG>(n);
        pValue->Value.MVl.lpl = static_cast<LONG *>(p);
        return S_OK;
    }
    case PT_DOUBLE:
    case PT_APPTIME:
        pValue->Value.dbl = stored.dbl;
        return S_OK;
    case PT_R4:
        pValue->Value.flt = static_cast<float>(stored.dbl);
        return S_OK;
    case PT_I2:
        pValue->Value.i = static_cast<SHORT>(stored.nInt);
        return S_OK;
    case PT_BOOLEAN:
        // Any nonzero stored integer reads as 1.
        pValue->Value.b = static_cast<USHORT>(stored.nInt != 0);
        return S_OK;
    case PT_I8:
        pValue->Value.li.QuadPart = stored.nInt;
        return S_OK;
    case PT_SYSTIME:
        // The 64-bit time is split into its halves: 0x01D0000012345678 gives a high part of
        // 0x01D00000 and a low part of 0x12345678. MapiStoredFrom joins them again.
        pValue->Value.ft.dwLowDateTime = static_cast<DWORD>(stored.nInt & 0xFFFFFFFF);
        pValue->Value.ft.dwHighDateTime = static_cast<DWORD>(static_cast<unsigned long long>(stored.nInt) >> 32);
        return S_OK;
    // PT_LONG lands here, and so does any type without a case of its own: it is answered as the
    // low 32 bits of the stored integer and never fails.
    default:
        pValue->Value.l = static_cast<LONG>(stored.nInt);
        return S_OK;
    }
}

// Rebuilds the entry identifier from the object's kind and row number, so it asks the store file
// once more while the error is being reported.
std::u16string MapiDamagedText(ULONG ulTag, const MapiDbRef &db, LONGLONG nId)
{
    std::string id = CMapiDb::EntryId(db->Kind(nId), nId);
    // The fixed text with its eight hex digits takes 49 bytes including the terminator. The
    // identifier is joined on as a std::string, so its length does not count against this buffer.
    char sz[96];
    std::snprintf(sz, sizeof sz, "The stored value of property 0x%08X of item ", static_cast<unsigned>(ulTag));
    std::string text = sz + MapiHex(id.data(), id.size()) + " is damaged.";
    // Widens char by char, which is right only while the message stays plain ASCII.
    return std::u16string(text.begin(), text.end());
}

// The reverse of MapiFillValue. It sets the tag and only the field its type uses, so pass a fresh
// STStoredValue, and discard it on false because it may be half filled. A null string pointer is
// stored as empty text, but a null array or byte pointer with a nonzero count is refused.
bool MapiStoredFrom(const SPropValue &value, STStoredValue *pStored)
{
    pStored->ulTag = value.ulPropTag;
    switch (PROP_TYPE(value.ulPropTag)) {
    case PT_UNICODE:
        pStored->text = value.Value.lpszW ? std::u16string(value.Value.lpszW) : std::u16string();
        return true;
    case PT_STRING8:
        pStored->text = MapiWiden(value.Value.lpszA ? value.Value.lpszA : "", MAPI_ANSI_CODE_PAGE);
        return true;
    case PT_BINARY:
        if (value.Value.bin.cb && !value.Value.bin.lpb)
            return false;
        // A value of zero length may come with a null pointer; another pointer then stands in, and
        // with a count of 0 nothing is read from it.
        pStored->bytes.assign(reinterpret_cast<const char *>(value.Value.bin.lpb ? value.Value.bin.lpb
                                                                                   : reinterpret_cast<const BYTE *>("")),
                              value.Value.bin.cb);
        return true;
    case PT_MV_BINARY:
        if (value.Value.MVbin.cValues && !value.Value.MVbin.lpbin)
            return false;
        pStored->bytes.clear();
        for (ULONG i = 0; i < value.Value.MVbin.cValues; ++i) {
            const SBinary &bin = value.Value.MVbin.lpbin[i];
            if (bin.cb && !bin.lpb)
                return false;
            // Same layout as MapiAppendItem writes: the length first, then the bytes.
            uint32_t n = bin.cb;
            pStored->bytes.append(reinterpret_cast<const char *>(&n), 4);
            pStored->bytes.append(reinterpret_cast<const char *>(bin.lpb ? bin.lpb : reinterpret_cast<const BYTE *>("")),
                                  bin.cb);
        }
        return true;
    case PT_MV_UNICODE:
        if (value.Value.MVszW.cValues && !value.Value.MVszW.lppszW)
            return false;
        pStored->bytes.clear();
        for (ULONG i = 0; i < value.Value.MVszW.cValues; ++i) {
            const char16_t *psz = value.Value.MVszW.lppszW[i];
            // A null entry becomes an empty item instead of being skipped, so the count and the
            // positions of the others are kept.
            std::string utf8 = MapiUtf8(psz ? std::u16string(psz) : std::u16string());
            MapiAppendItem(&pStored->bytes, utf8.data(), static_cast<uint32_t>(utf8.size()));
        }
        return true;
    case PT_MV_LONG:
        if (value.Value.MVl.cValues && !value.Value.MVl.lpl)
            return false;
        pStored->bytes.assign(reinterpret_cast<const char *>(value.Value.MVl.lpl ? value.Value.MVl.lpl : nullptr),
                              value.Value.MVl.lpl ? 4 * value.Value.MVl.cValues : 0);
        return true;
    case PT_DOUBLE:
    case PT_APPTIME:
        pStored->dbl = value.Value.dbl;
        return true;
    case PT_R4:
        // Widening a float to double loses nothing, so the cast back in MapiFillValue returns the
        // same number.
        pStored->dbl = value.Value.flt;
        return true;
    case PT_I2:
        pStored->nInt = value.Value.i;
        return true;
    case PT_BOOLEAN:
        pStored->nInt = value.Value.b != 0;
        return true;
    case PT_LONG:
        pStored->nInt = value.Value.l;
        return true;
    case PT_I8:
        pStored->nInt = value.Value.li.QuadPart;
        return true;
    case PT_SYSTIME:
        // The high half is widened before the shift, because shifting a 32-bit value by 32 is
        // undefined.
        pStored->nInt = static_cast<LONGLONG>((static_cast<unsigned long long>(value.Value.ft.dwHighDateTime) << 32) |
                                              value.Value.ft.dwLowDateTime);
        return true;
    // Unlike MapiFillValue, which reads an unlisted type as an integer, storing one is refused;
    // SetProps reports it as MAPI_E_BAD_VALUE.
    default:
        return false;
    }
}

// Goes through Enter so that the call is logged and can fail by script; the flags serve only the
// log.
template <class I>
HRESULT CMapiPropObject<I>::SaveChanges(ULONG ulFlags)
{
    HRESULT hr;
    if (this->Enter("SaveChanges", MapiArgU(ulFlags), &hr))
        return hr;
    return S_OK; /* every value went to the file when it was set */
}

// Answers one entry per tag, in the order asked, and sets the caller's outputs only once all have
// been read. Three tags with the second missing give a count of 3, a PT_ERROR entry at index 1 and
// MAPI_W_ERRORS_RETURNED. The caller frees the single block, which takes every text and byte array
// with it.
template <class I>
HRESULT CMapiPropObject<I>::GetProps(LPSPropTagArray lpTags, ULONG ulFlags, ULONG *lpc, LPSPropValue *lppValues)
{
    HRESULT hr;
    if (this->Enter("GetProps", MapiArgTags(lpTags) + ", " + MapiArgU(ulFlags), &hr))
        return hr;
    if (!lpc || !lppValues)
        return MAPI_E_INVALID_PARAMETER;
    *lpc = 0;
    *lppValues = nullptr;
    // A null tag array asks for every property the file lists for the object.
    std::vector<ULONG> tags;
    if (lpTags)
        tags.assign(lpTags->aulPropTag, lpTags->aulPropTag + lpTags->cValues);
    else
        tags = m_db->PropTags(m_nId);
    void *pBlock = nullptr;
    if (MapiAllocate(static_cast<ULONG>(sizeof(SPropValue) * (tags.empty() ? 1 : tags.size())), &pBlock) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    SPropValue *pValues = static_cast<SPropValue *>(pBlock);
    bool bMissing = false;
    for (size_t i = 0; i < tags.size(); ++i) {
        STStoredValue stored;
        if (!Lookup(tags[i], &stored)) {
            // Keeps the identifier and swaps only the type, so 0x0037001F becomes 0x0037000A and
            // the caller can still tell which property was missing.
            pValues[i].ulPropTag = CHANGE_PROP_TYPE(tags[i], PT_ERROR);
            pValues[i].dwAlignPad = 0;
            pValues[i].Value.err = MAPI_E_NOT_FOUND;
            bMissing = true;
            continue;
        }
        // A missing property costs one entry, but a damaged one or lack of memory fails the whole
        // call.
        HRESULT hrFill = MapiFillValue(stored, &pValues[i], pBlock);
        if (hrFill != S_OK) {
            MapiFree(pBlock);
            if (hrFill == MAPI_E_CORRUPT_DATA)
                this->SetErrorText(MapiDamagedText(stored.ulTag, m_db, m_nId));
            return hrFill;
        }
    }
    /* Values the file could not give are not missing ones. */
    if (CMapiDb::Failed()) {
        // Enter cleared the failure record when the call began, so this failure comes from the
        // call's own reads. The entries already marked as not found cannot be relied on and go
        // with the block.
        MapiFree(pBlock);
        return MAPI_E_BUSY;
    }
    *lpc = static_cast<ULONG>(tags.size());
    *lppValues = pValues;
    return bMissing ? MAPI_W_ERRORS_RETURNED : S_OK;
}

// Lists straight from the store file and not through Lookup, so a value that only an override of
// Lookup supplies does not appear here.
template <class I>
HRESULT CMapiPropObject<I>::GetPropList(ULONG ulFlags, LPSPropTagArray *lppTags)
{
    HRESULT hr;
    if (this->Enter("GetPropList", MapiArgU(ulFlags), &hr))
        return hr;
    if (!lppTags)
        return MAPI_E_INVALID_PARAMETER;
    std::vector<ULONG> tags = m_db->PropTags(m_nId);
    if (CMapiDb::Failed())
        return MAPI_E_BUSY;
    void *p = nullptr;
    if (MapiAllocate(static_cast<ULONG>(CbNewSPropTagArray(tags.size())), &p) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    SPropTagArray *pTags = static_cast<SPropTagArray *>(p);
    pTags->cValues = static_cast<ULONG>(tags.size());
    for (size_t i = 0; i < tags.size(); ++i)
        pTags->aulPropTag[i] = tags[i];
    *lppTags = pTags;
    return S_OK;
}

// Reads the value first and hands it to a new stream together with the object's row. The checks
// run in a fixed order: interface and type, then a failed read, then absence, so MAPI_CREATE never
// turns an unreadable value into an empty one.
template <class I>
HRESULT CMapiPropObject<I>::OpenProperty(ULONG ulPropTag, const IID *lpiid, ULONG ulOptions, ULONG ulFlags,
                                         IUnknown **lppUnk)
{
    HRESULT hr;
    if (this->Enter("OpenProperty", MapiArgU(ulPropTag) + ", " + MapiArgPtr(lpiid) + ", " + MapiArgU(ulOptions) +
                                        ", " + MapiArgU(ulFlags),
                    &hr))
        return hr;
    if (!lppUnk)
        return MAPI_E_INVALID_PARAMETER;
    *lppUnk = nullptr;
    /* No interface asked: the property's own, which for every property we open is a stream. */
    ULONG ulType = PROP_TYPE(ulPropTag);
    if ((lpiid && *lpiid != IID_IStream) || (ulType != PT_UNICODE && ulType != PT_STRING8 && ulType != PT_BINARY))
        return MAPI_E_INTERFACE_NOT_SUPPORTED;
    STStoredValue stored;
    bool bFound = Lookup(ulPropTag, &stored);
    /* A value the file could not give is not a missing one (nor one to create afresh). */
    if (CMapiDb::Failed())
        return MAPI_E_BUSY;
    if (!bFound) {
        if (!(ulFlags & MAPI_CREATE))
            return MAPI_E_NOT_FOUND;
        // Starts from a blank value that carries the asked tag, dropping anything Lookup may have
        // left in it. This method itself writes nothing to the file.
        stored = STStoredValue();
        stored.ulTag = ulPropTag;
    }
    IStream *pStream = MapiNewStream(m_db, m_nId, stored);
    if (!pStream)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    *lppUnk = pStream;
    return S_OK;
}

// Works in three stages: check all texts, write within one atomic step, then report the values
// that were skipped. Of three values with PR_ENTRYID second, the first and third are stored and
// the problem array holds one record with index 1.
template <class I>
HRESULT CMapiPropObject<I>::SetProps(ULONG cValues, LPSPropValue lpValues, LPSPropProblemArray *lppProblems)
{
    HRESULT hr;
    std::string args = std::to_string(cValues);
    // The log arguments are built before any parameter check, so the loop itself has to guard
    // against a null array.
    for (ULONG i = 0; lpValues && i < cValues; ++i)
        args += " " + MapiArgU(lpValues[i].ulPropTag);
    if (this->Enter("SetProps", args, &hr))
        return hr;
    // Cleared before the checks below, so the caller finds null and not a stray pointer on each
    // later error return.
    if (lppProblems)
        *lppProblems = nullptr;
    // A null array is accepted when the count is 0; the call then has nothing to write.
    if (!lpValues && cValues)
        return MAPI_E_INVALID_PARAMETER;
    if (!bWritable())
        return MAPI_E_NO_ACCESS;
    /* Checked before anything is written: the call stores all its texts or none. */
    for (ULONG i = 0; i < cValues; ++i)
        if (MapiValueHasLoneSurrogate(lpValues[i])) {
            this->SetErrorText(u"A text holds a surrogate without its pair.");
            return MAPI_E_INVALID_PARAMETER;
        }
    std::vector<SPropProblem> problems;
    /* Every value of the call or none: a call the store refused in part would leave the
     * object with some of a caller's values and not the others. */
    bool bDeleted = false;
    bool ok = m_db->Atomically([&] {
        for (ULONG i = 0; i < cValues; ++i) {
            STStoredValue stored;
            ULONG ulTag = lpValues[i].ulPropTag;
            // Compares identifiers without the type, so naming one of these properties with
            // another type does not get past the test.
            bool bComputed = PROP_ID(ulTag) == PROP_ID(PR_ENTRYID) || PROP_ID(ulTag) == PROP_ID(PR_OBJECT_TYPE);
            if (bComputed || !MapiStoredFrom(lpValues[i], &stored)) {
                // A value that cannot be stored is noted and passed over without ending the atomic
                // step; only a write refused by the store does that. The index is the position in
                // the caller's array.
                problems.push_back({i, ulTag, bComputed ? MAPI_E_COMPUTED : MAPI_E_BAD_VALUE});
                continue;
            }
            if (!m_db->SetProp(m_nId, stored)) {
                // Finds out why the write was refused: an object that no longer has a kind has
                // been deleted, unless the file was merely busy, which must not be reported as a
                // deletion.
                bDeleted = !m_db->Kind(m_nId) && !CMapiDb::Busy();
                return false;
            }
        }
        return true;
    });
    if (!ok)
        return bDeleted ? MAPI_E_OBJECT_DELETED : CMapiDb::Busy() ? MAPI_E_BUSY : MAPI_E_DISK_ERROR;
    // Skipped values do not change the result: the call answers S_OK, and the array alone names
    // them.
    if (problems.empty() || !lppProblems)
        return S_OK;
    void *p = nullptr;
    if (MapiAllocate(static_cast<ULONG>(CbNewSPropProblemArray(problems.size())), &p) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    SPropProblemArray *pArray = static_cast<SPropProblemArray *>(p);
    pArray->cProblem = static_cast<ULONG>(problems.size());
    for (size_t i = 0; i < problems.size(); ++i)
        pArray->aProblem[i] = problems[i];
    *lppProblems = pArray;
    return S_OK;
}

// Removes all the named properties or none. lppProblems is only ever set to null, so a failure
// shows in the result and not in a problem array.
template <class I>
HRESULT CMapiPropObject<I>::DeleteProps(LPSPropTagArray lpTags, LPSPropProblemArray *lppProblems)
{
    HRESULT hr;
    if (this->Enter("DeleteProps", MapiArgTags(lpTags), &hr))
        return hr;
    if (lppProblems)
        *lppProblems = nullptr;
    if (!lpTags)
        return MAPI_E_INVALID_PARAMETER;
    if (!bWritable())
        return MAPI_E_NO_ACCESS;
    /* A removal the store refuses is a failure as a refused write is: the caller would
     * otherwise go on as if the value were gone while the next reader still finds it. */
    bool ok = m_db->Atomically([&] {
        // The first refused removal ends the loop, and returning false makes the whole step fail,
        // including the removals before it.
        for (ULONG i = 0; i < lpTags->cValues; ++i)
            if (!m_db->DeleteProp(m_nId, lpTags->aulPropTag[i]))
                return false;
        return true;
    });
    return ok ? S_OK : CMapiDb::Busy() ? MAPI_E_BUSY : MAPI_E_DISK_ERROR;
}

// The call still passes through Enter inside NoSupport, so it is logged and a scripted failure
// takes the place of MAPI_E_NO_SUPPORT.
template <class I>
HRESULT CMapiPropObject<I>::CopyTo(ULONG, const IID *, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, const IID *, void *,
                                   ULONG, LPSPropProblemArray *)
{
    return NoSupport("CopyTo");
}

template <class I>
HRESULT CMapiPropObject<I>::CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, const IID *, void *, ULONG,
                                      LPSPropProblemArray *)
{
    return NoSupport("CopyProps");
}

// The output arguments are left untouched, so a caller must go by the result before reading them.
template <class I>
HRESULT CMapiPropObject<I>::GetNamesFromIDs(LPSPropTagArray *, LPGUID, ULONG, ULONG *, LPMAPINAMEID **)
{
    return NoSupport("GetNamesFromIDs");
}

// Answers one tag per name, in order. A known name with identifier 0x8001 gives 0x80010000, an
// unresolved one gives 0x0000000A, and one unresolved name is enough for MAPI_W_ERRORS_RETURNED.
template <class I>
HRESULT CMapiPropObject<I>::GetIDsFromNames(ULONG cPropNames, LPMAPINAMEID *lppPropNames, ULONG ulFlags,
                                            LPSPropTagArray *lppTags)
{
    HRESULT hr;
    if (this->Enter("GetIDsFromNames", MapiArgU(cPropNames) + ", " + MapiArgU(ulFlags), &hr))
        return hr;
    // A count of zero is refused, so this call cannot be used to list every name.
    if (!lppTags || !cPropNames || !lppPropNames)
        return MAPI_E_INVALID_PARAMETER;
    *lppTags = nullptr;
    void *p = nullptr;
    if (MapiAllocate(static_cast<ULONG>(CbNewSPropTagArray(cPropNames)), &p) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    SPropTagArray *pTags = static_cast<SPropTagArray *>(p);
    pTags->cValues = cPropNames;
    // Names are resolved within the store the object belongs to. If no store is found, no name is
    // looked up and all come back unresolved.
    LONGLONG nStore = m_db->StoreOf(m_nId);
    bool bAll = true;
    for (ULONG i = 0; i < cPropNames; ++i) {
        const MAPINAMEID *pName = lppPropNames[i];
        ULONG ulId = 0;
        // A null entry, a missing GUID or an unknown kind leaves this one name unresolved without
        // failing the others.
        if (nStore && pName && pName->lpguid && (pName->ulKind == MNID_ID || pName->ulKind == MNID_STRING)) {
            std::u16string name;
            if (pName->ulKind == MNID_STRING && pName->Kind.lpwstrName)
                name = pName->Kind.lpwstrName;
            // Kind is a union, so lID has a meaning only for MNID_ID, and ulKind goes along to
            // tell the cases apart. A string name that is null or empty is not looked up, so
            // MAPI_CREATE cannot register it.
            if (pName->ulKind == MNID_ID || !name.empty())
                ulId = m_db->NamedId(nStore, *pName->lpguid, pName->ulKind, pName->Kind.lID, name,
                                     (ulFlags & MAPI_CREATE) != 0);
        }
        /* A known name answers its identifier with no type: the caller adds the one it reads. */
        pTags->aulPropTag[i] = ulId ? PROP_TAG(0u, ulId) : PROP_TAG(PT_ERROR, PROP_ID_NULL);
        bAll = bAll && ulId;
    }
    /* A name the file could not be asked about is not an unknown one. */
    if (CMapiDb::Failed()) {
        MapiFree(pTags);
        return MAPI_E_BUSY;
    }
    *lppTags = pTags;
    return bAll ? S_OK : MAPI_W_ERRORS_RETURNED;
}

// The method bodies are in this source file and not in the header, so each interface the template
// is used with needs its line here; without it, code elsewhere that uses the class would not link.
template class CMapiPropObject<IMsgStore>;
template class CMapiPropObject<IMAPIFolder>;
template class CMapiPropObject<IMessage>;
template class CMapiPropObject<IProfSect>;
template class CMapiPropObject<IMAPIStatus>;
template class CMapiPropObject<IAttach>;
