/*
 * The database context object of the virtual machine ("ZPContextExtended", created by the
 * object factory: class 72, module 7, version 7667806) and the description and accessor
 * objects it hands out, as operation tables in their slot order.
 *
 * Written by vmdbcontext.py: edit the tables there and run it again.  Only the slots that the
 * libraries call have names; every other slot is a placeholder that answers 0, so that the
 * named ones stay at their positions, and every slot checks its position when compiled.
 * Slots marked optional are called only for the automated tests' data sets; they answer 0 in
 * an object that does not serve them.
 * Values cross as STVmValue: the type word and the payload, never the operation table.  The
 * machine keeps its own error form: slot 265 answers an STVmErrorRecord that the caller copies.
 */
#ifndef KP_VMDBCONTEXT_H
#define KP_VMDBCONTEXT_H

#include "vmvalue.h"

#include <cstdint>

/* The factory request that creates the context. */
enum : DWORD {
    /* Class, module and version make up one request, so they change together. The slot positions
       further down belong to the object that this request creates. */
    ZPCONTEXT_CLASS = 72,
    ZPCONTEXT_MODULE = 7,
    /* The positions in IXZPContext hold for an object of this version. The compile-time slot
       checks compare the header only with itself, so after a change of version each named position
       has to be confirmed against the new object. */
    ZPCONTEXT_VERSION = 7667806,
};
/* The u prefix makes a string of char16_t units, that is UTF-16. An L string would have 32-bit
   units on Linux and would not match a reader that expects 16-bit ones. */
#define ZPCONTEXT_CLASS_NAME u"ZPContextExtended"

/* Options and modes the callers pass. */
enum : DWORD {
    /* Goes to nAddRecord (slot 16) as dwOptions. As a number it is 1024 + 128, so it contains the
       value of ZPOPT_KEY_ORDER. The two belong to different operations, so pass each one whole and
       do not combine or swap them. */
    ZPOPT_ADD = 1152,
    /* Goes to nReadFirst (slot 92), which starts a walk through a file in key order. nReadNext
       (slot 95) then carries the walk on. */
    ZPOPT_KEY_ORDER = 128,
    /* Goes to nRestorePosition (slot 118). nSavePosition (slot 119) has a parameter of the same
       name, dwOptions, but this value is noted for the restoring side only. */
    ZPOPT_RESTORE = 12,
    /* Last argument of nRecordWord (slot 403). In this mode *pdwValue is the output, so the caller
       reads it after the call. */
    ZPWORD_READ = 0,
    /* The opposite direction through the same pointer: *pdwValue is the input and must be set
       before the call. The two modes are 0 and 2, not 0 and 1, so a C++ bool cannot be passed in
       their place. */
    ZPWORD_WRITE = 2,
    /* Goes in as nProperty of the accessor's slots 18 and 19. That parameter is an int, and 92
       converts to it unchanged. That slot 92 of the context is nReadFirst has nothing to do with
       this number. */
    ZPPROP_NULL = 92,
};

/* A context's (or a stand-in object's) last error: message and details, either may be null, and the
 * error number and state when the object gives them.  Owned by the context and
 * valid until its next call. */
struct STVmErrorRecord {
    /* A borrowed pointer: copy the text before calling the context again, and do not free it. Test
       the record pointer first, because slot 265 answers null when there is no error, and only
       then test this field. */
    const WCHAR *pszMessage;
    /* Test this apart from pszMessage: a record may carry a message without details, or details
       without a message. */
    const WCHAR *pszDetails;
    /* A 0 here does not mean that nothing went wrong. The absence of an error is shown by a null
       record from slot 265, while a record with 0 is an error without a number. */
    DWORD dwErrorId; /* 0 when the object gives none */
    /* Field order and widths are part of the form shared with the object. Two pointers and two
       32-bit words make 24 bytes in a 64-bit build (8 + 8 + 4 + 4) and 16 in a 32-bit build, with
       no padding, so a new or reordered field would break the agreement. */
    DWORD dwState;   /* 0 when the object gives none */
};

/* Each slot checks that it is the n-th virtual operation of its interface. */
#define KP_ZPSLOT(n) static_assert(__COUNTER__ - kSlotCounterBase == (n), "operation out of its slot")

/* Declared ahead so that the interfaces can name one another as pointers in their signatures
   whatever order the classes come in. */
class IXZPItemDescription;
class IXZPFileDescription;
/* The context hands these out by item name (slot 260), and a description does not lead to one:
   descriptions tell what an item is, accessors reach its value in the current record. */
class IXZPItemAccessor;

