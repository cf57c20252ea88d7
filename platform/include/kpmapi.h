/*
 * The device's messaging interface (CEMAPI) as the messaging component calls it: property
 * types and tags, result codes, the in-memory records (property values, rows, tag arrays,
 * restrictions, entry lists, error records), the entry points of CeMapi.dll and the object
 * interfaces reached from a session, each in its documented slot order.
 *
 * Records that stay in memory keep their documented field order at native width: a row is
 * sizeof(SRow), a property value sizeof(SPropValue).  Blocks handed out by the library come
 * from MAPIAllocateBuffer and go back through MAPIFreeBuffer (row sets through FreeProws).
 * The interfaces have no virtual destructor: objects end through Release.
 */
#ifndef KP_KPMAPI_H
#define KP_KPMAPI_H

#include "kpcom.h"

#include <cstddef>

/* Describes the messaging library to its callers as data layouts, abstract classes and function
   pointer types, with no code of its own. Control runs from the entry points: initialise, log on
   for a session, open a store from it, then open folders, messages and attachments by entry
   identifier. Data comes back as property values, singly or as table rows, and the low 16 bits of
   each property's tag say which union member holds the value. Restrictions and sort orders go the
   other way, from the caller into a table. The order of fields and of methods is the binary
   contract with the library, so neither may be rearranged. */
typedef LONG SCODE;

/* ---- Flags -------------------------------------------------------------------------------- */
#define MAPI_UNICODE 0x80000000u
/* Flag values are meaningful per method and are reused freely: 0x1 is also MAPI_LOGON_UI and
   KEEP_OPEN_READONLY, 0x2 is also MAPI_NEW_SESSION and TBL_BATCH, and 0x10 is also
   MAPI_EXPLICIT_PROFILE. The compiler can't tell a flag passed to the wrong method from the right
   one. */
#define MAPI_MODIFY 0x00000001u
#define MAPI_CREATE 0x00000002u
#define MAPI_BEST_ACCESS 0x00000010u
#define MAPI_DEFERRED_ERRORS 0x00000008u
#define MAPI_NEW_SESSION 0x00000002u
#define MAPI_EXPLICIT_PROFILE 0x00000010u
#define MAPI_EXTENDED 0x00000020u
#define MAPI_LOGON_UI 0x00000001u
/* The KEEP_OPEN flags and FORCE_SAVE are for SaveChanges. With neither KEEP_OPEN flag, the object
   should be treated as finished after the save, and released. */
#define KEEP_OPEN_READONLY 0x00000001u
#define KEEP_OPEN_READWRITE 0x00000004u
#define FORCE_SAVE 0x00000008u
#define MAPI_ERROR_VERSION 0u
#define TBL_BATCH 0x00000002u
/* These three are ready-made BOOKMARK values for the bkOrigin of SeekRow and FindRow. They don't
   come from CreateBookmark and need no FreeBookmark. */
#define BOOKMARK_BEGINNING 0u
#define BOOKMARK_CURRENT 1u
#define BOOKMARK_END 2u

/* Object types (PR_OBJECT_TYPE). */
#define MAPI_STORE 0x00000001u
/* The type numbers also come back through the lpulObjType of OpenEntry, where they tell which
   interface the returned IUnknown pointer really has. */
#define MAPI_ADDRBOOK 0x00000002u
#define MAPI_FOLDER 0x00000003u
#define MAPI_ABCONT 0x00000004u
#define MAPI_MESSAGE 0x00000005u
#define MAPI_MAILUSER 0x00000006u
#define MAPI_ATTACH 0x00000007u
#define MAPI_DISTLIST 0x00000008u
#define MAPI_PROFSECT 0x00000009u
#define MAPI_STATUS 0x0000000Au
#define MAPI_SESSION 0x0000000Bu

/* ---- Result codes ------------------------------------------------------------------------- */
#define MAKE_MAPI_E(code) MAKE_HRESULT(1, FACILITY_ITF, (code))
/* The severity bit is 0, so SUCCEEDED holds for a warning: MAKE_MAPI_W(0x380) is 0x00040380, while
   MAKE_MAPI_E(0x10F) is 0x8004010F. Code that must notice a warning has to compare against it by
   name. */
#define MAKE_MAPI_W(code) MAKE_HRESULT(0, FACILITY_ITF, (code))

/* The first five codes are plain COM results under other names, so they can't be told apart from
   the same failures raised by COM itself. */
#define MAPI_E_CALL_FAILED E_FAIL
#define MAPI_E_NOT_ENOUGH_MEMORY E_OUTOFMEMORY
#define MAPI_E_INVALID_PARAMETER E_INVALIDARG
#define MAPI_E_INTERFACE_NOT_SUPPORTED E_NOINTERFACE
#define MAPI_E_NO_ACCESS E_ACCESSDENIED
#define MAPI_E_NO_SUPPORT MAKE_MAPI_E(0x102)
#define MAPI_E_BAD_CHARWIDTH MAKE_MAPI_E(0x103)
#define MAPI_E_STRING_TOO_LONG MAKE_MAPI_E(0x105)
#define MAPI_E_UNKNOWN_FLAGS MAKE_MAPI_E(0x106)
#define MAPI_E_INVALID_ENTRYID MAKE_MAPI_E(0x107)
#define MAPI_E_INVALID_OBJECT MAKE_MAPI_E(0x108)
#define MAPI_E_OBJECT_CHANGED MAKE_MAPI_E(0x109)
#define MAPI_E_OBJECT_DELETED MAKE_MAPI_E(0x10A)
#define MAPI_E_BUSY MAKE_MAPI_E(0x10B)
#define MAPI_E_NOT_ENOUGH_DISK MAKE_MAPI_E(0x10D)
#define MAPI_E_NOT_ENOUGH_RESOURCES MAKE_MAPI_E(0x10E)
#define MAPI_E_NOT_FOUND MAKE_MAPI_E(0x10F)
#define MAPI_E_VERSION MAKE_MAPI_E(0x110)
#define MAPI_E_LOGON_FAILED MAKE_MAPI_E(0x111)
#define MAPI_E_SESSION_LIMIT MAKE_MAPI_E(0x112)
#define MAPI_E_USER_CANCEL MAKE_MAPI_E(0x113)
#define MAPI_E_UNABLE_TO_ABORT MAKE_MAPI_E(0x114)
#define MAPI_E_NETWORK_ERROR MAKE_MAPI_E(0x115)
#define MAPI_E_DISK_ERROR MAKE_MAPI_E(0x116)
#define MAPI_E_TOO_COMPLEX MAKE_MAPI_E(0x117)
#define MAPI_E_BAD_COLUMN MAKE_MAPI_E(0x118)
#define MAPI_E_EXTENDED_ERROR MAKE_MAPI_E(0x119)
#define MAPI_E_COMPUTED MAKE_MAPI_E(0x11A)
#define MAPI_E_CORRUPT_DATA MAKE_MAPI_E(0x11B)
#define MAPI_E_UNCONFIGURED MAKE_MAPI_E(0x11C)
#define MAPI_E_FAILONEPROVIDER MAKE_MAPI_E(0x11D)
#define MAPI_E_NOT_INITIALIZED MAKE_MAPI_E(0x605)
#define MAPI_E_CORRUPT_STORE MAKE_MAPI_E(0x600)
#define MAPI_E_NOT_IN_QUEUE MAKE_MAPI_E(0x601)
#define MAPI_E_COLLISION MAKE_MAPI_E(0x604)
#define MAPI_E_UNKNOWN_ENTRYID MAKE_MAPI_E(0x201)
#define MAPI_E_BAD_VALUE MAKE_MAPI_E(0x301)
#define MAPI_E_UNEXPECTED_TYPE MAKE_MAPI_E(0x305)
#define MAPI_E_INVALID_BOOKMARK MAKE_MAPI_E(0x405)
/* GetProps answers this when at least one requested property could not be read. The array is still
   valid and must still be freed; each failed entry has type PT_ERROR and its reason in Value.err. */
