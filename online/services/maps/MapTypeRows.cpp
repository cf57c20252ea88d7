/*
 * The accessors of the map properties (see MapTypeRows.h).  Values arrive and leave in the
 * machine's native forms: reals as 8 bytes, integers and booleans as 32 bits, a character as one
 * byte, a wide text as a pointer to UTF-16 text, an object as its VM-facing interface.
 */
#include "MapTypeRows.h"

#include "GglAccessors.h"

#include <cstring>

namespace {

// Checks the machine's untyped pointer before use. The result can be null, so each accessor tests
// it before calling a method.
template <typename Class>
Class *As(void *pNative)
{
    return CXMapTypeOps<Class>::As(pNative);
}

// Copies the bytes instead of dereferencing, so pValue needs no particular alignment. A null
// pValue reads as zero, which makes a numeric setter store 0 and gives WideOf a null text pointer.
template <typename T>
T Read(const void *pValue)
{
    T value{};
    if (pValue)
        std::memcpy(&value, pValue, sizeof(T));
    return value;
}

// The address of the value is what gets passed, so the variable's type must agree with the
// language code: a double for LANGCODE_REAL.
INT_PTR DeliverReal(VmCallFrame *pFrame, double d) { return nGglDeliver(pFrame, &d, LANGCODE_REAL); }
// Integers and booleans share the 32-bit form and only the code tells them apart, which is why the
// boolean getters pass LANGCODE_BOOLEAN.
INT_PTR DeliverInt(VmCallFrame *pFrame, int32_t n, DWORD dwCode = LANGCODE_INTEGER)
{
    return nGglDeliver(pFrame, &n, dwCode);
}
// A wide text is delivered as the address of a pointer to it; a null text is replaced by an empty
// one so that this pointer is not null.
INT_PTR DeliverWide(VmCallFrame *pFrame, const WCHAR *psz)
{
    const WCHAR *pszText = psz ? psz : u"";
    return nGglDeliver(pFrame, &pszText, LANGCODE_WIDE);
}
// A null object is still delivered, as a null interface, so the getter gives a value in that case
// too.
INT_PTR DeliverObject(VmCallFrame *pFrame, CXLanguageObject *pObject)
{
    IXLangVmFacing *pFacing = nullptr;
    if (pObject) {
        pObject->AddRef(); /* the machine's reference */
        pFacing = pObject->VmFacing();
    }
    return nGglDeliver(pFrame, &pFacing, LANGCODE_OBJECT);
}

// Two nulls are possible, the value's address and the text pointer stored there, and both become
// an empty text. SetSize accepts that text and SetFormat refuses it.
const WCHAR *WideOf(const void *pValue)
{
    const WCHAR *psz = Read<const WCHAR *>(pValue);
    return psz ? psz : u"";
}

// An unchecked cast: pError has to be null or the call's CXError. Null is allowed, as RaiseIfClear
// tests for it.
CXError *ErrorOf(void *pError) { return static_cast<CXError *>(pError); }

} // namespace

/* ---- gglChemin ------------------------------------------------------------------------------ */

template <>
INT_PTR nMapGet<0xD8>(void *p, VmCallFrame *f, void *)
{
    gglChemin *pPath = As<gglChemin>(p);
    return DeliverInt(f, pPath ? pPath->Colour() : 0);
}
// The comma expression runs the setter and then yields 1, since a path's colour has no refusal to
// report; a marker's SetColour, by contrast, decides the answer itself.
template <>
INT_PTR nMapSet<0xD8>(void *p, const void *v, VmCallFrame *, void *)
{
    gglChemin *pPath = As<gglChemin>(p);
    return pPath ? (pPath->SetColour(Read<int32_t>(v)), 1) : 0;
}
template <>
INT_PTR nMapGet<0xD9>(void *p, VmCallFrame *f, void *)
{
    gglChemin *pPath = As<gglChemin>(p);
    return DeliverInt(f, pPath ? pPath->Opacity() : 0);
}
// No range is applied in this accessor; PathText bounds the percentage when it builds the query.
template <>
INT_PTR nMapSet<0xD9>(void *p, const void *v, VmCallFrame *, void *)
{
    gglChemin *pPath = As<gglChemin>(p);
    return pPath ? (pPath->SetOpacity(Read<int32_t>(v)), 1) : 0;
}
template <>
INT_PTR nMapGet<0xDA>(void *p, VmCallFrame *f, void *)
{
    gglChemin *pPath = As<gglChemin>(p);
    return DeliverInt(f, pPath ? pPath->Weight() : 0);
}
template <>
INT_PTR nMapSet<0xDA>(void *p, const void *v, VmCallFrame *, void *)
{
    gglChemin *pPath = As<gglChemin>(p);
    return pPath ? (pPath->SetWeight(Read<int32_t>(v)), 1) : 0;
}