/* An item of a file description. */
class IXZPItemDescription {
public:
    /* __COUNTER__ gives a number one higher at each use. If it gives 0 here, the base is 1; the
       next use, in the check of slot 0, gives 1, and 1 - 1 = 0. Slot 42 then gets 43 - 1 = 42. The
       + 1 accounts for the use on this line itself. No other use of __COUNTER__ may come between
       here and the last slot, or the checks after it fail. */
    static constexpr int kSlotCounterBase = __COUNTER__ + 1;
    /* Each placeholder has its number in its name, so no two operations of a class are overloads
       of each other. This matters because Microsoft's compiler groups overloads of one name
       together in the operation table, which would move slots without the checks noticing: they
       count the macro's uses, not the table's entries. */
    KP_ZPSLOT(0); virtual INT_PTR Slot0(INT_PTR, INT_PTR) { return 0; }
    /* The two INT_PTR parameters are one uniform form for unnamed positions and say nothing about
       the arguments of an operation found there in a real object. A slot needs its true signature
       before it is called. */
    KP_ZPSLOT(1); virtual INT_PTR Slot1(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(2); virtual INT_PTR Slot2(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(3); virtual INT_PTR Slot3(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(4); virtual INT_PTR Slot4(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(5); virtual INT_PTR Slot5(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(6); virtual INT_PTR Slot6(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(7); virtual INT_PTR Slot7(INT_PTR, INT_PTR) { return 0; }
    /* Slots 0 to 8 are nine placeholders that bring Release to position 9. On a 64-bit build each
       entry takes 8 bytes, so Release is read at byte 72 of the table. */
    KP_ZPSLOT(8); virtual INT_PTR Slot8(INT_PTR, INT_PTR) { return 0; }
    /* 9: release */
    KP_ZPSLOT(9); virtual int Release() = 0;
    /* Six placeholders, 10 to 15, lead up to the name at 16. The file description has the same two
       positions for its release and its name; the slots after 16 differ between the two
       interfaces. */
    KP_ZPSLOT(10); virtual INT_PTR Slot10(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(11); virtual INT_PTR Slot11(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(12); virtual INT_PTR Slot12(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(13); virtual INT_PTR Slot13(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(14); virtual INT_PTR Slot14(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(15); virtual INT_PTR Slot15(INT_PTR, INT_PTR) { return 0; }
    /* 16: the item's name */
    KP_ZPSLOT(16); virtual const WCHAR *pszName() = 0;
    KP_ZPSLOT(17); virtual INT_PTR Slot17(INT_PTR, INT_PTR) { return 0; }
    /* 18: array elements (1 for a plain item) */
    KP_ZPSLOT(18); virtual int nElementCount() = 0;
    /* 19: size in bytes */
    KP_ZPSLOT(19); virtual int nSize() = 0;
    /* Slot 20 is unnamed here, while IXZPItemAccessor has its element count at 20. The
       description's own count is at 18, so the two numbers must not be mixed up. */
    KP_ZPSLOT(20); virtual INT_PTR Slot20(INT_PTR, INT_PTR) { return 0; }
    /* 21: type code (1 and 28: automatic identifiers) */
    KP_ZPSLOT(21); virtual int nType() = 0;
    /* Eight placeholders, 22 to 29, between the type code and the key flag. Removing or adding one
       shifts the later slots, and compilation stops at the first check whose number no longer
       fits. */
    KP_ZPSLOT(22); virtual INT_PTR Slot22(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(23); virtual INT_PTR Slot23(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(24); virtual INT_PTR Slot24(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(25); virtual INT_PTR Slot25(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(26); virtual INT_PTR Slot26(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(27); virtual INT_PTR Slot27(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(28); virtual INT_PTR Slot28(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(29); virtual INT_PTR Slot29(INT_PTR, INT_PTR) { return 0; }
    /* 30: the item is a key */
    KP_ZPSLOT(30); virtual BOOL bIsKey() = 0;
    /* A single placeholder keeps bIsKey at 30 and bIsSkipped at 32 apart. */
    KP_ZPSLOT(31); virtual INT_PTR Slot31(INT_PTR, INT_PTR) { return 0; }
    /* 32: the item is not synchronised */
    KP_ZPSLOT(32); virtual BOOL bIsSkipped() = 0;
    /* 33: the item is kept for the engine's own use (optional) */
    KP_ZPSLOT(33); virtual BOOL bIsHidden() { return 0; }
    /* Six placeholders, 34 to 39, separate the questions about an item from the operations that
       build a made one. Those start at 40, as they do in the file description. */
    KP_ZPSLOT(34); virtual INT_PTR Slot34(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(35); virtual INT_PTR Slot35(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(36); virtual INT_PTR Slot36(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(37); virtual INT_PTR Slot37(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(38); virtual INT_PTR Slot38(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(39); virtual INT_PTR Slot39(INT_PTR, INT_PTR) { return 0; }
    /* 40: a made description: starts empty (no name, type 0, one element) (optional) */
    KP_ZPSLOT(40); virtual int nStart() { return 0; }
    /* 41: a made description: its name (optional) */
    KP_ZPSLOT(41); virtual int nSetName(const WCHAR *pszName) { (void)pszName; return 0; }
    /* 42: a made description: its type code (optional) */
    KP_ZPSLOT(42); virtual int nSetType(int nType) { (void)nType; return 0; }
protected:
    /* Protected, so that delete through an interface pointer does not compile and the caller has
       to use Release. Not virtual, because a virtual destructor would take places of its own in
       the operation table, which no slot check counts. */
    ~IXZPItemDescription() = default;
};
enum : int {
    /* The slot constants repeat the positions that the class fixes with its checks. No check
       compares the two, so a slot that moves has to be changed in both places. They are plain
       indexes, not byte offsets: 9 means byte 72 in a 64-bit table and byte 36 in a 32-bit one. */
    ZPITEM_SLOT_RELEASE = 9,
    /* The result is a bare pointer with no length and no separate owner, so take a copy of the
       name if it is needed after the description has been released. */
    ZPITEM_SLOT_PSZNAME = 16,
    /* A result above 1 means an array item, whose elements are then addressed one by one through
       the nElement or nIndex arguments of the accessor and of the context's slots 582 and 583. */
    ZPITEM_SLOT_NELEMENTCOUNT = 18,
    /* Bytes, not characters, and so the unit that the accessor's nReadRaw uses for its capacity.
       The description does not say here whether an array's size covers one element or all of them,
       so do not multiply by nElementCount without checking. */
    ZPITEM_SLOT_NSIZE = 19,
    /* Code that looks for an automatic identifier has to compare with both codes, 1 and 28;
       testing one of them misses the other kind. */
    ZPITEM_SLOT_NTYPE = 21,
    /* Asks the item itself. To walk only the key items, use the file description's slots 39 and 36
       instead of filtering all items with this flag. */
    ZPITEM_SLOT_BISKEY = 30,
    /* Every implementing object must supply this answer, as the operation is pure virtual, unlike
       bIsHidden in the next slot. */
    ZPITEM_SLOT_BISSKIPPED = 32,
    /* Optional with the default answer 0, which reads as false: an object that does not serve this
       slot reports its items as not hidden. A 0 therefore does not prove that the object looked at
       the question. */
    ZPITEM_SLOT_BISHIDDEN = 33,
    /* First step in building a made item description. It resets name, type and element count, so
       call it before nSetName and nSetType; called after them, it would undo them. */
    ZPITEM_SLOT_NSTART = 40,
    /* Optional, and the default ignores the name and answers 0. An implementing class should mark
       its version with override: a version with a slightly different signature would become a new
       operation at the end of its table and leave the default in this slot. */
    ZPITEM_SLOT_NSETNAME = 41,
    /* Last step before the context's nAddItemToSource takes the description. Position 42 has this
       meaning only for items; in the file description it is a placeholder. */
    ZPITEM_SLOT_NSETTYPE = 42,
};

/* A data file's description. */
class IXZPFileDescription {
public:
    /* The numbering starts afresh for this class. If the item class started at counter 0, it used
       0 to 43: one for its base and 43 for its slots. This line then gets 44 and sets the base to
       45, and slot 0 gets 45 - 45 = 0. */
    static constexpr int kSlotCounterBase = __COUNTER__ + 1;
    /* The table runs from 0 to 87, that is 88 operations, of which only a few are named. The two
       description interfaces are separate classes without a common base, so a pointer to one
       cannot be used as the other even where their positions agree. */
    KP_ZPSLOT(0); virtual INT_PTR Slot0(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(1); virtual INT_PTR Slot1(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(2); virtual INT_PTR Slot2(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(3); virtual INT_PTR Slot3(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(4); virtual INT_PTR Slot4(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(5); virtual INT_PTR Slot5(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(6); virtual INT_PTR Slot6(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(7); virtual INT_PTR Slot7(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(8); virtual INT_PTR Slot8(INT_PTR, INT_PTR) { return 0; }
    /* 9: release */
    KP_ZPSLOT(9); virtual int Release() = 0;
    /* Six placeholders, 10 to 15, the same stretch as in the item description. */
    KP_ZPSLOT(10); virtual INT_PTR Slot10(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(11); virtual INT_PTR Slot11(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(12); virtual INT_PTR Slot12(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(13); virtual INT_PTR Slot13(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(14); virtual INT_PTR Slot14(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(15); virtual INT_PTR Slot15(INT_PTR, INT_PTR) { return 0; }
    /* 16: the file's name */
    KP_ZPSLOT(16); virtual const WCHAR *pszFileName() = 0;
    /* Seventeen placeholders, 17 to 33. The item description has its element count, size, type and
       flags within this range, so calling a file description as if it were an item would reach
       operations with a different meaning. */
    KP_ZPSLOT(17); virtual INT_PTR Slot17(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(18); virtual INT_PTR Slot18(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(19); virtual INT_PTR Slot19(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(20); virtual INT_PTR Slot20(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(21); virtual INT_PTR Slot21(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(22); virtual INT_PTR Slot22(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(23); virtual INT_PTR Slot23(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(24); virtual INT_PTR Slot24(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(25); virtual INT_PTR Slot25(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(26); virtual INT_PTR Slot26(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(27); virtual INT_PTR Slot27(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(28); virtual INT_PTR Slot28(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(29); virtual INT_PTR Slot29(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(30); virtual INT_PTR Slot30(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(31); virtual INT_PTR Slot31(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(32); virtual INT_PTR Slot32(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(33); virtual INT_PTR Slot33(INT_PTR, INT_PTR) { return 0; }
    /* 34: item by index (caller releases), or null */
    KP_ZPSLOT(34); virtual IXZPItemDescription *pGetItem(int nIndex) = 0;
    /* One placeholder between pGetItem at 34 and pGetKeyItem at 36. The two have the same
       signature, so a shift by two positions would still compile at the call and give the wrong
       kind of item. */
    KP_ZPSLOT(35); virtual INT_PTR Slot35(INT_PTR, INT_PTR) { return 0; }
    /* 36: key item by index (caller releases), or null */
    KP_ZPSLOT(36); virtual IXZPItemDescription *pGetKeyItem(int nIndex) = 0;
    /* Another single placeholder. It keeps the two item getters, at 34 and 36, apart from their
       two counters at 38 and 39. */
    KP_ZPSLOT(37); virtual INT_PTR Slot37(INT_PTR, INT_PTR) { return 0; }
    /* 38: number of items */
    KP_ZPSLOT(38); virtual int nItemCount() = 0;
    /* 39: number of key items */
    KP_ZPSLOT(39); virtual int nKeyItemCount() = 0;
    /* 40: a made description: starts empty (no name, no item) (optional) */
    KP_ZPSLOT(40); virtual int nStart() { return 0; }
    /* 41: a made description: its name (optional) */
    KP_ZPSLOT(41); virtual int nSetName(const WCHAR *pszName) { (void)pszName; return 0; }
    /* Forty-five placeholders, 42 to 86, before the identifier at 87. Unlike the item description
       there is no type to set at 42: after nStart and nSetName, a made file description gets its
       items through the context's nAddItemToSource. */
    KP_ZPSLOT(42); virtual INT_PTR Slot42(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(43); virtual INT_PTR Slot43(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(44); virtual INT_PTR Slot44(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(45); virtual INT_PTR Slot45(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(46); virtual INT_PTR Slot46(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(47); virtual INT_PTR Slot47(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(48); virtual INT_PTR Slot48(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(49); virtual INT_PTR Slot49(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(50); virtual INT_PTR Slot50(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(51); virtual INT_PTR Slot51(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(52); virtual INT_PTR Slot52(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(53); virtual INT_PTR Slot53(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(54); virtual INT_PTR Slot54(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(55); virtual INT_PTR Slot55(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(56); virtual INT_PTR Slot56(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(57); virtual INT_PTR Slot57(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(58); virtual INT_PTR Slot58(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(59); virtual INT_PTR Slot59(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(60); virtual INT_PTR Slot60(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(61); virtual INT_PTR Slot61(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(62); virtual INT_PTR Slot62(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(63); virtual INT_PTR Slot63(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(64); virtual INT_PTR Slot64(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(65); virtual INT_PTR Slot65(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(66); virtual INT_PTR Slot66(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(67); virtual INT_PTR Slot67(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(68); virtual INT_PTR Slot68(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(69); virtual INT_PTR Slot69(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(70); virtual INT_PTR Slot70(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(71); virtual INT_PTR Slot71(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(72); virtual INT_PTR Slot72(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(73); virtual INT_PTR Slot73(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(74); virtual INT_PTR Slot74(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(75); virtual INT_PTR Slot75(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(76); virtual INT_PTR Slot76(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(77); virtual INT_PTR Slot77(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(78); virtual INT_PTR Slot78(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(79); virtual INT_PTR Slot79(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(80); virtual INT_PTR Slot80(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(81); virtual INT_PTR Slot81(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(82); virtual INT_PTR Slot82(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(83); virtual INT_PTR Slot83(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(84); virtual INT_PTR Slot84(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(85); virtual INT_PTR Slot85(INT_PTR, INT_PTR) { return 0; }
    /* The last placeholder of this class. The identifier that follows at 87 is at byte 696 of a
       64-bit table (87 x 8). */
    KP_ZPSLOT(86); virtual INT_PTR Slot86(INT_PTR, INT_PTR) { return 0; }
    /* 87: address of the file's 16-byte identifier */
    KP_ZPSLOT(87); virtual const BYTE *pbIdentifier() = 0;
protected:
    /* As with the item description, Release is the only way for a holder to give the object up. A
       class that implements the interface can still destroy itself, since a derived class may use
       a protected destructor. */
    ~IXZPFileDescription() = default;
};
enum : int {
    /* Owed once for each description that pGetFileDescription handed out. Item descriptions taken
       from it have their own Release and are released separately. */
    ZPFILE_SLOT_RELEASE = 9,
    /* This is the name by which the context's operations address the file in their pszFile
       arguments; the name it is stored under on disk can be set apart from it with
       nSetPhysicalName. */
    ZPFILE_SLOT_PSZFILENAME = 16,
    /* Each call that answers an item leaves the caller with something to release, so a loop over
       the items releases inside the loop. Test for null before using the result. */
    ZPFILE_SLOT_PGETITEM = 34,
    /* Takes an index among the key items, not among all items. The same number can therefore mean
       a different item here and in pGetItem, and the matching limit is nKeyItemCount. */
    ZPFILE_SLOT_PGETKEYITEM = 36,
    /* Limit for the index given to pGetItem. Using it with pGetKeyItem would go past the key items
       whenever the file has items that are not keys. */
    ZPFILE_SLOT_NITEMCOUNT = 38,
    /* Limit for the index given to pGetKeyItem. A result of 0 means that there is no key item to
       ask for. */
    ZPFILE_SLOT_NKEYITEMCOUNT = 39,
    /* Empties a made description of its name and its items, so it comes before nSetName and before
       the first nAddItemToSource. */
    ZPFILE_SLOT_NSTART = 40,
    /* The name given here decides which file nDeclareSource adds or replaces, so it has to be set
       before the source is declared. */
    ZPFILE_SLOT_NSETNAME = 41,
    /* The result carries no length: the identifier is always 16 bytes. It is binary data, so
       compare or copy it with a fixed size and not with string functions, which would stop at a
       zero byte. */
    ZPFILE_SLOT_PBIDENTIFIER = 87,
};

/* One item of a file's current record. */
class IXZPItemAccessor {
public:
    /* Carrying on the same count, with the first class starting at 0: the file class ends at 132,
       this line gets 133 and the base is 134. Slot 20, the last, gets 154 - 134 = 20. */
    static constexpr int kSlotCounterBase = __COUNTER__ + 1;
    /* Six placeholders, 0 to 5, then the two reading operations at 6 and 7. In the context,
       position 6 is Release, so the same number ends an object there and reads a value here. */
    KP_ZPSLOT(0); virtual INT_PTR Slot0(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(1); virtual INT_PTR Slot1(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(2); virtual INT_PTR Slot2(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(3); virtual INT_PTR Slot3(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(4); virtual INT_PTR Slot4(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(5); virtual INT_PTR Slot5(INT_PTR, INT_PTR) { return 0; }
    /* 6: reads the item's value (element -1: the first) */
    KP_ZPSLOT(6); virtual int nReadValue(STVmValue *pValue, int nElement, int nReserved) = 0;
    /* 7: reads the item's raw bytes; the size goes in as capacity and comes back as used */
    KP_ZPSLOT(7); virtual int nReadRaw(void *pBuffer, DWORD *pcbBuffer, int nElement, int nReserved) = 0;
    /* Six placeholders, 8 to 13. Release comes only after them, at 14, while the descriptions have
       theirs at 9. */
    KP_ZPSLOT(8); virtual INT_PTR Slot8(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(9); virtual INT_PTR Slot9(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(10); virtual INT_PTR Slot10(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(11); virtual INT_PTR Slot11(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(12); virtual INT_PTR Slot12(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(13); virtual INT_PTR Slot13(INT_PTR, INT_PTR) { return 0; }
    /* 14: release */
    KP_ZPSLOT(14); virtual int Release() = 0;
    /* Three placeholders, 15 to 17, before the property operations at 18 and 19. */
    KP_ZPSLOT(15); virtual INT_PTR Slot15(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(16); virtual INT_PTR Slot16(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(17); virtual INT_PTR Slot17(INT_PTR, INT_PTR) { return 0; }
    /* 18: writes a property (92: null) */
    KP_ZPSLOT(18); virtual int nWriteProperty(int nElement, int nProperty, const STVmValue *pValue, int nReserved) = 0;
    /* 19: reads a property (92: null) */
    KP_ZPSLOT(19); virtual int nReadProperty(int nElement, int nProperty, STVmValue *pValue, int nReserved) = 0;
    /* 20: the item's element count (1 for a plain item) (optional) */
    KP_ZPSLOT(20); virtual int nElementCount() { return 0; }
protected:
    /* Protected and not virtual as in the other interfaces, so the table ends with slot 20 and an
       accessor is given up through slot 14. */
    ~IXZPItemAccessor() = default;
};
enum : int {
    /* The value goes out through pValue, and the return value is a separate answer. For the first
       element pass -1. The result depends on which record is current, so a move to another record
       changes what is read. */
    ZPACCESSOR_SLOT_NREADVALUE = 6,
    /* *pcbBuffer works in both directions, so set it to the buffer's size again before each call
       in a loop. If a first read of a 64-byte buffer brings back 10, a second call without a reset
       would offer a capacity of only 10. */
    ZPACCESSOR_SLOT_NREADRAW = 7,
    /* The release position differs by kind of object: 6 for the context, 9 for both descriptions,
       14 here. Code that works with bare slot numbers has to know which kind of object it holds. */
    ZPACCESSOR_SLOT_RELEASE = 14,
    /* The argument order differs from nReadValue: element and property come first and the value
       third. Pass ZPPROP_NULL as the property to set or clear the null state of the item. */
    ZPACCESSOR_SLOT_NWRITEPROPERTY = 18,
    /* Same argument order as nWriteProperty, but here pValue is the output. Reading ZPPROP_NULL
       tells a null item from one that holds an empty or zero value. */
    ZPACCESSOR_SLOT_NREADPROPERTY = 19,
    /* Optional. An object that serves it answers 1 for a plain item, so the default 0 can be told
       apart as "not served". The item description's slot 18 gives the count without being
       optional. */
    ZPACCESSOR_SLOT_NELEMENTCOUNT = 20,
};

/* The database context "ZPContextExtended". */
class IXZPContext {
public:
    /* Last of the four classes. With the first one starting at counter 0, this line gets 155 and
       the base is 156, so slot 583 gets 739 - 156 = 583. The absolute numbers depend on what was
       compiled before; only the differences matter. */
    static constexpr int kSlotCounterBase = __COUNTER__ + 1;
    /* The table holds 584 operations, 0 to 583. An object that implements the interface must
       supply the pure virtual ones to be created at all, while the optional ones and the
       placeholders may be left as they are. */
    KP_ZPSLOT(0); virtual INT_PTR Slot0(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(1); virtual INT_PTR Slot1(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(2); virtual INT_PTR Slot2(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(3); virtual INT_PTR Slot3(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(4); virtual INT_PTR Slot4(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(5); virtual INT_PTR Slot5(INT_PTR, INT_PTR) { return 0; }
    /* 6: release: the object ends when its last reference goes */
    KP_ZPSLOT(6); virtual int Release() = 0;
    /* Nine placeholders, 7 to 15, between Release and nAddRecord. */
    KP_ZPSLOT(7); virtual INT_PTR Slot7(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(8); virtual INT_PTR Slot8(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(9); virtual INT_PTR Slot9(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(10); virtual INT_PTR Slot10(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(11); virtual INT_PTR Slot11(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(12); virtual INT_PTR Slot12(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(13); virtual INT_PTR Slot13(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(14); virtual INT_PTR Slot14(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(15); virtual INT_PTR Slot15(INT_PTR, INT_PTR) { return 0; }
    /* 16: adds the record buffer as a new record (options 1152); it becomes current */
    KP_ZPSLOT(16); virtual int nAddRecord(const WCHAR *pszFile, DWORD dwOptions) = 0;
    /* Three placeholders, 17 to 19. Adding a record and the step after a key search belong to
       different sequences even though they are close together in the table. */
    KP_ZPSLOT(17); virtual INT_PTR Slot17(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(18); virtual INT_PTR Slot18(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(19); virtual INT_PTR Slot19(INT_PTR, INT_PTR) { return 0; }
    /* 20: called after a key search */
    KP_ZPSLOT(20); virtual int nAfterKeySearch(const WCHAR *pszFile, const WCHAR *pszKey) = 0;
    KP_ZPSLOT(21); virtual INT_PTR Slot21(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(22); virtual INT_PTR Slot22(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(23); virtual INT_PTR Slot23(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(24); virtual INT_PTR Slot24(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(25); virtual INT_PTR Slot25(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(26); virtual INT_PTR Slot26(INT_PTR, INT_PTR) { return 0; }
    /* 27: the file lives in that directory */
    KP_ZPSLOT(27); virtual int nSetFileDirectory(const WCHAR *pszFile, const WCHAR *pszDirectory) = 0;
    /* Twenty-nine placeholders, 28 to 56, up to the two closing operations at 57 and 58. */
    KP_ZPSLOT(28); virtual INT_PTR Slot28(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(29); virtual INT_PTR Slot29(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(30); virtual INT_PTR Slot30(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(31); virtual INT_PTR Slot31(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(32); virtual INT_PTR Slot32(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(33); virtual INT_PTR Slot33(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(34); virtual INT_PTR Slot34(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(35); virtual INT_PTR Slot35(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(36); virtual INT_PTR Slot36(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(37); virtual INT_PTR Slot37(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(38); virtual INT_PTR Slot38(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(39); virtual INT_PTR Slot39(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(40); virtual INT_PTR Slot40(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(41); virtual INT_PTR Slot41(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(42); virtual INT_PTR Slot42(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(43); virtual INT_PTR Slot43(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(44); virtual INT_PTR Slot44(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(45); virtual INT_PTR Slot45(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(46); virtual INT_PTR Slot46(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(47); virtual INT_PTR Slot47(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(48); virtual INT_PTR Slot48(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(49); virtual INT_PTR Slot49(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(50); virtual INT_PTR Slot50(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(51); virtual INT_PTR Slot51(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(52); virtual INT_PTR Slot52(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(53); virtual INT_PTR Slot53(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(54); virtual INT_PTR Slot54(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(55); virtual INT_PTR Slot55(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(56); virtual INT_PTR Slot56(INT_PTR, INT_PTR) { return 0; }
    /* 57: closes the file */
    KP_ZPSLOT(57); virtual int nCloseFile(const WCHAR *pszFile) = 0;
    /* 58: closes every file and the analysis (flag 0) */
    KP_ZPSLOT(58); virtual int nCloseDatabase(DWORD dwFlag) = 0;
    /* Thirty-three placeholders, 59 to 91. The record operations, which read, seek, change and
       count, follow from 92 to 98. */
    KP_ZPSLOT(59); virtual INT_PTR Slot59(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(60); virtual INT_PTR Slot60(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(61); virtual INT_PTR Slot61(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(62); virtual INT_PTR Slot62(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(63); virtual INT_PTR Slot63(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(64); virtual INT_PTR Slot64(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(65); virtual INT_PTR Slot65(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(66); virtual INT_PTR Slot66(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(67); virtual INT_PTR Slot67(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(68); virtual INT_PTR Slot68(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(69); virtual INT_PTR Slot69(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(70); virtual INT_PTR Slot70(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(71); virtual INT_PTR Slot71(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(72); virtual INT_PTR Slot72(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(73); virtual INT_PTR Slot73(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(74); virtual INT_PTR Slot74(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(75); virtual INT_PTR Slot75(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(76); virtual INT_PTR Slot76(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(77); virtual INT_PTR Slot77(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(78); virtual INT_PTR Slot78(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(79); virtual INT_PTR Slot79(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(80); virtual INT_PTR Slot80(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(81); virtual INT_PTR Slot81(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(82); virtual INT_PTR Slot82(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(83); virtual INT_PTR Slot83(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(84); virtual INT_PTR Slot84(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(85); virtual INT_PTR Slot85(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(86); virtual INT_PTR Slot86(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(87); virtual INT_PTR Slot87(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(88); virtual INT_PTR Slot88(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(89); virtual INT_PTR Slot89(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(90); virtual INT_PTR Slot90(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(91); virtual INT_PTR Slot91(INT_PTR, INT_PTR) { return 0; }
    /* 92: first record in key order made current (options 128) */
    KP_ZPSLOT(92); virtual int nReadFirst(const WCHAR *pszFile, const WCHAR *pszKey, DWORD dwOptions) = 0;
    /* A single placeholder separates nReadFirst at 92 from nSeekKey at 94. The next-record
       operation is at 95, so the slots of a first and next walk are not neighbours. */
    KP_ZPSLOT(93); virtual INT_PTR Slot93(INT_PTR, INT_PTR) { return 0; }
    /* 94: record whose key item equals the bytes made current */
    KP_ZPSLOT(94); virtual int nSeekKey(const WCHAR *pszFile, const WCHAR *pszKey, const void *pKey, DWORD cbKey, DWORD dwOptions) = 0;
    /* 95: next record in key order; null names continue the last read */
    KP_ZPSLOT(95); virtual int nReadNext(const WCHAR *pszFile, const WCHAR *pszKey, DWORD dwOptions) = 0;
    /* Keeps nReadNext at 95 and nModifyRecord at 97 apart. One only moves and the other overwrites
       a record, so a shift by two here would turn a read into a write. */
    KP_ZPSLOT(96); virtual INT_PTR Slot96(INT_PTR, INT_PTR) { return 0; }
    /* 97: writes the record buffer over the current record */
    KP_ZPSLOT(97); virtual int nModifyRecord(const WCHAR *pszFile, DWORD dwReserved1, DWORD dwReserved2, DWORD dwOptions) = 0;
    /* 98: number of records of the file */
    KP_ZPSLOT(98); virtual int nRecordTotal(uint64_t *pTotal, const WCHAR *pszFile, DWORD dwMode) = 0;
    KP_ZPSLOT(99); virtual INT_PTR Slot99(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(100); virtual INT_PTR Slot100(INT_PTR, INT_PTR) { return 0; }
    /* 101: the file may be opened (mode 2) */
    KP_ZPSLOT(101); virtual int nCanOpenFile(const WCHAR *pszFile, const WCHAR *pszSecond, DWORD dwMode) = 0;
    /* 102: opens the analysis */
    KP_ZPSLOT(102); virtual int nOpenAnalysis(const WCHAR *pszPath, DWORD dwFlags) = 0;
    /* Seven placeholders, 103 to 109, between opening the analysis and clearing the record buffer. */
    KP_ZPSLOT(103); virtual INT_PTR Slot103(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(104); virtual INT_PTR Slot104(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(105); virtual INT_PTR Slot105(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(106); virtual INT_PTR Slot106(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(107); virtual INT_PTR Slot107(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(108); virtual INT_PTR Slot108(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(109); virtual INT_PTR Slot109(INT_PTR, INT_PTR) { return 0; }
    /* 110: clears the record buffer (items "*": all) */
    KP_ZPSLOT(110); virtual int nClearRecordBuffer(const WCHAR *pszFile, const WCHAR *pszItems) = 0;
    KP_ZPSLOT(111); virtual INT_PTR Slot111(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(112); virtual INT_PTR Slot112(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(113); virtual INT_PTR Slot113(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(114); virtual INT_PTR Slot114(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(115); virtual INT_PTR Slot115(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(116); virtual INT_PTR Slot116(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(117); virtual INT_PTR Slot117(INT_PTR, INT_PTR) { return 0; }
    /* 118: returns to a saved position (options 12) and forgets it */
    KP_ZPSLOT(118); virtual int nRestorePosition(LONG nPosition, DWORD dwOptions) = 0;
    /* 119: saves the file's current position; the handle goes out */
    KP_ZPSLOT(119); virtual int nSavePosition(LONG *pnPosition, const WCHAR *pszFile, DWORD dwOptions) = 0;
    /* Six placeholders, 120 to 125, after the pair that restores (118) and saves (119) a position.
       The restoring operation comes first in the table although it is called second. */
    KP_ZPSLOT(120); virtual INT_PTR Slot120(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(121); virtual INT_PTR Slot121(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(122); virtual INT_PTR Slot122(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(123); virtual INT_PTR Slot123(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(124); virtual INT_PTR Slot124(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(125); virtual INT_PTR Slot125(INT_PTR, INT_PTR) { return 0; }
    /* 126: sets the data directory (which: "?") */
    KP_ZPSLOT(126); virtual int nSetDataDirectory(const WCHAR *pszWhich, const WCHAR *pszDirectory) = 0;
    /* One placeholder between setting the data directory at 126 and deleting a record at 128. */
    KP_ZPSLOT(127); virtual INT_PTR Slot127(INT_PTR, INT_PTR) { return 0; }
    /* 128: deletes the current record */
    KP_ZPSLOT(128); virtual int nDeleteRecord(const WCHAR *pszFile, DWORD dwReserved1, DWORD dwReserved2) = 0;
    KP_ZPSLOT(129); virtual INT_PTR Slot129(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(130); virtual INT_PTR Slot130(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(131); virtual INT_PTR Slot131(INT_PTR, INT_PTR) { return 0; }
    /* 132: the file's count */
    KP_ZPSLOT(132); virtual int nFileCount(LONG *pnCount, const WCHAR *pszFile) = 0;
    /* Eighty-nine placeholders, 133 to 221. To name one of them, keep its KP_ZPSLOT number and
       replace the virtual operation beside it, so that there is still exactly one operation for
       each check. */
    KP_ZPSLOT(133); virtual INT_PTR Slot133(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(134); virtual INT_PTR Slot134(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(135); virtual INT_PTR Slot135(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(136); virtual INT_PTR Slot136(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(137); virtual INT_PTR Slot137(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(138); virtual INT_PTR Slot138(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(139); virtual INT_PTR Slot139(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(140); virtual INT_PTR Slot140(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(141); virtual INT_PTR Slot141(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(142); virtual INT_PTR Slot142(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(143); virtual INT_PTR Slot143(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(144); virtual INT_PTR Slot144(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(145); virtual INT_PTR Slot145(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(146); virtual INT_PTR Slot146(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(147); virtual INT_PTR Slot147(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(148); virtual INT_PTR Slot148(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(149); virtual INT_PTR Slot149(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(150); virtual INT_PTR Slot150(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(151); virtual INT_PTR Slot151(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(152); virtual INT_PTR Slot152(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(153); virtual INT_PTR Slot153(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(154); virtual INT_PTR Slot154(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(155); virtual INT_PTR Slot155(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(156); virtual INT_PTR Slot156(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(157); virtual INT_PTR Slot157(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(158); virtual INT_PTR Slot158(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(159); virtual INT_PTR Slot159(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(160); virtual INT_PTR Slot160(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(161); virtual INT_PTR Slot161(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(162); virtual INT_PTR Slot162(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(163); virtual INT_PTR Slot163(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(164); virtual INT_PTR Slot164(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(165); virtual INT_PTR Slot165(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(166); virtual INT_PTR Slot166(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(167); virtual INT_PTR Slot167(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(168); virtual INT_PTR Slot168(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(169); virtual INT_PTR Slot169(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(170); virtual INT_PTR Slot170(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(171); virtual INT_PTR Slot171(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(172); virtual INT_PTR Slot172(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(173); virtual INT_PTR Slot173(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(174); virtual INT_PTR Slot174(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(175); virtual INT_PTR Slot175(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(176); virtual INT_PTR Slot176(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(177); virtual INT_PTR Slot177(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(178); virtual INT_PTR Slot178(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(179); virtual INT_PTR Slot179(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(180); virtual INT_PTR Slot180(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(181); virtual INT_PTR Slot181(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(182); virtual INT_PTR Slot182(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(183); virtual INT_PTR Slot183(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(184); virtual INT_PTR Slot184(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(185); virtual INT_PTR Slot185(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(186); virtual INT_PTR Slot186(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(187); virtual INT_PTR Slot187(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(188); virtual INT_PTR Slot188(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(189); virtual INT_PTR Slot189(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(190); virtual INT_PTR Slot190(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(191); virtual INT_PTR Slot191(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(192); virtual INT_PTR Slot192(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(193); virtual INT_PTR Slot193(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(194); virtual INT_PTR Slot194(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(195); virtual INT_PTR Slot195(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(196); virtual INT_PTR Slot196(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(197); virtual INT_PTR Slot197(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(198); virtual INT_PTR Slot198(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(199); virtual INT_PTR Slot199(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(200); virtual INT_PTR Slot200(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(201); virtual INT_PTR Slot201(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(202); virtual INT_PTR Slot202(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(203); virtual INT_PTR Slot203(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(204); virtual INT_PTR Slot204(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(205); virtual INT_PTR Slot205(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(206); virtual INT_PTR Slot206(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(207); virtual INT_PTR Slot207(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(208); virtual INT_PTR Slot208(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(209); virtual INT_PTR Slot209(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(210); virtual INT_PTR Slot210(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(211); virtual INT_PTR Slot211(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(212); virtual INT_PTR Slot212(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(213); virtual INT_PTR Slot213(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(214); virtual INT_PTR Slot214(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(215); virtual INT_PTR Slot215(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(216); virtual INT_PTR Slot216(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(217); virtual INT_PTR Slot217(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(218); virtual INT_PTR Slot218(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(219); virtual INT_PTR Slot219(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(220); virtual INT_PTR Slot220(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(221); virtual INT_PTR Slot221(INT_PTR, INT_PTR) { return 0; }
    /* 222: the file may be opened (mode 1) */
    KP_ZPSLOT(222); virtual int nPrepareFile(const WCHAR *pszFile, const WCHAR *pszSecond, DWORD dwMode) = 0;
    /* Thirty-seven placeholders, 223 to 259, before the two operations that hand out objects. */
    KP_ZPSLOT(223); virtual INT_PTR Slot223(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(224); virtual INT_PTR Slot224(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(225); virtual INT_PTR Slot225(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(226); virtual INT_PTR Slot226(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(227); virtual INT_PTR Slot227(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(228); virtual INT_PTR Slot228(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(229); virtual INT_PTR Slot229(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(230); virtual INT_PTR Slot230(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(231); virtual INT_PTR Slot231(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(232); virtual INT_PTR Slot232(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(233); virtual INT_PTR Slot233(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(234); virtual INT_PTR Slot234(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(235); virtual INT_PTR Slot235(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(236); virtual INT_PTR Slot236(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(237); virtual INT_PTR Slot237(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(238); virtual INT_PTR Slot238(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(239); virtual INT_PTR Slot239(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(240); virtual INT_PTR Slot240(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(241); virtual INT_PTR Slot241(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(242); virtual INT_PTR Slot242(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(243); virtual INT_PTR Slot243(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(244); virtual INT_PTR Slot244(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(245); virtual INT_PTR Slot245(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(246); virtual INT_PTR Slot246(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(247); virtual INT_PTR Slot247(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(248); virtual INT_PTR Slot248(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(249); virtual INT_PTR Slot249(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(250); virtual INT_PTR Slot250(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(251); virtual INT_PTR Slot251(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(252); virtual INT_PTR Slot252(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(253); virtual INT_PTR Slot253(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(254); virtual INT_PTR Slot254(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(255); virtual INT_PTR Slot255(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(256); virtual INT_PTR Slot256(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(257); virtual INT_PTR Slot257(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(258); virtual INT_PTR Slot258(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(259); virtual INT_PTR Slot259(INT_PTR, INT_PTR) { return 0; }
    /* 260: an accessor of the item in the current record, or null; the caller releases it */
    KP_ZPSLOT(260); virtual IXZPItemAccessor *pGetItemAccessor(const WCHAR *pszFile, const WCHAR *pszItem) = 0;
    /* 261: the file's description, or null; the caller releases it */
    KP_ZPSLOT(261); virtual IXZPFileDescription *pGetFileDescription(const WCHAR *pszFile) = 0;
    /* Three placeholders, 262 to 264, between the object-giving operations at 260 and 261 and the
       error record at 265. */
    KP_ZPSLOT(262); virtual INT_PTR Slot262(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(263); virtual INT_PTR Slot263(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(264); virtual INT_PTR Slot264(INT_PTR, INT_PTR) { return 0; }
    /* 265: the last error, owned by the context, or null when there is none */
    KP_ZPSLOT(265); virtual const STVmErrorRecord *pGetError() = 0;
    /* Twenty-four placeholders, 266 to 289. The stretch that follows, 290 to 296, consists of
       optional operations with defaults that touch none of their arguments. */
    KP_ZPSLOT(266); virtual INT_PTR Slot266(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(267); virtual INT_PTR Slot267(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(268); virtual INT_PTR Slot268(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(269); virtual INT_PTR Slot269(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(270); virtual INT_PTR Slot270(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(271); virtual INT_PTR Slot271(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(272); virtual INT_PTR Slot272(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(273); virtual INT_PTR Slot273(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(274); virtual INT_PTR Slot274(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(275); virtual INT_PTR Slot275(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(276); virtual INT_PTR Slot276(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(277); virtual INT_PTR Slot277(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(278); virtual INT_PTR Slot278(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(279); virtual INT_PTR Slot279(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(280); virtual INT_PTR Slot280(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(281); virtual INT_PTR Slot281(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(282); virtual INT_PTR Slot282(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(283); virtual INT_PTR Slot283(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(284); virtual INT_PTR Slot284(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(285); virtual INT_PTR Slot285(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(286); virtual INT_PTR Slot286(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(287); virtual INT_PTR Slot287(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(288); virtual INT_PTR Slot288(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(289); virtual INT_PTR Slot289(INT_PTR, INT_PTR) { return 0; }
    /* 290: adds a copy of a made item description to a made data-source description (optional) */
    KP_ZPSLOT(290); virtual int nAddItemToSource(IXZPFileDescription *pSource, IXZPItemDescription *pItem) { (void)pSource; (void)pItem; return 0; }
    /* 291: the made data source joins the files the context knows (a file of that name not open is replaced) (optional) */
    KP_ZPSLOT(291); virtual int nDeclareSource(IXZPFileDescription *pSource) { (void)pSource; return 0; }
    /* 292: the known files' names (pattern "*": all), one per line, cut to the buffer; answers the count (optional) */
    KP_ZPSLOT(292); virtual int nListFiles(WCHAR *pszBuffer, const WCHAR *pszPattern, DWORD dwOptions, DWORD cchBuffer) { (void)pszBuffer; (void)pszPattern; (void)dwOptions; (void)cchBuffer; return 0; }
    /* 293: the name the file is stored under in its directory (one path component) (optional) */
    KP_ZPSLOT(293); virtual int nSetPhysicalName(const WCHAR *pszFile, const WCHAR *pszName) { (void)pszFile; (void)pszName; return 0; }
    /* 294: the last error's code (0: none); its message is copied, cut to the buffer (optional) */
    KP_ZPSLOT(294); virtual DWORD dwLastErrorCode(WCHAR *pszMessage, DWORD cchMessage) { (void)pszMessage; (void)cchMessage; return 0; }
    /* 295: repairs a file that failed to open (mode 4) (optional) */
    KP_ZPSLOT(295); virtual int nRecoverFile(const WCHAR *pszFile, DWORD dwReserved1, DWORD dwReserved2, DWORD dwMode, DWORD dwReserved3) { (void)pszFile; (void)dwReserved1; (void)dwReserved2; (void)dwMode; (void)dwReserved3; return 0; }
    /* 296: the current record's bytes of an item, kept by the context until its next call (none: null, 0) (optional) */
    KP_ZPSLOT(296); virtual int nReadBinary(const WCHAR *pszFile, const WCHAR *pszItem, const void **ppData, DWORD *pcbData) { (void)pszFile; (void)pszItem; (void)ppData; (void)pcbData; return 0; }
    /* Eighty-three placeholders, 297 to 379, up to the pair that stores and reads a file's two
       positions. */
    KP_ZPSLOT(297); virtual INT_PTR Slot297(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(298); virtual INT_PTR Slot298(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(299); virtual INT_PTR Slot299(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(300); virtual INT_PTR Slot300(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(301); virtual INT_PTR Slot301(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(302); virtual INT_PTR Slot302(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(303); virtual INT_PTR Slot303(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(304); virtual INT_PTR Slot304(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(305); virtual INT_PTR Slot305(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(306); virtual INT_PTR Slot306(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(307); virtual INT_PTR Slot307(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(308); virtual INT_PTR Slot308(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(309); virtual INT_PTR Slot309(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(310); virtual INT_PTR Slot310(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(311); virtual INT_PTR Slot311(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(312); virtual INT_PTR Slot312(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(313); virtual INT_PTR Slot313(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(314); virtual INT_PTR Slot314(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(315); virtual INT_PTR Slot315(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(316); virtual INT_PTR Slot316(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(317); virtual INT_PTR Slot317(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(318); virtual INT_PTR Slot318(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(319); virtual INT_PTR Slot319(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(320); virtual INT_PTR Slot320(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(321); virtual INT_PTR Slot321(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(322); virtual INT_PTR Slot322(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(323); virtual INT_PTR Slot323(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(324); virtual INT_PTR Slot324(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(325); virtual INT_PTR Slot325(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(326); virtual INT_PTR Slot326(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(327); virtual INT_PTR Slot327(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(328); virtual INT_PTR Slot328(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(329); virtual INT_PTR Slot329(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(330); virtual INT_PTR Slot330(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(331); virtual INT_PTR Slot331(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(332); virtual INT_PTR Slot332(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(333); virtual INT_PTR Slot333(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(334); virtual INT_PTR Slot334(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(335); virtual INT_PTR Slot335(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(336); virtual INT_PTR Slot336(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(337); virtual INT_PTR Slot337(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(338); virtual INT_PTR Slot338(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(339); virtual INT_PTR Slot339(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(340); virtual INT_PTR Slot340(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(341); virtual INT_PTR Slot341(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(342); virtual INT_PTR Slot342(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(343); virtual INT_PTR Slot343(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(344); virtual INT_PTR Slot344(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(345); virtual INT_PTR Slot345(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(346); virtual INT_PTR Slot346(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(347); virtual INT_PTR Slot347(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(348); virtual INT_PTR Slot348(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(349); virtual INT_PTR Slot349(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(350); virtual INT_PTR Slot350(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(351); virtual INT_PTR Slot351(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(352); virtual INT_PTR Slot352(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(353); virtual INT_PTR Slot353(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(354); virtual INT_PTR Slot354(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(355); virtual INT_PTR Slot355(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(356); virtual INT_PTR Slot356(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(357); virtual INT_PTR Slot357(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(358); virtual INT_PTR Slot358(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(359); virtual INT_PTR Slot359(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(360); virtual INT_PTR Slot360(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(361); virtual INT_PTR Slot361(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(362); virtual INT_PTR Slot362(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(363); virtual INT_PTR Slot363(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(364); virtual INT_PTR Slot364(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(365); virtual INT_PTR Slot365(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(366); virtual INT_PTR Slot366(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(367); virtual INT_PTR Slot367(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(368); virtual INT_PTR Slot368(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(369); virtual INT_PTR Slot369(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(370); virtual INT_PTR Slot370(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(371); virtual INT_PTR Slot371(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(372); virtual INT_PTR Slot372(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(373); virtual INT_PTR Slot373(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(374); virtual INT_PTR Slot374(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(375); virtual INT_PTR Slot375(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(376); virtual INT_PTR Slot376(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(377); virtual INT_PTR Slot377(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(378); virtual INT_PTR Slot378(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(379); virtual INT_PTR Slot379(INT_PTR, INT_PTR) { return 0; }
    /* 380: stores the file's two positions */
    KP_ZPSLOT(380); virtual int nSetFilePositions(const WCHAR *pszFile, uint64_t qwFirst, uint64_t qwSecond) = 0;
    /* 381: reads the file's two positions */
    KP_ZPSLOT(381); virtual int nGetFilePositions(const WCHAR *pszFile, uint64_t *pqwFirst, uint64_t *pqwSecond) = 0;
    /* Twenty-one placeholders, 382 to 402, before the word kept with a record at 403. */
    KP_ZPSLOT(382); virtual INT_PTR Slot382(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(383); virtual INT_PTR Slot383(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(384); virtual INT_PTR Slot384(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(385); virtual INT_PTR Slot385(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(386); virtual INT_PTR Slot386(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(387); virtual INT_PTR Slot387(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(388); virtual INT_PTR Slot388(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(389); virtual INT_PTR Slot389(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(390); virtual INT_PTR Slot390(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(391); virtual INT_PTR Slot391(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(392); virtual INT_PTR Slot392(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(393); virtual INT_PTR Slot393(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(394); virtual INT_PTR Slot394(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(395); virtual INT_PTR Slot395(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(396); virtual INT_PTR Slot396(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(397); virtual INT_PTR Slot397(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(398); virtual INT_PTR Slot398(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(399); virtual INT_PTR Slot399(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(400); virtual INT_PTR Slot400(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(401); virtual INT_PTR Slot401(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(402); virtual INT_PTR Slot402(INT_PTR, INT_PTR) { return 0; }
    /* 403: reads (mode 0) or writes (mode 2) the u32 kept with the current record */
    KP_ZPSLOT(403); virtual int nRecordWord(const WCHAR *pszFile, DWORD dwReserved1, DWORD dwReserved2, DWORD dwReserved3, DWORD *pdwValue, DWORD dwMode) = 0;
    /* The longest run: 178 placeholders, 404 to 581. They cost nothing at a call but keep the
       element operations at 582 and 583. If a line is lost anywhere in the run, the check of the
       next slot fails at compile time. */
    KP_ZPSLOT(404); virtual INT_PTR Slot404(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(405); virtual INT_PTR Slot405(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(406); virtual INT_PTR Slot406(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(407); virtual INT_PTR Slot407(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(408); virtual INT_PTR Slot408(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(409); virtual INT_PTR Slot409(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(410); virtual INT_PTR Slot410(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(411); virtual INT_PTR Slot411(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(412); virtual INT_PTR Slot412(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(413); virtual INT_PTR Slot413(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(414); virtual INT_PTR Slot414(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(415); virtual INT_PTR Slot415(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(416); virtual INT_PTR Slot416(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(417); virtual INT_PTR Slot417(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(418); virtual INT_PTR Slot418(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(419); virtual INT_PTR Slot419(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(420); virtual INT_PTR Slot420(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(421); virtual INT_PTR Slot421(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(422); virtual INT_PTR Slot422(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(423); virtual INT_PTR Slot423(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(424); virtual INT_PTR Slot424(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(425); virtual INT_PTR Slot425(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(426); virtual INT_PTR Slot426(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(427); virtual INT_PTR Slot427(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(428); virtual INT_PTR Slot428(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(429); virtual INT_PTR Slot429(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(430); virtual INT_PTR Slot430(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(431); virtual INT_PTR Slot431(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(432); virtual INT_PTR Slot432(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(433); virtual INT_PTR Slot433(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(434); virtual INT_PTR Slot434(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(435); virtual INT_PTR Slot435(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(436); virtual INT_PTR Slot436(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(437); virtual INT_PTR Slot437(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(438); virtual INT_PTR Slot438(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(439); virtual INT_PTR Slot439(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(440); virtual INT_PTR Slot440(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(441); virtual INT_PTR Slot441(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(442); virtual INT_PTR Slot442(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(443); virtual INT_PTR Slot443(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(444); virtual INT_PTR Slot444(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(445); virtual INT_PTR Slot445(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(446); virtual INT_PTR Slot446(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(447); virtual INT_PTR Slot447(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(448); virtual INT_PTR Slot448(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(449); virtual INT_PTR Slot449(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(450); virtual INT_PTR Slot450(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(451); virtual INT_PTR Slot451(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(452); virtual INT_PTR Slot452(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(453); virtual INT_PTR Slot453(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(454); virtual INT_PTR Slot454(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(455); virtual INT_PTR Slot455(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(456); virtual INT_PTR Slot456(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(457); virtual INT_PTR Slot457(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(458); virtual INT_PTR Slot458(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(459); virtual INT_PTR Slot459(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(460); virtual INT_PTR Slot460(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(461); virtual INT_PTR Slot461(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(462); virtual INT_PTR Slot462(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(463); virtual INT_PTR Slot463(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(464); virtual INT_PTR Slot464(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(465); virtual INT_PTR Slot465(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(466); virtual INT_PTR Slot466(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(467); virtual INT_PTR Slot467(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(468); virtual INT_PTR Slot468(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(469); virtual INT_PTR Slot469(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(470); virtual INT_PTR Slot470(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(471); virtual INT_PTR Slot471(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(472); virtual INT_PTR Slot472(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(473); virtual INT_PTR Slot473(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(474); virtual INT_PTR Slot474(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(475); virtual INT_PTR Slot475(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(476); virtual INT_PTR Slot476(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(477); virtual INT_PTR Slot477(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(478); virtual INT_PTR Slot478(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(479); virtual INT_PTR Slot479(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(480); virtual INT_PTR Slot480(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(481); virtual INT_PTR Slot481(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(482); virtual INT_PTR Slot482(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(483); virtual INT_PTR Slot483(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(484); virtual INT_PTR Slot484(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(485); virtual INT_PTR Slot485(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(486); virtual INT_PTR Slot486(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(487); virtual INT_PTR Slot487(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(488); virtual INT_PTR Slot488(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(489); virtual INT_PTR Slot489(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(490); virtual INT_PTR Slot490(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(491); virtual INT_PTR Slot491(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(492); virtual INT_PTR Slot492(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(493); virtual INT_PTR Slot493(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(494); virtual INT_PTR Slot494(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(495); virtual INT_PTR Slot495(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(496); virtual INT_PTR Slot496(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(497); virtual INT_PTR Slot497(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(498); virtual INT_PTR Slot498(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(499); virtual INT_PTR Slot499(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(500); virtual INT_PTR Slot500(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(501); virtual INT_PTR Slot501(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(502); virtual INT_PTR Slot502(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(503); virtual INT_PTR Slot503(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(504); virtual INT_PTR Slot504(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(505); virtual INT_PTR Slot505(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(506); virtual INT_PTR Slot506(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(507); virtual INT_PTR Slot507(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(508); virtual INT_PTR Slot508(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(509); virtual INT_PTR Slot509(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(510); virtual INT_PTR Slot510(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(511); virtual INT_PTR Slot511(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(512); virtual INT_PTR Slot512(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(513); virtual INT_PTR Slot513(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(514); virtual INT_PTR Slot514(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(515); virtual INT_PTR Slot515(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(516); virtual INT_PTR Slot516(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(517); virtual INT_PTR Slot517(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(518); virtual INT_PTR Slot518(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(519); virtual INT_PTR Slot519(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(520); virtual INT_PTR Slot520(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(521); virtual INT_PTR Slot521(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(522); virtual INT_PTR Slot522(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(523); virtual INT_PTR Slot523(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(524); virtual INT_PTR Slot524(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(525); virtual INT_PTR Slot525(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(526); virtual INT_PTR Slot526(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(527); virtual INT_PTR Slot527(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(528); virtual INT_PTR Slot528(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(529); virtual INT_PTR Slot529(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(530); virtual INT_PTR Slot530(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(531); virtual INT_PTR Slot531(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(532); virtual INT_PTR Slot532(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(533); virtual INT_PTR Slot533(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(534); virtual INT_PTR Slot534(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(535); virtual INT_PTR Slot535(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(536); virtual INT_PTR Slot536(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(537); virtual INT_PTR Slot537(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(538); virtual INT_PTR Slot538(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(539); virtual INT_PTR Slot539(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(540); virtual INT_PTR Slot540(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(541); virtual INT_PTR Slot541(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(542); virtual INT_PTR Slot542(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(543); virtual INT_PTR Slot543(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(544); virtual INT_PTR Slot544(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(545); virtual INT_PTR Slot545(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(546); virtual INT_PTR Slot546(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(547); virtual INT_PTR Slot547(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(548); virtual INT_PTR Slot548(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(549); virtual INT_PTR Slot549(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(550); virtual INT_PTR Slot550(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(551); virtual INT_PTR Slot551(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(552); virtual INT_PTR Slot552(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(553); virtual INT_PTR Slot553(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(554); virtual INT_PTR Slot554(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(555); virtual INT_PTR Slot555(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(556); virtual INT_PTR Slot556(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(557); virtual INT_PTR Slot557(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(558); virtual INT_PTR Slot558(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(559); virtual INT_PTR Slot559(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(560); virtual INT_PTR Slot560(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(561); virtual INT_PTR Slot561(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(562); virtual INT_PTR Slot562(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(563); virtual INT_PTR Slot563(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(564); virtual INT_PTR Slot564(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(565); virtual INT_PTR Slot565(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(566); virtual INT_PTR Slot566(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(567); virtual INT_PTR Slot567(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(568); virtual INT_PTR Slot568(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(569); virtual INT_PTR Slot569(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(570); virtual INT_PTR Slot570(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(571); virtual INT_PTR Slot571(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(572); virtual INT_PTR Slot572(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(573); virtual INT_PTR Slot573(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(574); virtual INT_PTR Slot574(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(575); virtual INT_PTR Slot575(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(576); virtual INT_PTR Slot576(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(577); virtual INT_PTR Slot577(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(578); virtual INT_PTR Slot578(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(579); virtual INT_PTR Slot579(INT_PTR, INT_PTR) { return 0; }
    KP_ZPSLOT(580); virtual INT_PTR Slot580(INT_PTR, INT_PTR) { return 0; }
    /* Last placeholder. The two operations after it close the table, at bytes 4656 and 4664 in a
       64-bit build. */
    KP_ZPSLOT(581); virtual INT_PTR Slot581(INT_PTR, INT_PTR) { return 0; }
    /* 582: stores one element of an item in the record buffer */
    KP_ZPSLOT(582); virtual int nWriteElement(const WCHAR *pszFile, const WCHAR *pszItem, const STVmValue *pValue, int nIndex) = 0;
    /* 583: reads one element of an item of the current record */
    KP_ZPSLOT(583); virtual int nReadElement(const WCHAR *pszFile, const WCHAR *pszItem, STVmValue *pValue, int nIndex) = 0;
protected:
    /* Not public, so a holder cannot delete the context, which counts its references: Release
       drops one, and the object ends itself with the last. Not virtual, so that nothing is added
       to the table after slot 583. */
    ~IXZPContext() = default;
};
enum : int {
    /* Release the accessors and descriptions through their own slots as well; giving up the
       context does not replace those calls. Error texts and bytes borrowed from the context must
       have been copied before this call. */
    ZPCONTEXT_SLOT_RELEASE = 6,
    /* The last step of a sequence: nClearRecordBuffer, then nWriteElement for each value, then
       this call. Without the clearing, values left in the buffer from earlier work could go into
       the new record. Since the new record becomes current, save the old position first if it is
       still needed. */
    ZPCONTEXT_SLOT_NADDRECORD = 16,
    /* Follows nSeekKey and takes the same file and key names. It receives neither the key's bytes
       nor an option, so it relies on the search that went before it. */
    ZPCONTEXT_SLOT_NAFTERKEYSEARCH = 20,
    /* Applies to one file, while nSetDataDirectory takes a general selector. Both arguments are
       strings of the same type, so swapping file and directory still compiles. */
    ZPCONTEXT_SLOT_NSETFILEDIRECTORY = 27,
    /* Closes one file by name and leaves the analysis open; nCloseDatabase is the call that ends
       everything. */
    ZPCONTEXT_SLOT_NCLOSEFILE = 57,
    /* Counterpart of nOpenAnalysis, covering the files as well, so separate nCloseFile calls are
       not needed before it. Pass 0 as the flag. */
    ZPCONTEXT_SLOT_NCLOSEDATABASE = 58,
    /* Starts a walk: this call once, then nReadNext for each further record. It sets the current
       record on which accessors, nModifyRecord, nDeleteRecord and nRecordWord work. */
    ZPCONTEXT_SLOT_NREADFIRST = 92,
    /* cbKey counts bytes, not characters: a key of three UTF-16 characters has length 6. The key
       is given as raw bytes and not as an STVmValue, so it has to be in the form in which the item
       is stored. */
    ZPCONTEXT_SLOT_NSEEKKEY = 94,
    /* Null names lean on the last read, so they only make sense after one. Pass the names again
       when reads of other files come in between. Changing the current record inside a walk may
       call for nSavePosition and nRestorePosition around it. */
    ZPCONTEXT_SLOT_NREADNEXT = 95,
    /* Needs two things beforehand: a current record, from a read or a seek, and a record buffer
       with the new contents. Unlike nAddRecord it makes no new record, and its options are the
       fourth argument, after two reserved ones. */
    ZPCONTEXT_SLOT_NMODIFYRECORD = 97,
    /* The count comes out through the 64-bit pTotal, not through the return value. Keep it in a
       64-bit variable; more than 4,294,967,295 records would not fit in a DWORD. */
    ZPCONTEXT_SLOT_NRECORDTOTAL = 98,
    /* Used with mode 2. It has the same parameter types as nPrepareFile at 222, which is used with
       mode 1, so the compiler does not notice if the two are confused. */
    ZPCONTEXT_SLOT_NCANOPENFILE = 101,
    /* Comes before work on the files that the analysis describes. nCloseDatabase ends it again. */
    ZPCONTEXT_SLOT_NOPENANALYSIS = 102,
    /* Clears the buffer and not the stored record: nothing in the file changes until nAddRecord or
       nModifyRecord writes the buffer out. The "*" is a string argument; it stands for all items. */
    ZPCONTEXT_SLOT_NCLEARRECORDBUFFER = 110,
    /* Takes the handle by value and no file name, so the handle alone identifies what was saved.
       Because the position is forgotten on return, each handle serves once; to come back a second
       time, save again. */
    ZPCONTEXT_SLOT_NRESTOREPOSITION = 118,
    /* The handle goes out through pnPosition, and the return value is not the handle. Pair each
       save with one restore, also on the paths that leave early, since restoring is what makes the
       context forget the position. */
    ZPCONTEXT_SLOT_NSAVEPOSITION = 119,
    /* The first argument is the selector "?" and not a file name. To place a single file
       elsewhere, use nSetFileDirectory. */
    ZPCONTEXT_SLOT_NSETDATADIRECTORY = 126,
    /* Works on whichever record is current in the file and takes no key, so make sure of the
       position right before the call. The two other arguments are reserved. */
    ZPCONTEXT_SLOT_NDELETERECORD = 128,
    /* The count goes out through a LONG, which is a signed 32-bit number on Windows. For the
       number of records, nRecordTotal gives 64 bits. */
    ZPCONTEXT_SLOT_NFILECOUNT = 132,
    /* The mode 1 partner of nCanOpenFile. The slots are far apart, 222 and 101, though the
       signatures are alike. */
    ZPCONTEXT_SLOT_NPREPAREFILE = 222,
    /* Test for null and release the result through accessor slot 14. The accessor speaks of the
       current record, so position the file first. */
    ZPCONTEXT_SLOT_PGETITEMACCESSOR = 260,
    /* Answers null for a file it cannot describe, so test before asking for names or items. The
       result is released through description slot 9, not through slot 6 of the context. */
    ZPCONTEXT_SLOT_PGETFILEDESCRIPTION = 261,
    /* Ask right after the call that failed: the record is valid only until the context's next
       call, so any other operation in between, even a closing one, can take it away. Copy both
       strings and both numbers at once. */
    ZPCONTEXT_SLOT_PGETERROR = 265,
    /* The source receives a copy, so the same item description can be started again with nStart,
       given the next name and type, and added again. The caller still owns it and releases it at
       the end. The default does nothing and answers 0. */
    ZPCONTEXT_SLOT_NADDITEMTOSOURCE = 290,
    /* The end of the building sequence: name the source, add its items, then declare it. Items are
       to be added before this call. A file of the same name is replaced only if it is not open, so
       close it first when its description has to change. */
    ZPCONTEXT_SLOT_NDECLARESOURCE = 291,
    /* The buffer's size is the last argument, not next to the buffer, and it counts characters:
       256 for an array of 256 WCHAR, not 512. The default writes nothing and answers 0, so set the
       first character to zero before the call if the text will be read anyway. */
    ZPCONTEXT_SLOT_NLISTFILES = 292,
    /* One path component means a name without a directory. The directory part is set with
       nSetFileDirectory, and pszFile remains the name used in the other calls. */
    ZPCONTEXT_SLOT_NSETPHYSICALNAME = 293,
    /* Copies the message into the caller's buffer, so unlike the record of slot 265 the text
       survives the next call. The default answers 0, the same as "no error", and leaves the buffer
       untouched; give it an empty string beforehand. */
    ZPCONTEXT_SLOT_DWLASTERRORCODE = 294,
    /* Mode 4 is the fourth argument, with reserved ones on both sides of it. Used after an open
       has failed, so the open has to be tried again afterwards. The default repairs nothing and
       answers 0. */
    ZPCONTEXT_SLOT_NRECOVERFILE = 295,
    /* Set *ppData to null and *pcbData to 0 before the call, because the default leaves both
       untouched. The bytes belong to the context and must be copied before its next call, even if
       that call is only to read another item. */
    ZPCONTEXT_SLOT_NREADBINARY = 296,
    /* Stores both numbers in one call, so to change one of them read the pair first with slot 381
       and pass the other back unchanged. */
    ZPCONTEXT_SLOT_NSETFILEPOSITIONS = 380,
    /* Gives the pair back in the same order, first and then second, as 64-bit numbers. The outputs
       are separate pointers and both need a variable behind them. */
    ZPCONTEXT_SLOT_NGETFILEPOSITIONS = 381,
    /* One operation for both directions, chosen by the last argument: ZPWORD_READ or ZPWORD_WRITE.
       A wrong mode overwrites the stored word instead of reading it. The word goes with the
       current record, so position the file first. */
    ZPCONTEXT_SLOT_NRECORDWORD = 403,
    /* Changes only the record buffer. The value reaches the file when nAddRecord or nModifyRecord
       writes the buffer out, and it is lost if nClearRecordBuffer comes first. */
    ZPCONTEXT_SLOT_NWRITEELEMENT = 582,
    /* Reads the current record, while slot 582 writes to the record buffer, so the two are not
       simply opposites: do not count on reading back a value that has not yet been added or
       written over the record. Here pValue is the output, in the same place in the argument list. */
    ZPCONTEXT_SLOT_NREADELEMENT = 583,
};

#undef KP_ZPSLOT

#endif /* KP_VMDBCONTEXT_H */