#define MAPI_W_ERRORS_RETURNED MAKE_MAPI_W(0x380)
#define MAPI_W_POSITION_CHANGED MAKE_MAPI_W(0x481)
#define MAPI_W_APPROX_COUNT MAKE_MAPI_W(0x482)
#define MAPI_W_PARTIAL_COMPLETION MAKE_MAPI_W(0x680)
/* Although these two follow the warnings, they are failures. DeleteFolder gives them for a folder
   that still has contents when DEL_FOLDERS or DEL_MESSAGES was not passed. */
#define MAPI_E_HAS_FOLDERS MAKE_MAPI_E(0x609)
#define MAPI_E_HAS_MESSAGES MAKE_MAPI_E(0x60A)

/* ---- Property types and tags -------------------------------------------------------------- */
#define PT_UNSPECIFIED 0x0000u
#define PT_NULL 0x0001u
#define PT_I2 0x0002u
#define PT_LONG 0x0003u
#define PT_R4 0x0004u
#define PT_DOUBLE 0x0005u
#define PT_CURRENCY 0x0006u
#define PT_APPTIME 0x0007u
/* This type appears in results in place of the requested one, so a reader compares the whole
   returned tag with the one it asked for before touching the value. */
#define PT_ERROR 0x000Au
#define PT_BOOLEAN 0x000Bu
/* An object property carries no usable value in the union; it is reached through OpenProperty or a
   dedicated method such as GetRecipientTable. */
#define PT_OBJECT 0x000Du
#define PT_I8 0x0014u
#define PT_STRING8 0x001Eu
#define PT_UNICODE 0x001Fu
#define PT_SYSTIME 0x0040u
#define PT_CLSID 0x0048u
#define PT_BINARY 0x0102u
/* Or'ed into a base type, this turns one value into a counted array: PT_MV_LONG is 0x1003,
   PT_MV_UNICODE 0x101F and PT_MV_BINARY 0x1102. The value is then in an MV member of the union,
   not in the single-value one. */
#define MV_FLAG 0x1000u
#define PT_MV_LONG (MV_FLAG | PT_LONG)
#define PT_MV_UNICODE (MV_FLAG | PT_UNICODE)
#define PT_MV_BINARY (MV_FLAG | PT_BINARY)

#define PROP_TYPE_MASK 0x0000FFFFu
/* For PR_SUBJECT_W, 0x0037001F, the low half gives 0x001F, which is PT_UNICODE, and PROP_ID gives
   0x0037. */
#define PROP_TYPE(tag) ((ULONG)(tag) & PROP_TYPE_MASK)
#define PROP_ID(tag) ((ULONG)(tag) >> 16)
/* The type comes first in the arguments but lands in the low half: PROP_TAG(PT_UNICODE, 0x0037) is
   0x00370000 | 0x001F. Neither argument is masked, so a type wider than 16 bits would spill into
   the identifier. */
#define PROP_TAG(type, id) ((((ULONG)(id)) << 16) | ((ULONG)(type)))
/* Keeps the identifier and replaces the type: 0x3003001F with PT_STRING8 becomes 0x3003001E, which
   turns PR_EMAIL_ADDRESS_W into PR_EMAIL_ADDRESS_A. With PT_ERROR it builds the tag that a failed
   read of the property carries. */
#define CHANGE_PROP_TYPE(tag, type) (((ULONG)0xFFFF0000u & (ULONG)(tag)) | (ULONG)(type))
#define PROP_ID_NULL 0u
/* The value is 0x00000001. It can stand in a tag or column list as a placeholder that keeps a
   position without asking for a property. */
#define PR_NULL PROP_TAG(PT_NULL, PROP_ID_NULL)

#define PR_MESSAGE_CLASS_W PROP_TAG(PT_UNICODE, 0x001A)
#define PR_SUBJECT_W PROP_TAG(PT_UNICODE, 0x0037)
#define PR_MESSAGE_FLAGS PROP_TAG(PT_LONG, 0x0E07)
#define PR_MESSAGE_SIZE PROP_TAG(PT_LONG, 0x0E08)
/* As a PT_OBJECT tag this can't be read with GetProps; the recipients come from GetRecipientTable.
   The tag is still useful in the exclusion list of CopyTo and as the ulSubObject of a sub-object
   restriction. */
#define PR_MESSAGE_RECIPIENTS PROP_TAG(PT_OBJECT, 0x0E12)
#define PR_RECIPIENT_TYPE PROP_TAG(PT_LONG, 0x0C15)
#define PR_SENDER_NAME_W PROP_TAG(PT_UNICODE, 0x0C1A)
#define PR_SENDER_EMAIL_ADDRESS_W PROP_TAG(PT_UNICODE, 0x0C1F)
#define PR_BODY_W PROP_TAG(PT_UNICODE, 0x1000)
#define PR_INTERNET_MESSAGE_ID_W PROP_TAG(PT_UNICODE, 0x1035)
#define PR_OBJECT_TYPE PROP_TAG(PT_LONG, 0x0FFE)
#define PR_ENTRYID PROP_TAG(PT_BINARY, 0x0FFF)
#define PR_PARENT_ENTRYID PROP_TAG(PT_BINARY, 0x0E09)
#define PR_DISPLAY_NAME_W PROP_TAG(PT_UNICODE, 0x3001)
#define PR_ADDRTYPE_W PROP_TAG(PT_UNICODE, 0x3002)
#define PR_EMAIL_ADDRESS_W PROP_TAG(PT_UNICODE, 0x3003)
/* Same identifier as PR_EMAIL_ADDRESS_W but with 8-bit text, so the value is in lpszA and not in
   lpszW. */
#define PR_EMAIL_ADDRESS_A PROP_TAG(PT_STRING8, 0x3003)
#define PR_CONTAINER_CLASS_W PROP_TAG(PT_UNICODE, 0x3613)
#define PR_ROWID PROP_TAG(PT_LONG, 0x3000)
#define PR_DEFAULT_STORE PROP_TAG(PT_BOOLEAN, 0x3400)
/* The folder identifiers from here on are binary values: their bin.cb and bin.lpb are what
   OpenEntry takes as cbEntryID and lpEntryID. */
#define PR_IPM_SUBTREE_ENTRYID PROP_TAG(PT_BINARY, 0x35E0)
#define PR_IPM_OUTBOX_ENTRYID PROP_TAG(PT_BINARY, 0x35E2)
#define PR_IPM_WASTEBASKET_ENTRYID PROP_TAG(PT_BINARY, 0x35E3)
#define PR_IPM_SENTMAIL_ENTRYID PROP_TAG(PT_BINARY, 0x35E4)
#define PR_IPM_APPOINTMENT_ENTRYID PROP_TAG(PT_BINARY, 0x36D0)
#define PR_IPM_CONTACT_ENTRYID PROP_TAG(PT_BINARY, 0x36D1)
#define PR_IPM_JOURNAL_ENTRYID PROP_TAG(PT_BINARY, 0x36D2)
#define PR_IPM_NOTE_ENTRYID PROP_TAG(PT_BINARY, 0x36D3)
#define PR_IPM_TASK_ENTRYID PROP_TAG(PT_BINARY, 0x36D4)
#define PR_IPM_DRAFTS_ENTRYID_CE PROP_TAG(PT_BINARY, 0x8104) /* the device's drafts folder */
#define PR_PROFILE_NAME_W PROP_TAG(PT_UNICODE, 0x3D12)
#define PR_RECIPIENT_FLAGS PROP_TAG(PT_LONG, 0x5FFD)
/* This number is the argument that OpenAttach and DeleteAttach expect. It is not the attachment's
   row position in the table, and the two can differ once an attachment has been deleted. */