/* ---- gglCoordonnee -------------------------------------------------------------------------- */

template <>
INT_PTR nMapGet<0x102>(void *p, VmCallFrame *f, void *)
{
    gglCoordonnee *pPoint = As<gglCoordonnee>(p);
    return DeliverReal(f, pPoint ? pPoint->Latitude() : 0.0);
}
// Setting a coordinate also marks the point as set, and a map's extent is ignored until that mark
// is there.
template <>
INT_PTR nMapSet<0x102>(void *p, const void *v, VmCallFrame *, void *)
{
    gglCoordonnee *pPoint = As<gglCoordonnee>(p);
    return pPoint ? (pPoint->SetLatitude(Read<double>(v)), 1) : 0;
}
template <>
INT_PTR nMapGet<0x103>(void *p, VmCallFrame *f, void *)
{
    gglCoordonnee *pPoint = As<gglCoordonnee>(p);
    return DeliverReal(f, pPoint ? pPoint->Longitude() : 0.0);
}
// A null value reads as 0.0 and still marks the point as set.
template <>
INT_PTR nMapSet<0x103>(void *p, const void *v, VmCallFrame *, void *)
{
    gglCoordonnee *pPoint = As<gglCoordonnee>(p);
    return pPoint ? (pPoint->SetLongitude(Read<double>(v)), 1) : 0;
}

/* ---- gglMarqueur ---------------------------------------------------------------------------- */

template <>
INT_PTR nMapGet<0x105>(void *p, VmCallFrame *f, void *)
{
    gglMarqueur *pMarker = As<gglMarqueur>(p);
    return DeliverReal(f, pMarker ? pMarker->Latitude() : 0.0);
}
template <>
INT_PTR nMapSet<0x105>(void *p, const void *v, VmCallFrame *, void *)
{
    gglMarqueur *pMarker = As<gglMarqueur>(p);
    return pMarker ? (pMarker->SetLatitude(Read<double>(v)), 1) : 0;
}
template <>
INT_PTR nMapGet<0x106>(void *p, VmCallFrame *f, void *)
{
    gglMarqueur *pMarker = As<gglMarqueur>(p);
    return DeliverReal(f, pMarker ? pMarker->Longitude() : 0.0);
}
template <>
INT_PTR nMapSet<0x106>(void *p, const void *v, VmCallFrame *, void *)
{
    gglMarqueur *pMarker = As<gglMarqueur>(p);
    return pMarker ? (pMarker->SetLongitude(Read<double>(v)), 1) : 0;
}
template <>
INT_PTR nMapGet<0x107>(void *p, VmCallFrame *f, void *)
{
    gglMarqueur *pMarker = As<gglMarqueur>(p);
    return DeliverWide(f, pMarker ? pMarker->SizeText() : u"");
}
// The && keeps SetSize from running on a null marker; that case answers 0 without raising an
// error, while an unknown size raises 600016.
template <>
INT_PTR nMapSet<0x107>(void *p, const void *v, VmCallFrame *, void *e)
{
    gglMarqueur *pMarker = As<gglMarqueur>(p);
    return pMarker && pMarker->SetSize(WideOf(v), ErrorOf(e)) ? 1 : 0;
}
template <>
INT_PTR nMapGet<0x108>(void *p, VmCallFrame *f, void *)
{
    gglMarqueur *pMarker = As<gglMarqueur>(p);
    return DeliverInt(f, pMarker ? pMarker->Colour() : 0);
}
// The whole 32-bit word is compared with the colour table, so 0x010000FF is refused although its
// low three bytes are those of red.
template <>
INT_PTR nMapSet<0x108>(void *p, const void *v, VmCallFrame *, void *e)
{
    gglMarqueur *pMarker = As<gglMarqueur>(p);
    return pMarker && pMarker->SetColour(Read<int32_t>(v), ErrorOf(e)) ? 1 : 0;
}
// The label leaves as an unsigned byte to match LANGCODE_CHAR: a stored -23 is delivered as 0xE9,
// and the setter turns 0xE9 back into -23.
template <>
INT_PTR nMapGet<0x109>(void *p, VmCallFrame *f, void *)
{
    gglMarqueur *pMarker = As<gglMarqueur>(p);
    uint8_t b = pMarker ? static_cast<uint8_t>(pMarker->Label()) : 0;
    return nGglDeliver(f, &b, LANGCODE_CHAR);
}
// No character is refused here; StyleText leaves a label out of the query unless it is an ASCII
// letter or digit.
template <>
INT_PTR nMapSet<0x109>(void *p, const void *v, VmCallFrame *, void *)
{
    gglMarqueur *pMarker = As<gglMarqueur>(p);
    return pMarker ? (pMarker->SetLabel(static_cast<int8_t>(Read<uint8_t>(v))), 1) : 0;
}

