/*
 * The bar-code object at the virtual-machine boundary: the 36 operations that the machine (and
 * any caller holding the object from pQueryProxy(1) of kp180barc.dll) calls, in slot order, and
 * the bar-code property set (interface version 3) handed to InitFromProperties.
 *
 * Slot 34 is the object's destructor on the device; here it is one plain operation (a C++
 * virtual destructor would take two slots).  Colours are 0x00BBGGRR; "code" is 0 for success.
 */
#ifndef KP_VMBARCODE_H
#define KP_VMBARCODE_H

#include "vmpaint.h"

/* Declared ahead because slots 31 and 32 of the bar-code object take pointers to it; the full
   class follows below. */
class IXBarcodeProperties;

/* Declaration order is the binary contract: inserting, removing or reordering an operation shifts
   every later slot for callers built against the old order. Keep the names distinct too, as some
   compilers group overloads together in the table. */
class IXBarcodeObject {
public:
    virtual int GetObjectKind() = 0;                                   /* 0: 6 */
    virtual int GetInterfaceVersion() = 0;                             /* 1: 4 */
    virtual int GetComponentNumber() = 0;                              /* 2: 40 */
    /* These three hold their places: without them Release would slide from slot 6 to slot 3. */
    virtual void *Reserved3() = 0;                                     /* 3-5: the object itself */
    virtual void *Reserved4() = 0;
    virtual void *Reserved5() = 0;
    /* Not a counted release: no slot adds a reference, so one call ends the object for every
       holder of the pointer. */
    virtual void Release() = 0;                                        /* 6: deletes the object */
    virtual int Paint(HDC hdc, float fTextScale) = 0;                  /* 7 */
    /* Slot 8. The rectangle comes by pointer here, but as four separate edges in slot 16. */
    virtual int Init(int nType, LPCWSTR pszText, const RECT *pRect, DWORD dwOptions, int nRows, int nColumns) = 0;
    virtual int GetSizeInModules(int *pnWidth, int *pnHeight) = 0;     /* 9 */
    virtual LPCWSTR GetLastErrorText() = 0;                            /* 10 */
    virtual LPCWSTR GetCheckText() = 0;                                /* 11 */
    virtual int GetLastCheckValue() = 0;                               /* 12 */
    virtual void GetDimensions(int *pnRows, int *pnColumns) = 0;       /* 13 */
    virtual int SetText(LPCWSTR pszText) = 0;                          /* 14 */
    virtual int SetType(int nType, DWORD dwOptions) = 0;               /* 15 */
    virtual int SetRect(int nLeft, int nTop, int nRight, int nBottom) = 0; /* 16 */
    /* Red sits in the low byte: red 255, green 128, blue 0 is passed as 0x000080FF. */
    virtual int SetBarColour(COLORREF colour) = 0;                     /* 17 */
    virtual int SetBackColour(COLORREF colour) = 0;                    /* 18 */
    virtual COLORREF GetBarColour() = 0;                               /* 19 */
    virtual COLORREF GetBackColour() = 0;                              /* 20 */
    virtual DWORD GetOptionsMask() = 0;                                /* 21 */
    virtual int GetDimensionList(LPCWSTR *ppszList) = 0;               /* 22 */
    virtual int SetRatio(double dRatio) = 0;                           /* 23 */
    virtual int SetErrorCorrectionLevel(int nLevel) = 0;               /* 24 */
    virtual int SetRowHeight(double dHeight) = 0;                      /* 25 */
    /* Slots 26 to 29 take the type as an argument, while slots 21 and 22 have none; in 27 to 29
       the output pointer comes before the type. */
    virtual DWORD GetTypeOptionsMask(int nType) = 0;                   /* 26 */
    virtual int GetTypeDimensionList(LPCWSTR *ppszList, int nType) = 0; /* 27 */
    virtual int GetTypeDefaultRatio(double *pdRatio, int nType) = 0;   /* 28 */
    virtual int GetTypeDefaultRowHeight(double *pdHeight, int nType) = 0; /* 29 */
    virtual int SetRowWidth(int nPixels) = 0;                          /* 30 */
    virtual int InitFromProperties(IXBarcodeProperties *pProperties) = 0; /* 31 */
    /* pValue is untyped, so the compiler can't check what a caller passes. */
    virtual int FillProperties(IXBarcodeProperties *pProperties, void *pValue, int bFlag) = 0; /* 32 */
    virtual int PaintOnSurface(IXPaintSurface *pSurface, float fTextScale) = 0; /* 33 */
    /* A second destructor slot here would push Read from 35 to 36. */
    virtual void Destroy() = 0;                                        /* 34: the destructor */
    /* 35: pixels are nHeight rows of nWidth 32-bit values; the text read, or null. */
    virtual LPCWSTR Read(int nType, const DWORD *pPixels, int nHeight, int nWidth, DWORD dwOptions, int nOption) = 0;
protected:
    /* Protected and not virtual: deleting through an interface pointer doesn't compile, and the
       table gains no slot. */
    ~IXBarcodeObject() = default;
};

/* Thirty slots, also called by position. Getters and setters alternate, but text has two setters,
   so the parity changes: GetType is 7 and SetType 8, while GetRect is 12 and SetRect 13. */
class IXBarcodeProperties {
public:
    virtual void Destroy() = 0;
    /* Slot 1, as in IXBarcodeObject, but the two interfaces are numbered separately: 3 here, 4
       there. */
    virtual int GetVersion() = 0;
    /* The source isn't const because the getters aren't, and a const source couldn't be read
       through them. */
    virtual void CopyFrom(IXBarcodeProperties *pOther) = 0;
    virtual COLORREF GetBarColour() = 0;
    virtual void SetBarColour(COLORREF c) = 0;
    virtual COLORREF GetBackColour() = 0;
    virtual void SetBackColour(COLORREF c) = 0;
    virtual int GetType() = 0;
    virtual void SetType(int n) = 0;
    virtual LPCWSTR GetText() = 0;
    /* Same signature as SetText in the next slot, so the compiler won't notice if the two are
       confused. */
    virtual void SetTextShared(LPCWSTR pszHandleText) = 0;
    virtual void SetText(LPCWSTR pszText) = 0;
    virtual const RECT *GetRect() = 0;
    virtual void SetRect(const RECT *pRect) = 0;
    virtual DWORD GetOptions() = 0;
    virtual void SetOptions(DWORD dw) = 0;
    virtual int GetRows() = 0;
    virtual void SetRows(int n) = 0;
    virtual int GetColumns() = 0;
    virtual void SetColumns(int n) = 0;
    virtual double GetRatio() = 0;
    virtual void SetRatio(double d) = 0;
    virtual int GetErrorCorrectionLevel() = 0;
    virtual void SetErrorCorrectionLevel(int n) = 0;
    virtual double GetRowHeight() = 0;
    virtual void SetRowHeight(double d) = 0;
    virtual int GetModuleWidth() = 0;
    virtual void SetModuleWidth(int n) = 0;
    virtual int GetContentKind() = 0;
    /* Slot 29, the last; an addition after it leaves the existing positions unchanged. */
    virtual void SetContentKind(int n) = 0;
protected:
    ~IXBarcodeProperties() = default;
};

#endif /* KP_VMBARCODE_H */