#define PR_ATTACH_NUM PROP_TAG(PT_LONG, 0x0E21)
#define PR_ATTACH_SIZE PROP_TAG(PT_LONG, 0x0E20)
#define PR_ATTACH_FILENAME_W PROP_TAG(PT_UNICODE, 0x3704)
#define PR_MSG_STATUS PROP_TAG(PT_LONG, 0x0E17)
#define PR_SENTMAIL_ENTRYID PROP_TAG(PT_BINARY, 0x0E0A)
#define PR_MESSAGE_DELIVERY_TIME PROP_TAG(PT_SYSTIME, 0x0E06)
#define PR_STORE_ENTRYID PROP_TAG(PT_BINARY, 0x0FFB)
#define PR_MESSAGE_ATTACHMENTS PROP_TAG(PT_OBJECT, 0x0E13)
#define PR_DEPTH PROP_TAG(PT_LONG, 0x3005)
#define PR_ATTACH_CONTENT_ID_W PROP_TAG(PT_UNICODE, 0x3712)
#define PR_ATTACH_METHOD PROP_TAG(PT_LONG, 0x3705)
#define PR_ATTACH_DATA_BIN PROP_TAG(PT_BINARY, 0x3701)
/* The HTML body is 8-bit text, read from lpszA, while PR_BODY_W is wide text read from lpszW. */
#define PR_BODY_HTML_A PROP_TAG(PT_STRING8, 0x1013)
#define PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED PROP_TAG(PT_BOOLEAN, 0x0023)
#define PR_READ_RECEIPT_REQUESTED PROP_TAG(PT_BOOLEAN, 0x0029)
#define PR_CE_MIME_TEXT PROP_TAG(PT_BINARY, 0x8103) /* the device's copy of a message as MIME text */

/* Contacts, appointments and tasks. */
#define PR_IMPORTANCE PROP_TAG(PT_LONG, 0x0017)
#define PR_CREATION_TIME PROP_TAG(PT_SYSTIME, 0x3007)
#define PR_LAST_MODIFICATION_TIME PROP_TAG(PT_SYSTIME, 0x3008)
#define PR_GIVEN_NAME_W PROP_TAG(PT_UNICODE, 0x3A06)
#define PR_BUSINESS_TELEPHONE_NUMBER_W PROP_TAG(PT_UNICODE, 0x3A08)
#define PR_HOME_TELEPHONE_NUMBER_W PROP_TAG(PT_UNICODE, 0x3A09)
#define PR_SURNAME_W PROP_TAG(PT_UNICODE, 0x3A11)
#define PR_COMPANY_NAME_W PROP_TAG(PT_UNICODE, 0x3A16)
#define PR_DEPARTMENT_NAME_W PROP_TAG(PT_UNICODE, 0x3A18)
#define PR_PRIMARY_TELEPHONE_NUMBER_W PROP_TAG(PT_UNICODE, 0x3A1A)
#define PR_BUSINESS2_TELEPHONE_NUMBER_W PROP_TAG(PT_UNICODE, 0x3A1B)
#define PR_MOBILE_TELEPHONE_NUMBER_W PROP_TAG(PT_UNICODE, 0x3A1C)
#define PR_PAGER_TELEPHONE_NUMBER_W PROP_TAG(PT_UNICODE, 0x3A21)
#define PR_PRIMARY_FAX_NUMBER_W PROP_TAG(PT_UNICODE, 0x3A23)
#define PR_BUSINESS_FAX_NUMBER_W PROP_TAG(PT_UNICODE, 0x3A24)
#define PR_HOME_FAX_NUMBER_W PROP_TAG(PT_UNICODE, 0x3A25)
#define PR_WEDDING_ANNIVERSARY PROP_TAG(PT_SYSTIME, 0x3A41)
#define PR_BIRTHDAY PROP_TAG(PT_SYSTIME, 0x3A42)
#define PR_MIDDLE_NAME_W PROP_TAG(PT_UNICODE, 0x3A44)
#define PR_DISPLAY_NAME_PREFIX_W PROP_TAG(PT_UNICODE, 0x3A45)
#define PR_PROFESSION_W PROP_TAG(PT_UNICODE, 0x3A46)
#define PR_BUSINESS_HOME_PAGE_W PROP_TAG(PT_UNICODE, 0x3A51)
/* The one multi-valued tag in this list: 0x3A56101F, with its strings in Value.MVszW. */
#define PR_CONTACT_EMAIL_ADDRESSES PROP_TAG(PT_MV_UNICODE, 0x3A56)
#define PR_COMPANY_MAIN_PHONE_NUMBER_W PROP_TAG(PT_UNICODE, 0x3A57)
#define PR_HOME_ADDRESS_CITY_W PROP_TAG(PT_UNICODE, 0x3A59)
#define PR_HOME_ADDRESS_COUNTRY_W PROP_TAG(PT_UNICODE, 0x3A5A)
#define PR_HOME_ADDRESS_POSTAL_CODE_W PROP_TAG(PT_UNICODE, 0x3A5B)
#define PR_HOME_ADDRESS_STATE_OR_PROVINCE_W PROP_TAG(PT_UNICODE, 0x3A5C)
#define PR_HOME_ADDRESS_STREET_W PROP_TAG(PT_UNICODE, 0x3A5D)
#define PR_OTHER_ADDRESS_STREET_W PROP_TAG(PT_UNICODE, 0x3A63)

/* Attachments, recipients and saving. */
#define ATTACH_BY_VALUE 1u
/* Flags for ModifyRecipients. Passing 0 instead replaces the whole recipient list with the given
   one; changing or removing single recipients needs PR_ROWID among each entry's properties to say
   which row is meant. */
#define MODRECIP_ADD 0x00000002u
#define MODRECIP_MODIFY 0x00000004u
#define MODRECIP_REMOVE 0x00000008u
#define MSGFLAG_FROMME 0x00000020u
/* This and the next are bits of the message status, PR_MSG_STATUS, read with GetMessageStatus;
   they are not bits of PR_MESSAGE_FLAGS. */
#define MSGSTATUS_CE_MIME 0x08000000u   /* the message's content is kept as MIME text */
#define MSGSTATUS_CE_PLAIN 0x10000000u  /* ... but its plain body stands on its own */

/* Message flags and the read-flag operations. */
#define MSGFLAG_READ 0x00000001u
#define MSGFLAG_UNSENT 0x00000008u
/* An operation for SetReadFlag and SetReadFlags, not a bit of PR_MESSAGE_FLAGS. Without it, a
   flags value of 0 marks the message as read. */
#define CLEAR_READ_FLAG 0x00000004u

