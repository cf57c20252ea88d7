/*
 * The sObject's field-value interface (see SfFieldValues.h).
 */
#include "SfFieldValues.h"

#include "GglDesc.h"
#include "SfAccessors.h"
#include "VmValue.h"
#include "WideBuffer.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

namespace {

/* The 1252 form of a UTF-16 name ("" for none). */
std::string NameOf(const WCHAR *pszName)
{
    if (!pszName || !*pszName)
        return std::string();
    // The length of -1 makes the count include the terminating zero, so 1 means an empty result
    // and 0 a failed conversion; both give the empty name. For "Name" the count is 5: five bytes
    // are reserved, the call fills them with the zero, and the resize cuts the string to 4.
    const int cb = WideCharToMultiByte(1252, 0, pszName, -1, nullptr, 0, nullptr, nullptr);
    if (cb <= 1)
        return std::string();
    std::string out(size_t(cb), '\0');
    WideCharToMultiByte(1252, 0, pszName, -1, &out[0], cb, nullptr, nullptr);
    out.resize(size_t(cb - 1));
    return out;
}

/* The value of type 16 holding the text. */
void SetTextValue(CXVmValue *pValue, const CXSharedString &text)
{
    CXVmValue::SetType(pValue, VMTYPE_TEXT, 0);
    const WCHAR *psz = text.pszText();
    CXVmValue::SetTextChars(pValue, psz, psz ? int(text.nLength()) : 0);
}

/* The text of any typed value.  A text (type 16) is read from its handle, whatever operation
 * table the value carries (the machine's own values carry none); with bTake the handle is the
 * caller's to give back and is released here, the value left untyped.  Other types convert
 * through their table. */
CXSharedString TextOfValue(STVmValue *pValue, bool bTake)
{
    CXSharedString text;
    if ((pValue->wType & VMTYPE_MASK) == VMTYPE_TEXT) {
        // The payload's pointer is placed in the handle bit for bit, with no reference added, so
        // for a moment two owners hold one text. One side must be zeroed before the handle is
        // destroyed: the payload when taking, so that a later Clear finds nothing to release, or
        // the handle when borrowing, so that its destructor leaves the caller's text alone.
        CXSharedString handle;
        std::memcpy(handle.pvSlot(), pValue->abPayload, sizeof(void *));
        if (handle.pszText())
            text.AssignN(handle.pszText(), int(handle.nLength()));
        if (bTake) {
            std::memset(pValue->abPayload, 0, sizeof(void *));
            pValue->wType = 0;
        } else {
            std::memset(handle.pvSlot(), 0, sizeof(void *));
        }
        return text;
    }
    // A value that is not a text and has no table cannot be converted and gives the empty text.
    if (!pValue->pOps)
        return text;
    // The conversion works on a copy, so the value passed in stays as it was. bTake changes
    // nothing on this path: the caller still has to clear its value.
    CXVmValue copy;
    CXVmValue::Init(&copy);
    CXVmValue::Assign(&copy, static_cast<CXVmValue *>(pValue));
    CXVmValue::GetText(&copy, &text, 0);
    CXVmValue::Clear(&copy);
    return text;
}

// One reference-counted view of a record. The destructor is private, so the object must be made
// with new and goes away through the last Release, which also gives back the record.
class CXSfFieldValues final : public IXVmFieldValues {
public:
    CXSfFieldValues(sfObjet *pRecord, CXError *pError) : m_pRecord(pRecord), m_pError(pError) { m_pRecord->AddRef(); }
    CXSfFieldValues(const CXSfFieldValues &) = delete;
    CXSfFieldValues &operator=(const CXSfFieldValues &) = delete;

    LONG AddRef() override { return ++m_nRefs; }
    LONG Release() override
    {
        // The count is kept in a local because the member no longer exists after the delete.
        const LONG n = --m_nRefs;
        if (n == 0)
            delete this;
        return n;
    }
    IXVmFieldValues *QueryFieldValues() override
    {
        AddRef();
        return this;
    }
    INT_PTR FieldSlot3(INT_PTR n) override { return n; }
    INT_PTR FieldSlot4(INT_PTR n) override { return n; }
    INT_PTR FieldSlot5() override { return 1; }
    INT_PTR FieldSlot6() override { return 1; }

