/*
 * The named-property table and its resolution (see NamedProps.h).  The families refer to a row
 * by its index; some rows repeat another's set and identifier (18, 19, 32, 41) because the
 * families that use them were written apart.
 */
#include "NamedProps.h"

#include "MapiLibrary.h"

// Maps fixed row numbers to MAPI named properties and turns a row into the tag that one particular
// object's store uses for it. Callers such as the task reader pass literal row numbers, so a row's
// position is its contract: inserting or reordering rows would silently redirect reads and writes
// to other properties. ResolveNamedProperty takes a row, builds a MAPINAMEID from it and asks the
// holder's object, keeping nothing between calls.
const STNamedProperty gastNamedProperties[MESS_NAMED_PROPERTY_ROWS] = {
    /*  0 */ {PSETID_Address, 0x8055, u"Members"},
    /*  1 */ {PSETID_Address, 0x8054, u"OneOffMembers"},
    /*  2 */ {PSETID_Address, 0x8083, u"Email1Address"},
    /*  3 */ {PSETID_Address, 0x8093, u"Email2Address"},
    /*  4 */ {PSETID_Address, 0x80A3, u"Email3Address"},
    /*  5 */ {PSETID_Address, 0x8084, u"EMail1DisplayName"},
    /*  6 */ {PSETID_Address, 0x8094, u"EMail2DisplayName"},
    /*  7 */ {PSETID_Address, 0x80A4, u"EMail3DisplayName"},
    /*  8 */ {PSETID_Address, 0x8082, u"Email1AddressType"},
    /*  9 */ {PSETID_Address, 0x8092, u"Email2AddressType"},
    /* 10 */ {PSETID_Address, 0x80A2, u"Email3AddressType"},
    /* 11 */ {PSETID_Address, 0x8029, u"AddressBookProviderArrayType"},
    /* 12 */ {PSETID_Address, 0x8028, u"AddressBookProviderEmailList"},
    /* 13 */ {PSETID_Address, 0x8005, u"FileAs"},
    /* 14 */ {PSETID_Common, 0x8506, u"Private"},
    /* 15 */ {PSETID_Address, 0x8085, u"Email1EntryID"},
    /* 16 */ {PSETID_Address, 0x8095, u"Email2EntryID"},
    /* 17 */ {PSETID_Address, 0x80A5, u"Email3EntryID"},
    /* 18 */ {PSETID_Address, 0x8028, u""},
    /* 19 */ {PSETID_Address, 0x8029, u""},
    /* 20 */ {PSETID_Address, 0x8053, u"DLName"},
    /* 21 */ {PSETID_Appointment, 0x820D, u"Start"},
    /* 22 */ {PSETID_Appointment, 0x820E, u"End"},
    /* 23 */ {PSETID_Common, 0x8516, u"CommonStart"},
    /* 24 */ {PSETID_Common, 0x8517, u"CommonEnd"},
    /* 25 */ {PSETID_Appointment, 0x8223, u"IsRecurring"},
    /* 26 */ {PSETID_Common, 0x8585, u""},
    /* 27 */ {PSETID_Common, 0x8586, u""},
    /* 28 */ {PSETID_Common, 0x853A, u"Contacts"},
    /* 29 */ {PSETID_Appointment, 0x8208, u"Location"},
    /* 30 */ {PS_PUBLIC_STRINGS, 0, u"Keywords"},
    /* 31 */ {PSETID_Appointment, 0x8240, u"IsOnlineMeeting"},
    /* 32 */ {PSETID_Common, 0x8506, u"Private"},
    /* 33 */ {PSETID_Appointment, 0x8213, u"Duration"},
    /* 34 */ {PSETID_Common, 0x8503, u"ReminderSet"},
    /* 35 */ {PSETID_Common, 0x8501, u"ReminderMinutesBeforeStart"},
    /* 36 */ {PSETID_Appointment, 0x8205, u"BusyStatus"},
    /* 37 */ {PSETID_Appointment, 0x8215, u"AllDayEvent"},
    /* 38 */ {PSETID_Appointment, 0x8229, u"FInvited"},
    /* 39 */ {PSETID_Appointment, 0x8218, u"ResponseStatus"},
    /* 40 */ {PSETID_Task, 0x8104, u"StartDate"},
    /* 41 */ {PSETID_Common, 0x8517, u"CommonEnd"},
    /* 42 */ {PSETID_Task, 0x8105, u"DueDate"},
    /* 43 */ {PSETID_Task, 0x8101, u"Status"},
    /* 44 */ {PSETID_Common, 0x8502, u"ReminderTime"},
    /* 45 */ {PSETID_Address, 0x8045, u"BusinessAddressStreet"},
    /* 46 */ {PSETID_Address, 0x8046, u"BusinessAddressCity"},
    /* 47 */ {PSETID_Address, 0x8047, u"BusinessAddressState"},
    /* 48 */ {PSETID_Address, 0x8048, u"BusinessAddressPostalCode"},
    /* 49 */ {PSETID_Address, 0x8049, u"BusinessAddressCountry"},
    /* 50 */ {PSETID_Address, 0x801B, u"BusinessAddress"},
    /* 51 */ {PSETID_Address, 0x801A, u"HomeAddress"},
};

// Callers can resolve several rows with one shared flag and test it once at the end, because the
// flag is set on failure and left alone otherwise.
ULONG ResolveNamedProperty(CXMapiProp &holder, int nRow, bool *pbFailed)
{
    // A bad row or a holder without an object returns here with *pbFailed untouched, so the caller
    // sees an absent name and no failure.
    if (nRow < 0 || nRow >= MESS_NAMED_PROPERTY_ROWS || !holder.Object())
        return MAPI_UNRESOLVED_TAG;
    const STNamedProperty &row = gastNamedProperties[nRow];
    MAPINAMEID name{};
    name.lpguid = const_cast<GUID *>(&row.guid);
    // The numeric identifier wins, and the row's name is then not sent, which is why rows 18 or 26
    // can leave it empty. Row 30 has identifier 0 and is looked up by the string Keywords.
    if (row.ulId != 0) {
        name.ulKind = MNID_ID;
        name.Kind.lID = static_cast<LONG>(row.ulId);
    } else {
        name.ulKind = MNID_STRING;
        name.Kind.lpwstrName = const_cast<WCHAR *>(row.pszName);
    }
    MAPINAMEID *pName = &name;
    SPropTagArray *pTags = nullptr;
    // Flags of 0, without MAPI_CREATE, make this a pure look-up: a name the store lacks is not
    // registered by asking.
    HRESULT hr = holder.Object()->GetIDsFromNames(1, &pName, 0, &pTags);
    ULONG ulTag = MAPI_UNRESOLVED_TAG;
    // An unknown name comes back as a warning, which is not S_OK, so the unresolved tag stays. The
    // mask clears the type half, for example 0x8123001F becomes 0x81230000, and the caller ORs in
    // its own type.
    if (hr == S_OK && pTags && pTags->cValues >= 1)
        ulTag = pTags->aulPropTag[0] & 0xFFFF0000u;
    MapiFreeBuffer(pTags);
    // FAILED is false for that warning, so a merely unknown name does not set the flag.
    if (FAILED(hr) && pbFailed) {
        // Only the first failure under a shared flag is raised, so later ones do not report over
        // it.
        if (!*pbFailed && holder.Error())
            MapiCheck(holder.Error(), holder.Object(), hr);
        *pbFailed = true;
    }
    return ulTag;
}