#define PR_SUBFOLDERS PROP_TAG(PT_BOOLEAN, 0x360A)
#define PR_DISPLAY_TYPE PROP_TAG(PT_LONG, 0x3900)
#define PR_RESOURCE_TYPE PROP_TAG(PT_LONG, 0x3E03)

/* Folder and message operations. */
#define CONVENIENT_DEPTH 0x00000001u
/* A folder kind for the ulFolderType of CreateFolder, though it has the same value as the move
   flags below. */
#define FOLDER_GENERIC 0x00000001u
/* Turns CopyFolder into a move; MESSAGE_MOVE does the same for CopyMessages. Left out, the source
   stays where it is. */
#define FOLDER_MOVE 0x00000001u
#define MESSAGE_MOVE 0x00000001u
#define COPY_SUBFOLDERS 0x00000010u
#define DEL_MESSAGES 0x00000008u
#define DEL_FOLDERS 0x00000004u
/* A decimal value looked for in the PR_RESOURCE_TYPE column of the status table. The entry
   identifier of the row found opens as an IMAPIStatus, whose FlushQueues takes the FLUSH flags
   below. */
#define MAPI_SPOOLER 37u
#define FLUSH_UPLOAD 0x00000002u
#define FLUSH_DOWNLOAD 0x00000004u
#define FLUSH_NO_UI 0x00000010u

/* Recipient types. */
#define MAPI_ORIG 0u
#define MAPI_TO 1u
#define MAPI_CC 2u
#define MAPI_BCC 3u

/* Bitmask restriction relations. */
#define BMR_EQZ 0x00000000u
/* Picks rows where the property and the mask share a set bit; BMR_EQZ picks the opposite. For
   unread messages use BMR_EQZ on PR_MESSAGE_FLAGS with MSGFLAG_READ: flags 0x8 give 0 and match,
   flags 0x9 give 1 and do not. */
#define BMR_NEZ 0x00000001u

/* ---- Records ------------------------------------------------------------------------------ */
typedef union tagCY {
  /* The halves overlay int64 with the low one first, which fits a little-endian machine. The
     amount is scaled by 10,000, so 1.50 is stored as 15000: Lo 15000, Hi 0. */
  struct {
    ULONG Lo;
    LONG Hi;
  } s;
  LONGLONG int64;
} CURRENCY;

/* A byte count and a pointer; the bytes have no terminator and may contain zeros. Copying the
   struct copies the pointer, so the copy is good only as long as the block that holds the bytes. */
typedef struct _SBinary {
  ULONG cb;
  LPBYTE lpb;
} SBinary, *LPSBinary;

/* In this family of arrays cValues counts elements, not bytes, and the pointer leads to that many
   consecutive elements elsewhere in memory. */
typedef struct _SShortArray { ULONG cValues; SHORT *lpi; } SShortArray;
typedef struct _SLongArray { ULONG cValues; LONG *lpl; } SLongArray;
typedef struct _SRealArray { ULONG cValues; float *lpflt; } SRealArray;
typedef struct _SDoubleArray { ULONG cValues; double *lpdbl; } SDoubleArray;
typedef struct _SCurrencyArray { ULONG cValues; CURRENCY *lpcur; } SCurrencyArray;
typedef struct _SAppTimeArray { ULONG cValues; double *lpat; } SAppTimeArray;
typedef struct _SDateTimeArray { ULONG cValues; FILETIME *lpft; } SDateTimeArray;
typedef struct _SBinaryArray { ULONG cValues; SBinary *lpbin; } SBinaryArray;
/* The elements are pointers to strings, so a deep copy must duplicate the pointer array and each
   string as well. */
typedef struct _SLPSTRArray { ULONG cValues; LPSTR *lppszA; } SLPSTRArray;
typedef struct _SWStringArray { ULONG cValues; LPWSTR *lppszW; } SWStringArray;
typedef struct _SGuidArray { ULONG cValues; GUID *lpguid; } SGuidArray;
typedef struct _SLargeIntegerArray { ULONG cValues; LARGE_INTEGER *lpli; } SLargeIntegerArray;

/* A list of entry identifiers. */
typedef SBinaryArray ENTRYLIST, *LPENTRYLIST;

/* Nothing in the union says which member is live; PROP_TYPE of the tag beside it decides, for
   example PT_LONG for l, PT_BINARY for bin and PT_SYSTIME for ft. Reading by the expected type
   without checking the returned tag would take an error code for a pointer. */
typedef union _PV {
  SHORT i;
  LONG l;
  ULONG ul;
  float flt;
  double dbl;
  /* A PT_BOOLEAN value is 16 bits wide. Read it through this member: l would also take in two
     neighbouring bytes that may never have been set. */
  USHORT b;
  CURRENCY cur;
  double at;
  FILETIME ft;
  LPSTR lpszA;
  SBinary bin;
  LPWSTR lpszW;
  LPGUID lpguid;
  LARGE_INTEGER li;
  SShortArray MVi;
  SLongArray MVl;
  SRealArray MVflt;
  SDoubleArray MVdbl;
  SCurrencyArray MVcur;
  SAppTimeArray MVat;
  SDateTimeArray MVft;
  SBinaryArray MVbin;
  SLPSTRArray MVszA;
  SWStringArray MVszW;
  SGuidArray MVguid;
  SLargeIntegerArray MVli;
  /* Live when the tag's type is PT_ERROR: the reason why this one property could not be delivered. */
  SCODE err;
  /* A filler for types without a usable value, such as PT_NULL and PT_OBJECT. */
  LONG x;
} __UPV;

/* One property: its tag (identifier and type), a pad word, then the value by type. */
typedef struct _SPropValue {
  ULONG ulPropTag;
  /* Puts Value at offset 8, so that its 8-byte members are aligned. With 8-byte pointers the
     record is 8 + 16 = 24 bytes. */
  ULONG dwAlignPad;
  union _PV Value;
} SPropValue, *LPSPropValue;

/* A variable-length record: aulPropTag is declared with one element but runs on for cValues of
   them. sizeof therefore covers a single tag, and space for more has to be sized with the macro
   below. */
typedef struct _SPropTagArray {
  ULONG cValues;
  ULONG aulPropTag[1];
} SPropTagArray, *LPSPropTagArray;
/* Three tags take 4 + 3 * 4 = 16 bytes. */
#define CbNewSPropTagArray(c) (offsetof(SPropTagArray, aulPropTag) + (size_t)(c) * sizeof(ULONG))
/* A tag array of a fixed count on the stack or in static data, cast to LPSPropTagArray. */
#define SizedSPropTagArray(c, name) \
  struct _SPropTagArray_##name {    \
    ULONG cValues;                  \
    ULONG aulPropTag[c];            \
  } name

typedef struct _SPropProblem {
  /* Index into the array the caller passed in, so it can be matched with the property that failed. */
  ULONG ulIndex;
  ULONG ulPropTag;
  SCODE scode;
} SPropProblem;
/* SetProps, DeleteProps and the copy methods can succeed as a whole and still report single
   failures here. The list pointer stays null when there is nothing to report; otherwise the caller
   frees it. */
typedef struct _SPropProblemArray {
  ULONG cProblem;
  SPropProblem aProblem[1];
} SPropProblemArray, *LPSPropProblemArray;
#define CbNewSPropProblemArray(c) (offsetof(SPropProblemArray, aProblem) + (size_t)(c) * sizeof(SPropProblem))

/* In a queried row the properties stand in the order given to SetColumns. A column the row lacks
   keeps its place with a PT_ERROR tag, so positions stay fixed but each tag must be checked. */