    DWORD ReadToHolder(const WCHAR *pszName, IXVmValueHolder *pHolder, void *pError) override
    {
        CXSharedString text;
        if (m_pRecord->GetField(NameOf(pszName).c_str(), &text, static_cast<CXError *>(pError)) != SF_FIELD_OK)
            return VMFIELD_FAILED;
        CXVmValue value;
        CXVmValue::Init(&value);
        SetTextValue(&value, text);
        // Assign reports success as 0, so the 1 standing in for a missing holder turns into a
        // failure.
        const INT_PTR nAssigned = pHolder ? pHolder->Assign(&value, pError) : 1;
        CXVmValue::Clear(&value);
        return nAssigned == 0 ? VMFIELD_OK : VMFIELD_FAILED;
    }
    DWORD ReadToValue(const WCHAR *pszName, STVmValue *pValue, void *pError) override
    {
        CXSharedString text;
        if (m_pRecord->GetField(NameOf(pszName).c_str(), &text, static_cast<CXError *>(pError)) != SF_FIELD_OK)
            return VMFIELD_FAILED;
        // A null target still succeeds once the field has been read. The old content is cleared
        // only after that read, so a failed one leaves the target untouched.
        if (pValue) {
            auto *p = static_cast<CXVmValue *>(pValue);
            CXVmValue::Clear(p);
            SetTextValue(p, text);
        }
        return VMFIELD_OK;
    }
    DWORD WriteFromSource(const WCHAR *pszName, IXVmValueSource *pSource, INT_PTR nIndex) override
    {
        const std::string name = NameOf(pszName);
        CXError local(&gstComponentDesc);
        CXError *pError = WriteError(local);
        /* The field is there (empty) before the source is asked. */
        if (m_pRecord->SetFieldIfAbsent(name.c_str(), pError) != SF_FIELD_OK)
            return VMFIELD_FAILED;
        CXVmValue value;
        CXVmValue::Init(&value);
        // Read reports success as non-zero, the opposite of the holder's Assign. When it fails,
        // the field made above stays in the record and the write returns a failure.
        const bool bRead = pSource && pSource->Read(&value, nIndex) != 0;
        DWORD dwResult = VMFIELD_FAILED;
        if (bRead) {
            const CXSharedString text = TextOfValue(&value, true);
            dwResult = m_pRecord->SetField(name.c_str(), text.pszText(), pError) == SF_FIELD_OK ? VMFIELD_OK
                                                                                                 : VMFIELD_FAILED;
        }
        CXVmValue::Clear(&value);
        return dwResult;
    }
    DWORD WriteFromValue(const WCHAR *pszName, const STVmValue *pValue) override
    {
        // An untyped value writes nothing and counts as success: the field is neither made nor
        // emptied.
        if (!pValue || (pValue->wType & VMTYPE_MASK) == 0)
            return VMFIELD_OK;
        CXError local(&gstComponentDesc);
        // This plain structure copy shares the text handle with the caller's value, hence the
        // false below: taking it would release a text the caller still owns.
        STVmValue copy = *pValue;
        const CXSharedString text = TextOfValue(&copy, false);
        return m_pRecord->SetField(NameOf(pszName).c_str(), text.pszText(), WriteError(local)) == SF_FIELD_OK
                   ? VMFIELD_OK
                   : VMFIELD_FAILED;
    }
    INT_PTR HasValues() override { return m_pRecord->HasFields(); }
    INT_PTR Enumerate(IXVmFieldCallback *pCallback) override
    {
        if (!pCallback)
            return 0;
        // The value passed to the callback is cleared right after each call, and the callback's
        // result is not looked at, so it cannot end the walk early.
        m_pRecord->Enumerate([&](const char *pszName, const CXSharedString &text) {
            CXWideBuffer name;
            name.AssignAnsi(pszName, -1, 1252);
            CXVmValue value;
            CXVmValue::Init(&value);
            SetTextValue(&value, text);
            pCallback->Field(name.Text() ? name.Text() : u"", &value);
            CXVmValue::Clear(&value);
        });
        return 1;
    }

private:
    ~CXSfFieldValues() { m_pRecord->Release(); }

    /* Where a write's refusal goes: the error object of the access that made the interface while
     * it is clear (an error already raised stays the one the caller reads), else a local one. */
    CXError *WriteError(CXError &local) const
    {
        return m_pError && m_pError->GetState() == ERROR_STATE_CLEAR ? m_pError : &local;
    }

    std::atomic<LONG> m_nRefs{1};
    sfObjet *m_pRecord;
    CXError *m_pError;
};

} // namespace

IXVmFieldValues *NewSfFieldValues(sfObjet *pRecord, CXError *pError)
{
    return pRecord ? new (std::nothrow) CXSfFieldValues(pRecord, pError) : nullptr;
}

INT_PTR nSfObjetFieldValues(void *pObject, VmCallFrame *, void *pError)
{
    CXSfRecord *pRecord = pSfRecordOfNative(pObject);
    // The type number is checked before the downcast, so a record of another type yields a null
    // interface.
    auto *pObjet = pRecord && pRecord->TypeNumber() == GGLT_SF_OBJET ? static_cast<sfObjet *>(pRecord) : nullptr;
    return reinterpret_cast<INT_PTR>(NewSfFieldValues(pObjet, static_cast<CXError *>(pError)));
}
