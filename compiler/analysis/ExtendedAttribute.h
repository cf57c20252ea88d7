/*
 * The value objects of extended attributes: one heap object per attribute written between angle
 * brackets, kept in the attribute holder of the declared element and saved with it.
 *
 *   value kind 1  CXExtendedAttribute   no value
 *   value kind 2  CXIntegerAttribute    u32 integer
 *   value kind 3  CXStringAttribute     owned UTF-16 text (may be empty)
 *   value kind 4  CXValueAttribute      a typed value record
 *
 * Every object carries the attribute id and an owned text (empty for attributes made by
 * parsing, kept by cloning, saving and loading).  Saved form of one object, inside its item
 * block (see AttributeHolder.h): a block {u32 length, u32 id, FramedString text}, then the value
 * (kind 2 u32, kind 3 FramedString, kind 4 value record, kind 1 nothing).
 */
#ifndef KP_COMPILER_EXTENDEDATTRIBUTE_H
#define KP_COMPILER_EXTENDEDATTRIBUTE_H

#include "VmValue.h"
#include "windows.h"

class CXBinaryBuffer;

enum : DWORD {
    ATTRIBUTE_VALUE_NONE = 1,
    ATTRIBUTE_VALUE_INTEGER = 2,
    ATTRIBUTE_VALUE_TEXT = 3,
    ATTRIBUTE_VALUE_TYPED = 4,
};

/* The attribute without a value, and the common part of the others; operations in slot order. */
class CXExtendedAttribute {
public:
    CXExtendedAttribute(DWORD dwId, const WCHAR *pszText);
    CXExtendedAttribute(const CXExtendedAttribute &) = delete;
    CXExtendedAttribute &operator=(const CXExtendedAttribute &) = delete;

    virtual int IsAttribute() { return 1; }                                   /* 0 */
    virtual DWORD Id() { return m_dwId; }                                     /* 1 */
    virtual DWORD ValueKind() { return ATTRIBUTE_VALUE_NONE; }                /* 2 */
    virtual DWORD IntegerValue() { return 1; }                                /* 3 */
    virtual const WCHAR *TextValue();                                         /* 4 */
    virtual void GetValue(CXVmValue *pValue);                                 /* 5 */
    virtual CXExtendedAttribute *Clone();                                     /* 6 */
    virtual void SaveAttribute(CXBinaryBuffer *pBuffer);                      /* 7 */
    virtual int LoadAttribute(CXBinaryBuffer *pBuffer, DWORD dwVersion);      /* 8 */
    virtual void DeleteThis(int nFree);                                       /* 9 */

    /* A new object of the value kind (1 to 4) with id 0 and no text; null for another kind or
     * when memory runs out. */
    static CXExtendedAttribute *NewOfKind(DWORD dwValueKind);

    const WCHAR *Text() const { return m_pszText ? m_pszText : u""; }
    bool bValid() const { return m_pszText != nullptr; }

protected:
    virtual ~CXExtendedAttribute();
    /* Copies id and text into a clone; false when the text could not be copied. */
    bool CopyCommon(CXExtendedAttribute *pClone) const;

    DWORD m_dwId;
    WCHAR *m_pszText; /* null only when a copy failed */
};

class CXIntegerAttribute : public CXExtendedAttribute {
public:
    CXIntegerAttribute(DWORD dwId, const WCHAR *pszText, DWORD dwValue)
        : CXExtendedAttribute(dwId, pszText), m_dwValue(dwValue) {}
    DWORD ValueKind() override { return ATTRIBUTE_VALUE_INTEGER; }
    DWORD IntegerValue() override { return m_dwValue; }
    void GetValue(CXVmValue *pValue) override;
    CXExtendedAttribute *Clone() override;
    void SaveAttribute(CXBinaryBuffer *pBuffer) override;
    int LoadAttribute(CXBinaryBuffer *pBuffer, DWORD dwVersion) override;
    void SetInteger(DWORD dwValue) { m_dwValue = dwValue; }

private:
    DWORD m_dwValue;
};

class CXStringAttribute : public CXExtendedAttribute {
public:
    CXStringAttribute(DWORD dwId, const WCHAR *pszText, const WCHAR *pszValue);
    DWORD ValueKind() override { return ATTRIBUTE_VALUE_TEXT; }
    DWORD IntegerValue() override { return 0; }
    const WCHAR *TextValue() override;
    void GetValue(CXVmValue *pValue) override;
    CXExtendedAttribute *Clone() override;
    void SaveAttribute(CXBinaryBuffer *pBuffer) override;
    int LoadAttribute(CXBinaryBuffer *pBuffer, DWORD dwVersion) override;
    /* Replaces the text value; false (value kept) when memory runs out. */
    bool SetValueText(const WCHAR *pszValue);

protected:
    ~CXStringAttribute() override;

private:
    WCHAR *m_pszValue = nullptr;
};

class CXValueAttribute : public CXExtendedAttribute {
public:
    CXValueAttribute(DWORD dwId, const WCHAR *pszText);
    DWORD ValueKind() override { return ATTRIBUTE_VALUE_TYPED; }
    DWORD IntegerValue() override;
    const WCHAR *TextValue() override;
    void GetValue(CXVmValue *pValue) override;
    CXExtendedAttribute *Clone() override;
    void SaveAttribute(CXBinaryBuffer *pBuffer) override;
    int LoadAttribute(CXBinaryBuffer *pBuffer, DWORD dwVersion) override;
    CXVmValue *Value() { return &m_Value; }

protected:
    ~CXValueAttribute() override;

private:
    CXVmValue m_Value;
};

#endif /* KP_COMPILER_EXTENDEDATTRIBUTE_H */