typedef struct _SRow {
  ULONG ulAdrEntryPad;
  ULONG cValues;
  LPSPropValue lpProps;
} SRow, *LPSRow;

/* Rows returned by QueryRows each have a separately allocated lpProps, so freeing the set with
   MAPIFreeBuffer alone would leak them; FreeProws releases both levels. */
typedef struct _SRowSet {
  ULONG cRows;
  SRow aRow[1];
} SRowSet, *LPSRowSet;
/* Using offsetof takes in the padding after cRows. With 8-byte pointers three rows take 8 + 3 * 16
   = 56 bytes. */
#define CbNewSRowSet(c) (offsetof(SRowSet, aRow) + (size_t)(c) * sizeof(SRow))

/* Field for field the layout of SRow, as ADRLIST is of SRowSet. That is what lets rows read from a
   recipient table be cast and passed to ModifyRecipients; a change to one pair must be made to the
   other. */
typedef struct _ADRENTRY {
  ULONG ulReserved1;
  ULONG cValues;
  LPSPropValue rgPropVals;
} ADRENTRY, *LPADRENTRY;
typedef struct _ADRLIST {
  ULONG cEntries;
  ADRENTRY aEntries[1];
} ADRLIST, *LPADRLIST;
#define CbNewADRLIST(c) (offsetof(ADRLIST, aEntries) + (size_t)(c) * sizeof(ADRENTRY))

/* What GetLastError answers: the error's text and the component that raised it. */
typedef struct _MAPIERROR {
  ULONG ulVersion;
  /* Both strings are wide here, so a caller of GetLastError has to pass MAPI_UNICODE to get text
     that fits these fields. They belong to the record's own block and are not freed one by one. */
  LPWSTR lpszError;
  LPWSTR lpszComponent;
  ULONG ulLowLevelError;
  ULONG ulContext;
} MAPIERROR, *LPMAPIERROR;

typedef struct _MAPIUID {
  /* Plain bytes, not the integer fields of a GUID, so the order written is the order compared and
     no byte swapping applies. */
  BYTE ab[16];
} MAPIUID, *LPMAPIUID;

/* An opaque identifier of variable length: ab runs past its declared single byte, and the length
   travels separately as cbEntryID or SBinary.cb. Two different byte strings may name the same
   object, so equality is a question for CompareEntryIDs, not for a byte comparison. */
typedef struct _ENTRYID {
  BYTE abFlags[4];
  BYTE ab[1];
} ENTRYID, *LPENTRYID;

/* Names a property by its set and either a number or a string. GetIDsFromNames answers tags
   without a type, so the caller adds one: 0x81050000 with PT_LONG becomes 0x81050003. */
typedef struct _MAPINAMEID {
  LPGUID lpguid;
  /* Selects the live member of Kind: MNID_ID for lID, MNID_STRING for lpwstrName. */
  ULONG ulKind;
  union {
    LONG lID;
    LPWSTR lpwstrName;
  } Kind;
} MAPINAMEID, *LPMAPINAMEID;
#define MNID_ID 0u
#define MNID_STRING 1u

typedef struct _SSortOrder {
  ULONG ulPropTag;
  /* 0 sorts ascending. */
  ULONG ulOrder;
} SSortOrder;
/* Keys apply in array order, the first being the most significant. A flat sort sets cCategories
   and cExpanded to 0. The declared size holds one key; two need offsetof(SSortOrderSet, aSort) + 2
   * sizeof(SSortOrder), which is 12 + 16 = 28 bytes. */
typedef struct _SSortOrderSet {
  ULONG cSorts;
  ULONG cCategories;
  ULONG cExpanded;
  SSortOrder aSort[1];
} SSortOrderSet, *LPSSortOrderSet;

/* ---- Restrictions ------------------------------------------------------------------------- */
#define RES_AND 0x00u
#define RES_OR 0x01u
#define RES_NOT 0x02u
#define RES_CONTENT 0x03u
#define RES_PROPERTY 0x04u
#define RES_COMPAREPROPS 0x05u
#define RES_BITMASK 0x06u
#define RES_SIZE 0x07u
#define RES_EXIST 0x08u
#define RES_SUBRESTRICTION 0x09u
#define RES_COMMENT 0x0Au

/* The row's property is the left operand and the given value the right one, so RELOP_LT keeps rows
   whose property is below the value. */
#define RELOP_LT 0u
#define RELOP_LE 1u
#define RELOP_GT 2u
#define RELOP_GE 3u
#define RELOP_EQ 4u
#define RELOP_NE 5u
#define RELOP_RE 6u

/* The low 16 bits choose one way of matching and the high bits are options to or into it:
   FL_SUBSTRING | FL_IGNORECASE is 0x00010001. */
#define FL_FULLSTRING 0x00000000u
#define FL_SUBSTRING 0x00000001u
#define FL_PREFIX 0x00000002u
#define FL_IGNORECASE 0x00010000u
#define FL_IGNORENONSPACE 0x00020000u
#define FL_LOOSE 0x00040000u

/* The pointer type is named ahead of the struct because the node types below point back to it,
   which makes a restriction a tree. */
typedef struct _SRestriction *LPSRestriction;
/* lpRes is one contiguous array of cRes nodes, not an array of pointers. The same holds for
   SOrRestriction, while SNotRestriction points to a single node. */
typedef struct _SAndRestriction { ULONG cRes; LPSRestriction lpRes; } SAndRestriction;
typedef struct _SOrRestriction { ULONG cRes; LPSRestriction lpRes; } SOrRestriction;
typedef struct _SNotRestriction { ULONG ulReserved; LPSRestriction lpRes; } SNotRestriction;
/* The tag stands twice, in ulPropTag and inside lpProp. The first names the column to search, the
   second gives the type of the text sought, and the two types must agree. */
typedef struct _SContentRestriction {
  ULONG ulFuzzyLevel;
  ULONG ulPropTag;
  LPSPropValue lpProp;
} SContentRestriction;
typedef struct _SPropertyRestriction {
  ULONG relop;
  ULONG ulPropTag;
  LPSPropValue lpProp;
} SPropertyRestriction;
/* Compares two properties of the same row, with no constant involved. */
typedef struct _SComparePropsRestriction {
  ULONG relop;
  ULONG ulPropTag1;
  ULONG ulPropTag2;
} SComparePropsRestriction;
typedef struct _SBitMaskRestriction {
  ULONG relBMR;
  ULONG ulPropTag;
  ULONG ulMask;
} SBitMaskRestriction;
typedef struct _SSizeRestriction {
  ULONG relop;
  ULONG ulPropTag;
  ULONG cb;
} SSizeRestriction;
/* True when the row has the property, whatever its value. Joined by RES_AND to a test of the same
   property, it keeps rows that lack the property from giving an undefined result. */
typedef struct _SExistRestriction {
  ULONG ulReserved1;
  ULONG ulPropTag;
  ULONG ulReserved2;
} SExistRestriction;
/* Applies lpRes to the recipients or attachments of a message; ulSubObject is
   PR_MESSAGE_RECIPIENTS or PR_MESSAGE_ATTACHMENTS. */
typedef struct _SSubRestriction {
  ULONG ulSubObject;
  LPSRestriction lpRes;
} SSubRestriction;
/* lpRes alone decides the match; the properties are an annotation kept with it. */
typedef struct _SCommentRestriction {
  ULONG cValues;
  LPSRestriction lpRes;
  LPSPropValue lpProp;
} SCommentRestriction;