/* ---- gglParametreCarte ---------------------------------------------------------------------- */

template <>
INT_PTR nMapGet<0x10B>(void *p, VmCallFrame *f, void *)
{
    gglParametreCarte *pParameters = As<gglParametreCarte>(p);
    return DeliverWide(f, pParameters ? pParameters->Format() : u"");
}
// An empty or null text is refused with 600018, because the list of formats has no empty entry.
template <>
INT_PTR nMapSet<0x10B>(void *p, const void *v, VmCallFrame *, void *e)
{
    gglParametreCarte *pParameters = As<gglParametreCarte>(p);
    return pParameters && pParameters->SetFormat(WideOf(v), ErrorOf(e)) ? 1 : 0;
}
// There is no setter: a program changes the path in place through the object it receives, and the
// next OptionsText picks the change up.
template <>
INT_PTR nMapGet<0x10C>(void *p, VmCallFrame *f, void *)
{
    gglParametreCarte *pParameters = As<gglParametreCarte>(p);
    return DeliverObject(f, pParameters ? pParameters->Path() : nullptr);
}
template <>
INT_PTR nMapGet<0x10D>(void *p, VmCallFrame *f, void *)
{
    gglParametreCarte *pParameters = As<gglParametreCarte>(p);
    return DeliverInt(f, pParameters ? int32_t(pParameters->Flag()) : 0, LANGCODE_BOOLEAN);
}
// The word is passed on as it comes, whereas 0x110 is first reduced to 0 or 1.
template <>
INT_PTR nMapSet<0x10D>(void *p, const void *v, VmCallFrame *, void *)
{
    gglParametreCarte *pParameters = As<gglParametreCarte>(p);
    return pParameters ? (pParameters->SetFlag(DWORD(Read<int32_t>(v))), 1) : 0;
}
template <>
INT_PTR nMapGet<0x10E>(void *p, VmCallFrame *f, void *)
{
    gglParametreCarte *pParameters = As<gglParametreCarte>(p);
    return DeliverWide(f, pParameters ? pParameters->Language() : u"");
}
// The text is not checked against a list of languages; OptionsText encodes it and leaves the
// parameter out when it is empty.
template <>
INT_PTR nMapSet<0x10E>(void *p, const void *v, VmCallFrame *, void *)
{
    gglParametreCarte *pParameters = As<gglParametreCarte>(p);
    return pParameters ? (pParameters->SetLanguage(WideOf(v)), 1) : 0;
}
// The extent exists from the map's creation, so an object is delivered even when no coordinate was
// set; bUsableExtent decides whether it counts.
template <>
INT_PTR nMapGet<0x10F>(void *p, VmCallFrame *f, void *)
{
    gglParametreCarte *pParameters = As<gglParametreCarte>(p);
    return DeliverObject(f, pParameters ? pParameters->Extent() : nullptr);
}
template <>
INT_PTR nMapGet<0x110>(void *p, VmCallFrame *f, void *)
{
    gglParametreCarte *pParameters = As<gglParametreCarte>(p);
    return DeliverInt(f, pParameters ? int32_t(pParameters->Mobile()) : 0, LANGCODE_BOOLEAN);
}
// Any nonzero value becomes 1.
template <>
INT_PTR nMapSet<0x110>(void *p, const void *v, VmCallFrame *, void *)
{
    gglParametreCarte *pParameters = As<gglParametreCarte>(p);
    return pParameters ? (pParameters->SetMobile(Read<int32_t>(v) ? 1 : 0), 1) : 0;
}