typedef struct _SRestriction {
  /* Selects the live member of res. For example, RES_AND makes resAnd valid, whose lpRes then
     points to further nodes, each with its own rt. */
  ULONG rt;
  union {
    /* Being the first member, this is the one that plain brace initialisation fills. Other kinds
       of node need assignment by member name. */
    SComparePropsRestriction resCompareProps;
    SAndRestriction resAnd;
    SOrRestriction resOr;
    SNotRestriction resNot;
    SContentRestriction resContent;
    SPropertyRestriction resProperty;
    SBitMaskRestriction resBitMask;
    SSizeRestriction resSize;
    SExistRestriction resExist;
    SSubRestriction resSub;
    SCommentRestriction resComment;
  } res;
} SRestriction;

/* ---- Identifiers -------------------------------------------------------------------------- */
#define KP_MAPI_GUID(name, l) \
  inline constexpr GUID name = {(l), 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}
/* Each identifier made by the macro differs only in its first field; this one is
   00020300-0000-0000-C000-000000000046. Being inline constexpr, they can be defined in a header
   that many sources include. */
KP_MAPI_GUID(IID_IMAPISession, 0x00020300);
KP_MAPI_GUID(IID_IMAPITable, 0x00020301);
KP_MAPI_GUID(IID_IMAPIProp, 0x00020303);
KP_MAPI_GUID(IID_IProfSect, 0x00020304);
KP_MAPI_GUID(IID_IMsgStore, 0x00020306);
KP_MAPI_GUID(IID_IMessage, 0x00020307);
KP_MAPI_GUID(IID_IAttach, 0x00020308);
KP_MAPI_GUID(IID_IMAPIStatus, 0x00020305);
KP_MAPI_GUID(IID_IMAPIContainer, 0x0002030B);
KP_MAPI_GUID(IID_IMAPIFolder, 0x0002030C);
/* The PSETID values and PS_PUBLIC_STRINGS name property sets, not interfaces. They belong in
   MAPINAMEID.lpguid for GetIDsFromNames. */
KP_MAPI_GUID(PSETID_Appointment, 0x00062002);
KP_MAPI_GUID(PSETID_Task, 0x00062003);
KP_MAPI_GUID(PSETID_Address, 0x00062004);
KP_MAPI_GUID(PSETID_Common, 0x00062008);
KP_MAPI_GUID(PS_PUBLIC_STRINGS, 0x00020329);
#undef KP_MAPI_GUID

/* The profile's global section, as the 16 bytes a profile-section identifier is. */
inline constexpr MAPIUID kMapiGlobalProfileSection = {
    {0x13, 0xDB, 0xB0, 0xC8, 0xAA, 0x05, 0x10, 0x1A, 0x9B, 0xB0, 0x00, 0xAA, 0x00, 0x2F, 0xC4, 0x5A}};

/* ---- Interfaces --------------------------------------------------------------------------- */
/* Interfaces this system never implements nor calls into are named only. */
class IMAPIAdviseSink;
/* Left incomplete, such a class can be passed as a pointer, null included, but not called. */
class IMAPIProgress;
class IAddrBook;
/* Unlike its neighbours, this one is defined in full further down. */
class IMAPIStatus;
class IMAPIViewContext;
class IMAPIForm;
class IMsgServiceAdmin;
class IMAPIFormContainer;
typedef IMAPIAdviseSink *LPMAPIADVISESINK;
typedef IMAPIProgress *LPMAPIPROGRESS;
typedef struct _NOTIFKEY *LPNOTIFKEY;
typedef struct _MAPIFOLDER_STATE *LPMAPIFORMINFO;
typedef ULONG_PTR BOOKMARK;
typedef ULONG *LPULONG;

/* Named early because the container methods mention tables before the table class is defined. */
class IMAPITable;
class IMAPIFolder;
class IMsgStore;
class IProfSect;

/* Slots 3-13 after the base interface. */
class IMAPIProp : public IUnknown {
 public:
  /* The order of declaration fixes the slot each call goes through. A method added, removed or
     moved here shifts the slots of each class derived from this one too. */
  STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR *lppMAPIError) PURE;
  /* Changes to a message or an attachment are held back until this call; releasing the object
     without it drops them. */
  STDMETHOD(SaveChanges)(ULONG ulFlags) PURE;
  /* With a tag list, the answer has one entry per tag in the same order; a null list asks for all
     properties. The array and what its values point to are freed by a single MAPIFreeBuffer. */
  STDMETHOD(GetProps)(LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG *lpcValues,
                      LPSPropValue *lppPropArray) PURE;
  STDMETHOD(GetPropList)(ULONG ulFlags, LPSPropTagArray *lppPropTagArray) PURE;
  /* The way to reach object properties, and text or binary values too large for GetProps, usually
     as a stream. lpiid says which interface lppUnk really holds, and the caller releases it. */
  STDMETHOD(OpenProperty)(ULONG ulPropTag, const IID *lpiid, ULONG ulInterfaceOptions, ULONG ulFlags,
                          IUnknown **lppUnk) PURE;
  STDMETHOD(SetProps)(ULONG cValues, LPSPropValue lpPropArray, LPSPropProblemArray *lppProblems) PURE;
  STDMETHOD(DeleteProps)(LPSPropTagArray lpPropTagArray, LPSPropProblemArray *lppProblems) PURE;
  /* Copies everything except what is listed, while CopyProps copies only what is listed. lpDestObj
     is untyped, so lpInterface must truly describe it. */
  STDMETHOD(CopyTo)(ULONG ciidExclude, const IID *rgiidExclude, LPSPropTagArray lpExcludeProps,
                    ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, const IID *lpInterface, void *lpDestObj,
                    ULONG ulFlags, LPSPropProblemArray *lppProblems) PURE;
  STDMETHOD(CopyProps)(LPSPropTagArray lpIncludeProps, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                       const IID *lpInterface, void *lpDestObj, ULONG ulFlags,
                       LPSPropProblemArray *lppProblems) PURE;
  STDMETHOD(GetNamesFromIDs)(LPSPropTagArray *lppPropTags, LPGUID lpPropSetGuid, ULONG ulFlags,
                             ULONG *lpcPropNames, LPMAPINAMEID **lpppPropNames) PURE;
  STDMETHOD(GetIDsFromNames)(ULONG cPropNames, LPMAPINAMEID *lppPropNames, ULONG ulFlags,
                             LPSPropTagArray *lppPropTags) PURE;
};
typedef IMAPIProp *LPMAPIPROP;

/* Slots 14-18. */
class IMAPIContainer : public IMAPIProp {
 public:
  /* Lists the messages of a folder; GetHierarchyTable lists its subfolders. */
  STDMETHOD(GetContentsTable)(ULONG ulFlags, IMAPITable **lppTable) PURE;
  STDMETHOD(GetHierarchyTable)(ULONG ulFlags, IMAPITable **lppTable) PURE;
  /* The result is typed as IUnknown whatever was opened, so check lpulObjType before casting it. */
  STDMETHOD(OpenEntry)(ULONG cbEntryID, LPENTRYID lpEntryID, const IID *lpInterface, ULONG ulFlags,
                       ULONG *lpulObjType, IUnknown **lppUnk) PURE;
  STDMETHOD(SetSearchCriteria)(LPSRestriction lpRestriction, LPENTRYLIST lpContainerList,
                               ULONG ulSearchFlags) PURE;
  STDMETHOD(GetSearchCriteria)(ULONG ulFlags, LPSRestriction *lppRestriction, LPENTRYLIST *lppContainerList,
                               ULONG *lpulSearchState) PURE;
};
typedef IMAPIContainer *LPMAPICONTAINER;

/* Slots 19-29. */
class IMAPIFolder : public IMAPIContainer {
 public:
  /* The new message does not show up in the folder until its SaveChanges succeeds. */
  STDMETHOD(CreateMessage)(const IID *lpInterface, ULONG ulFlags, class IMessage **lppMessage) PURE;
  /* Can answer MAPI_W_PARTIAL_COMPLETION when some of the messages were not handled. That passes
     SUCCEEDED, so a caller that must know compares for it. */
  STDMETHOD(CopyMessages)(LPENTRYLIST lpMsgList, const IID *lpInterface, void *lpDestFolder, ULONG_PTR ulUIParam,
                          LPMAPIPROGRESS lpProgress, ULONG ulFlags) PURE;
  STDMETHOD(DeleteMessages)(LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                            ULONG ulFlags) PURE;
  STDMETHOD(CreateFolder)(ULONG ulFolderType, LPWSTR lpszFolderName, LPWSTR lpszFolderComment,
                          const IID *lpInterface, ULONG ulFlags, IMAPIFolder **lppFolder) PURE;
  STDMETHOD(CopyFolder)(ULONG cbEntryID, LPENTRYID lpEntryID, const IID *lpInterface, void *lpDestFolder,
                        LPWSTR lpszNewFolderName, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                        ULONG ulFlags) PURE;
  /* A folder with contents needs DEL_MESSAGES and DEL_FOLDERS, together 0xC, to go along with what
     it holds. */
  STDMETHOD(DeleteFolder)(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                          ULONG ulFlags) PURE;
  STDMETHOD(SetReadFlags)(LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                          ULONG ulFlags) PURE;
  STDMETHOD(GetMessageStatus)(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulFlags, ULONG *lpulMessageStatus) PURE;
  /* Only the bits in the mask change. With old status 0x10000000, new status 0x08000000 and mask
     0x08000000, the result is 0x18000000. */
  STDMETHOD(SetMessageStatus)(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulNewStatus, ULONG ulNewStatusMask,
                              ULONG *lpulOldStatus) PURE;
  STDMETHOD(SaveContentsSort)(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) PURE;
  STDMETHOD(EmptyFolder)(ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) PURE;
};
typedef IMAPIFolder *LPMAPIFOLDER;

/* Slots 14-17: the status of a messaging resource (the spooler, a transport). */
class IMAPIStatus : public IMAPIProp {
 public:
  STDMETHOD(ValidateState)(ULONG_PTR ulUIParam, ULONG ulFlags) PURE;
  STDMETHOD(SettingsDialog)(ULONG_PTR ulUIParam, ULONG ulFlags) PURE;
  STDMETHOD(ChangePassword)(LPWSTR lpOldPass, LPWSTR lpNewPass, ULONG ulFlags) PURE;
  /* A target size of 0 with a null identifier addresses all transports instead of one. */
  STDMETHOD(FlushQueues)(ULONG_PTR ulUIParam, ULONG cbTargetTransport, LPENTRYID lpTargetTransport,
                         ULONG ulFlags) PURE;
};

/* An attachment: a property object only (its data is PR_ATTACH_DATA_BIN). */
class IAttach : public IMAPIProp {};
typedef IAttach *LPATTACH;

/* Slots 14-21. */
class IMessage : public IMAPIProp {
 public:
  STDMETHOD(GetAttachmentTable)(ULONG ulFlags, IMAPITable **lppTable) PURE;
  STDMETHOD(OpenAttach)(ULONG ulAttachmentNum, const IID *lpInterface, ULONG ulFlags, IAttach **lppAttach) PURE;
  /* Two saves are needed, in this order: SaveChanges on the attachment, then on the message.
     Without the second the attachment is lost with the unsaved message. */
  STDMETHOD(CreateAttach)(const IID *lpInterface, ULONG ulFlags, ULONG *lpulAttachmentNum,
                          IAttach **lppAttach) PURE;
  STDMETHOD(DeleteAttach)(ULONG ulAttachmentNum, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                          ULONG ulFlags) PURE;
  STDMETHOD(GetRecipientTable)(ULONG ulFlags, IMAPITable **lppTable) PURE;
  STDMETHOD(ModifyRecipients)(ULONG ulFlags, LPADRLIST lpMods) PURE;
  STDMETHOD(SubmitMessage)(ULONG ulFlags) PURE;
  STDMETHOD(SetReadFlag)(ULONG ulFlags) PURE;
};
typedef IMessage *LPMESSAGE;

/* Slots 3-25. */
class IMAPITable : public IUnknown {
 public:
  /* Declared again because a table derives straight from IUnknown and has none of the property
     methods. */
  STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR *lppMAPIError) PURE;
  STDMETHOD(Advise)(ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink, ULONG_PTR *lpulConnection) PURE;
  STDMETHOD(Unadvise)(ULONG_PTR ulConnection) PURE;
  STDMETHOD(GetStatus)(ULONG *lpulTableStatus, ULONG *lpulTableType) PURE;
  /* Sets both the choice and the order of columns in each row, so code that indexes lpProps by
     position depends on the list given here. */
  STDMETHOD(SetColumns)(LPSPropTagArray lpPropTagArray, ULONG ulFlags) PURE;
  STDMETHOD(QueryColumns)(ULONG ulFlags, LPSPropTagArray *lpPropTagArray) PURE;
  STDMETHOD(GetRowCount)(ULONG ulFlags, ULONG *lpulCount) PURE;
  /* lRowCount is signed: negative values move towards the beginning. */
  STDMETHOD(SeekRow)(BOOKMARK bkOrigin, LONG lRowCount, LONG *lplRowsSought) PURE;
  STDMETHOD(SeekRowApprox)(ULONG ulNumerator, ULONG ulDenominator) PURE;
  STDMETHOD(QueryPosition)(ULONG *lpulRow, ULONG *lpulNumerator, ULONG *lpulDenominator) PURE;
  /* On success the position is on the row found, so the next QueryRows starts with that row.
     MAPI_E_NOT_FOUND reports no match. */
  STDMETHOD(FindRow)(LPSRestriction lpRestriction, BOOKMARK bkOrigin, ULONG ulFlags) PURE;
  /* A null restriction removes the one in force. Either way the position returns to the start and
     bookmarks made earlier are lost. */
  STDMETHOD(Restrict)(LPSRestriction lpRestriction, ULONG ulFlags) PURE;
  STDMETHOD(CreateBookmark)(BOOKMARK *lpbkPosition) PURE;
  STDMETHOD(FreeBookmark)(BOOKMARK bkPosition) PURE;
  STDMETHOD(SortTable)(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) PURE;
  STDMETHOD(QuerySortOrder)(LPSSortOrderSet *lppSortCriteria) PURE;
  /* Moves the position past the rows it returns. The end of the table is a success with cRows 0,
     not an error, so a reading loop stops on the count and still frees the empty set. */
  STDMETHOD(QueryRows)(LONG lRowCount, ULONG ulFlags, LPSRowSet *lppRows) PURE;
  STDMETHOD(Abort)() PURE;
  STDMETHOD(ExpandRow)(ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulRowCount, ULONG ulFlags,
                       LPSRowSet *lppRows, ULONG *lpulMoreRows) PURE;
  STDMETHOD(CollapseRow)(ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulFlags, ULONG *lpulRowCount) PURE;
  STDMETHOD(WaitForCompletion)(ULONG ulFlags, ULONG ulTimeout, ULONG *lpulTableStatus) PURE;
  STDMETHOD(GetCollapseState)(ULONG ulFlags, ULONG cbInstanceKey, LPBYTE lpbInstanceKey, ULONG *lpcbCollapseState,
                              LPBYTE *lppbCollapseState) PURE;
  STDMETHOD(SetCollapseState)(ULONG ulFlags, ULONG cbCollapseState, LPBYTE pbCollapseState,
                              BOOKMARK *lpbkLocation) PURE;
};
typedef IMAPITable *LPMAPITABLE;

/* Slots 14-26. */
class IMsgStore : public IMAPIProp {
 public:
  STDMETHOD(Advise)(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
                    ULONG_PTR *lpulConnection) PURE;
  STDMETHOD(Unadvise)(ULONG_PTR ulConnection) PURE;
  STDMETHOD(CompareEntryIDs)(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2,
                             ULONG ulFlags, ULONG *lpulResult) PURE;
  /* Not the same slot as the container's method of this name: it is slot 17 here, 16 in
     IMAPIContainer and 9 in IMAPISession. A pointer cast to the wrong one of these classes would
     call another method. */
  STDMETHOD(OpenEntry)(ULONG cbEntryID, LPENTRYID lpEntryID, const IID *lpInterface, ULONG ulFlags,
                       ULONG *lpulObjType, IUnknown **lppUnk) PURE;
  STDMETHOD(SetReceiveFolder)(LPWSTR lpszMessageClass, ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) PURE;
  /* The identifier and the class string are separate allocations, each freed by the caller. */
  STDMETHOD(GetReceiveFolder)(LPWSTR lpszMessageClass, ULONG ulFlags, ULONG *lpcbEntryID, LPENTRYID *lppEntryID,
                              LPWSTR *lppszExplicitClass) PURE;
  STDMETHOD(GetReceiveFolderTable)(ULONG ulFlags, IMAPITable **lppTable) PURE;
  STDMETHOD(StoreLogoff)(ULONG *lpulFlags) PURE;
  STDMETHOD(AbortSubmit)(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulFlags) PURE;
  STDMETHOD(GetOutgoingQueue)(ULONG ulFlags, IMAPITable **lppTable) PURE;
  STDMETHOD(SetLockState)(IMessage *lpMessage, ULONG ulLockState) PURE;
  STDMETHOD(FinishedMsg)(ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) PURE;
  STDMETHOD(NotifyNewMail)(void *lpNotification) PURE;
};
typedef IMsgStore *LPMDB;

/* A profile section has the property interface only. */
class IProfSect : public IMAPIProp {};
typedef IProfSect *LPPROFSECT;

/* Slots 3-21. */
class IMAPISession : public IUnknown {
 public:
  STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR *lppMAPIError) PURE;
  STDMETHOD(GetMsgStoresTable)(ULONG ulFlags, IMAPITable **lppTable) PURE;
  STDMETHOD(OpenMsgStore)(ULONG_PTR ulUIParam, ULONG cbEntryID, LPENTRYID lpEntryID, const IID *lpInterface,
                          ULONG ulFlags, IMsgStore **lppMDB) PURE;
  STDMETHOD(OpenAddressBook)(ULONG_PTR ulUIParam, const IID *lpInterface, ULONG ulFlags, IAddrBook **lppAdrBook) PURE;
  /* kMapiGlobalProfileSection can be given here to open the profile's global section. */
  STDMETHOD(OpenProfileSection)(LPMAPIUID lpUID, const IID *lpInterface, ULONG ulFlags, IProfSect **lppProfSect) PURE;
  STDMETHOD(GetStatusTable)(ULONG ulFlags, IMAPITable **lppTable) PURE;
  STDMETHOD(OpenEntry)(ULONG cbEntryID, LPENTRYID lpEntryID, const IID *lpInterface, ULONG ulFlags,
                       ULONG *lpulObjType, IUnknown **lppUnk) PURE;
  STDMETHOD(CompareEntryIDs)(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2,
                             ULONG ulFlags, ULONG *lpulResult) PURE;
  STDMETHOD(Advise)(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
                    ULONG_PTR *lpulConnection) PURE;
  STDMETHOD(Unadvise)(ULONG_PTR ulConnection) PURE;
  STDMETHOD(MessageOptions)(ULONG_PTR ulUIParam, ULONG ulFlags, LPWSTR lpszAdrType, IMessage *lpMessage) PURE;
  STDMETHOD(QueryDefaultMessageOpt)(LPWSTR lpszAdrType, ULONG ulFlags, ULONG *lpcValues,
                                    LPSPropValue *lppOptions) PURE;
  STDMETHOD(EnumAdrTypes)(ULONG ulFlags, ULONG *lpcAdrTypes, LPWSTR **lpppszAdrTypes) PURE;
  STDMETHOD(QueryIdentity)(ULONG *lpcbEntryID, LPENTRYID *lppEntryID) PURE;
  /* Ends the session but not the object's lifetime; the caller still calls Release on the pointer. */
  STDMETHOD(Logoff)(ULONG_PTR ulUIParam, ULONG ulFlags, ULONG ulReserved) PURE;
  STDMETHOD(SetDefaultStore)(ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) PURE;
  STDMETHOD(AdminServices)(ULONG ulFlags, IMsgServiceAdmin **lppServiceAdmin) PURE;
  /* The message class is an 8-bit string here, unlike the wide strings in the other methods.
     ulMessageToken comes from a preceding PrepareForm. */
  STDMETHOD(ShowForm)(ULONG_PTR ulUIParam, IMsgStore *lpMsgStore, IMAPIFolder *lpParentFolder, const IID *lpInterface,
                      ULONG ulMessageToken, IMessage *lpMessageSent, ULONG ulFlags, ULONG ulMessageStatus,
                      ULONG ulMessageFlags, ULONG ulAccess, LPSTR lpszMessageClass) PURE;
  STDMETHOD(PrepareForm)(const IID *lpInterface, IMessage *lpMessage, ULONG *lpulMessageToken) PURE;
};
typedef IMAPISession *LPMAPISESSION;

/* ---- Entry points of CeMapi.dll ----------------------------------------------------------- */
typedef HRESULT (*LPMAPIINITIALIZE)(LPVOID lpMapiInit);
/* The last call of the sequence, once for each successful initialise, after objects and buffers
   from the library have been released. */
typedef void (*LPMAPIUNINITIALIZE)();
typedef HRESULT (*LPMAPILOGONEX)(ULONG_PTR ulUIParam, LPWSTR lpszProfileName, LPWSTR lpszPassword, ULONG flFlags,
                                 LPMAPISESSION *lppSession);
typedef SCODE (*LPMAPIALLOCATEBUFFER)(ULONG cbSize, LPVOID *lppBuffer);
/* Ties the new block to lpObject, which must come from the allocate function above. It is freed
   together with that block and must not be passed to the free function itself. */
typedef SCODE (*LPMAPIALLOCATEMORE)(ULONG cbSize, LPVOID lpObject, LPVOID *lppBuffer);
typedef ULONG (*LPMAPIFREEBUFFER)(LPVOID lpBuffer);
/* Frees each row's properties and then the set. A caller keeping one row's properties must first
   take the pointer out of the row. */
typedef void (*LPFREEPROWS)(LPSRowSet lpRows);

#endif /* KP_KPMAPI_H */
