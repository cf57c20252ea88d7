/*
 * The two objects the messaging component hands the virtual machine, as the machine calls
 * them: slot by slot through their operation tables.  Both sides include this header.
 *
 * IXMessComponentProxy is the 33-slot component proxy of pQueryProxy(60); IXMessagingApi is
 * the 87-slot messaging interface object of pQueryProxy(522).  Neither has a virtual
 * destructor: slots 27 and 86 are their deleting destructors, called like any other slot.
 * Texts are UTF-16; records (messages, contacts, lists, appointments, tasks) belong to the
 * machine and are lent for one call, so they appear here as untyped pointers.  A session
 * identifier is a 32-bit value.
 */
#ifndef KP_VMMESSAGING_H
#define KP_VMMESSAGING_H

#include "vmapi.h"
#include "vmvalue.h"

class CXError;

/* PROXY_MESSAGING (522) is declared with the other proxy identifiers in vmapi.h. */

/* A growable array of string handles as the machine lays it out: its operation table, the
 * items, capacity, count and growth step.  The messaging library's string-handle array class
 * has this very shape (the library asserts it), so the machine's arrays are used in place. */
struct STVmHandleArray {
    const void *pOperations;
    void *pItems;
    int nCapacity;
    int nCount;
    int nGrowBy;
};

/* The mail record the machine lends for reading, sending and saving attachments.  Handle slots
 * are string handles, pointer-sized; those marked 8-bit hold byte strings.  The reserved spans
 * belong to the machine: the messaging library never touches them. */
struct STMailRecord {
    void *hSenderName;
    void *hSenderAddress;
    void *hDeliveryText;     /* 17 digits, UTC: year, month, day, hours, minutes, seconds, ms */
    void *hSubject;
    void *hBody;
    void *hHtmlBody;         /* 8-bit */
    BYTE abReserved1[4];
    STVmHandleArray attachmentNames; /* names read; paths of the files to attach when sending */
    STVmHandleArray contentIds;      /* at the index of their attachment's name */
    BYTE abReserved2[40];
    int nAttachments;
    STVmHandleArray to;
    int nTo;
    STVmHandleArray cc;
    int nCc;
    STVmHandleArray bcc;
    int nBcc;
    BYTE abReserved3[4];
    DWORD dwNoMessage;       /* 1 when a walk found no message */
    BYTE abReserved4[36];
    DWORD dwDeliveryReceipt;
    DWORD dwReadReceipt;
    BYTE abReserved5[8];
    int nSessionId;
    BYTE abReserved6[4];
    void *hInternetId;       /* 8-bit, code page 1252 */
    void *hBody8;            /* 8-bit: the MIME reader's text body */
    void *hEntryIdText;
    BYTE abDeliveryLocal[8]; /* the delivery time in local time, a date-time stored unaligned */
};

/* A date-time as the machine keeps it inside a record: 8 bytes (4 of date, 4 of time of day)
 * at any alignment. */
struct STVmDateTime {
    BYTE ab[8];
};

/* The contact record.  Every text is a string handle; a null handle reads as an empty text. */
struct CXContactRecord {
    DWORD dwEnd; /* 1 when no contact was read */
    void *hSurname;
    void *hGivenName;
    void *hMiddleName;
    void *hTitle;
    void *hBirthday;    /* eight digits, local date */
    void *hAnniversary; /* eight digits, local date */
    void *hNotes;
    void *hHomeStreet;
    void *hHomeCity;
    void *hHomePostalCode;
    void *hHomeState;
    void *hHomeCountry;
    void *hHomeTelephone;
    void *hHomeFax;
    void *hMobileTelephone;
    void *hCompany;
    void *hProfession;
    void *hDepartment;
    void *hBusinessStreet;
    void *hBusinessCity;
    void *hBusinessPostalCode;
    void *hBusinessState;
    void *hBusinessCountry;
    void *hBusinessTelephone;
    void *hBusinessFax;
    void *hBusiness2Telephone;
    void *hPager;
    void *hWebPage;
    STVmHandleArray emails; /* at most three when writing */
    int nEmails;            /* how many a read appended */
    DWORD dwPrivate;        /* low 16 bits */
    void *hIdentifier;      /* the entry identifier in hexadecimal */
    STVmDateTime created;   /* local, read only */
    STVmDateTime modified;
};

/* The distribution-list record: the members are display names, nested lists expanded. */
struct CXDistListRecord {
    DWORD dwEnd;
    void *hDisplayName;
    void *hNotes;
    STVmHandleArray members;
    int nMembers;
    void *hIdentifier;
};

/* The appointment record.  Start and end read as 14 digits of local time and are written from
 * eight date digits with optional time digits. */
struct CXAppointmentRecord {
    DWORD dwEnd;
    void *hSubject;
    void *hStart;
    void *hEnd;
    DWORD dwRecurring;
    STVmHandleArray required;
    int nRequired;
    STVmHandleArray optional;
    int nOptional;
    STVmHandleArray resources;
    int nResources;
    void *hOrganizer;
    void *hLocation;
    void *hCategories; /* keywords joined by CR LF */
    void *hNotes;
    DWORD dwOnlineMeeting;
    DWORD dwPrivate;
    DWORD dwReminderSet;
    int nReminderMinutes;
    void *hIdentifier;
    DWORD dwAllDay;
    STVmDateTime created;
    STVmDateTime modified;
    int nBusyStatus;
};

/* The task record.  Importance 1 low, 2 normal, 3 high; status 0 not started, 1 in progress,
 * 3 waiting, 4 deferred, 5 complete. */
struct CXTaskRecord {
    DWORD dwEnd;
    void *hSubject;
    void *hStartDate;
    void *hEndDate;
    DWORD dwRecurring;
    void *hDueDate;
    int nImportance;
    void *hCategories;
    void *hNotes;
    int nStatus;
    STVmHandleArray contacts;
    int nContacts;
    STVmHandleArray second; /* carried, never read or written */
    int nSecond;
    STVmHandleArray third;
    int nThird;
    DWORD dwReminderSet;
    void *hReminderTime;
    void *hIdentifier;
};

class IXMessComponentProxy {
public:
    virtual DWORD Slot0() = 0;                                  /* 7 */
    virtual DWORD Slot1() = 0;                                  /* 2 */
    virtual DWORD ComponentNumber() = 0;                        /* 52 */
    virtual void Slot3() = 0;
    virtual void Slot4() = 0;
    virtual void Slot5() = 0;
    virtual INT_PTR Destroy() = 0;                              /* deletes through slot 27; 0 */
    virtual INT_PTR Slot7() = 0;                                /* 0 */
    virtual void Slot8() = 0;
    virtual DWORD ComponentNumber2() = 0;                       /* 52 */
    virtual DWORD ElementBound() = 0;                           /* 83 */
    virtual DWORD Slot11() = 0;                                 /* 1 */
    virtual void Slot12() = 0;
    virtual void Slot13() = 0;
    virtual const WCHAR *EmptyText() = 0;
    virtual CXError *Error() = 0;
    virtual void SetOption(DWORD dwOption) = 0;
    virtual INT_PTR Forward28(INT_PTR p, INT_PTR q) = 0;
    virtual INT_PTR Forward29(INT_PTR p, INT_PTR q) = 0;
    virtual INT_PTR SetOwnerThread(int nSelector, DWORD dwThread) = 0; /* selector 1 only */
    virtual INT_PTR Info(unsigned uSelector, int nIndex) = 0;
    virtual DWORD SwapContext(DWORD dwContext) = 0;            /* answers the previous one */
    virtual INT_PTR RunSlot30(DWORD dwContext, const INT_PTR *pCallRecord) = 0;
    virtual INT_PTR RunSlot31(DWORD dwContext, const INT_PTR *pCallRecord) = 0; /* 1 when no error */
    virtual INT_PTR Forward32(INT_PTR p, INT_PTR q) = 0;
    virtual void Slot25() = 0;
    virtual void Slot26() = 0;
    virtual void *Delete(DWORD dwFlags) = 0;                    /* bit 0: free the memory */
    virtual INT_PTR Slot28(INT_PTR p, INT_PTR q) = 0;           /* component-wide counter + 1 */
    virtual void Slot29(INT_PTR p, INT_PTR q) = 0;              /* counter - 1 */
    virtual INT_PTR Slot30(INT_PTR p) = 0;                      /* 0 */
    virtual void Slot31(INT_PTR p, INT_PTR q) = 0;
    virtual void Slot32(INT_PTR p, INT_PTR q) = 0;

protected:
    ~IXMessComponentProxy() = default;
};

/* The messaging interface object.  Slots that take a session identifier find the session; the
 * error patterns (the caller's error object last, or the object's own error of slot 8) are
 * those of each slot's family. */
class IXMessagingApi {
public:
    virtual DWORD Slot0() = 0;                                                  /* 4 */
    virtual DWORD Slot1() = 0;                                                  /* 4 */
    virtual DWORD ComponentNumber() = 0;                                        /* 52 */
    virtual void Slot3() = 0;
    virtual void Slot4() = 0;
    virtual void Slot5() = 0;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual CXError *OwnError() = 0;
    virtual int InitMapi(CXError *pError) = 0;
    virtual INT_PTR OpenSession(const WCHAR *pszAccount, DWORD dwMode, CXError *pError) = 0;
    virtual int OpenSessionAs(int nId, const WCHAR *pszAccount, DWORD dwMode, CXError *pError) = 0;
    virtual int CloseSession(int nId, CXError *pError) = 0;
    virtual int SendMessage(int nId, void *pMessage, CXError *pError) = 0;
    virtual int DeleteCurrentMessage(int nId, CXError *pError) = 0;
    virtual int SaveAttachmentToFile(void *pMessage, const WCHAR *pszName, const WCHAR *pszPath, DWORD dw,
                                     CXError *pError) = 0;
    virtual int ContactFirst(int nId, DWORD *pdwOut) = 0;
    virtual int ContactLast(int nId, DWORD *pdwOut) = 0;
    virtual int ContactNext(int nId, DWORD *pdwOut) = 0;
    virtual int ContactPrevious(int nId, DWORD *pdwOut) = 0;
    virtual INT_PTR RegisterSession(int nId, const WCHAR *pszAccount) = 0;
    virtual int ContactSearch(int nId, const WCHAR *pszText1, DWORD dwField1, const WCHAR *pszText2, DWORD dwField2,
                              DWORD dwUnused, void *pContact) = 0;
    virtual int ContactDelete(int nId, DWORD dwUnused) = 0;
    virtual int LogonContacts(int nId, DWORD dw) = 0;
    virtual int ContactWrite(int nId, void *pContact) = 0;
    virtual int ListFirst(int nId, void *pList) = 0;
    virtual int ListNext(int nId, void *pList) = 0;
    virtual int ListPrevious(int nId, void *pList) = 0;
    virtual int ListLast(int nId, void *pList) = 0;
    virtual int LogonLists(int nId, DWORD dw) = 0;
    virtual int ListWrite(int nId, void *pList) = 0;
    virtual int ListDelete(int nId, DWORD dwUnused) = 0;
    virtual int AppointmentFirst(int nId, void *pAppointment) = 0;
    virtual int AppointmentNext(int nId, void *pAppointment) = 0;
    virtual int AppointmentPrevious(int nId, void *pAppointment) = 0;
    virtual int AppointmentLast(int nId, void *pAppointment) = 0;
    virtual int AppointmentDelete(int nId, DWORD dwUnused) = 0;
    virtual int LogonAppointments(int nId, DWORD dw) = 0;
    virtual int AppointmentWrite(int nId, void *pAppointment) = 0;
    virtual int TaskFirst(int nId, void *pTask) = 0;
    virtual int TaskNext(int nId, void *pTask) = 0;
    virtual int TaskPrevious(int nId, void *pTask) = 0;
    virtual int TaskLast(int nId, void *pTask) = 0;
    virtual int TaskDelete(int nId, DWORD dwUnused) = 0;
    virtual int LogonTasks(int nId, DWORD dw) = 0;
    virtual int TaskWrite(int nId, void *pTask) = 0;
    virtual int SelectFolder(int nId, const WCHAR *pszPath) = 0;
    virtual int ListFolders(int nId, void *pOutText, DWORD dwFlags) = 0;
    virtual int CreateFolderPath(int nId, const WCHAR *pszPath) = 0;
    virtual int DeleteFolder(int nId, const WCHAR *pszPath, DWORD dw) = 0;
    virtual int CurrentFolderPath(int nId, void *pOutText) = 0;
    virtual int CountMessages(int nId, DWORD *pdwCount) = 0;
    virtual int DeleteMessageById(int nId, const WCHAR *pszMessageId, DWORD dw) = 0;
    virtual int SendReceive(int nId) = 0;
    virtual const WCHAR *AccountName(int nId) = 0;
    virtual int ContactById(int nId, const WCHAR *pszId, void *pContact) = 0;
    virtual int ListById(int nId, const WCHAR *pszId, void *pList) = 0;
    virtual int AppointmentById(int nId, const WCHAR *pszId, void *pAppointment) = 0;
    virtual int TaskById(int nId, const WCHAR *pszId, void *pTask) = 0;
    virtual int SaveAttachmentToBuffer(void *pMessage, const WCHAR *pszName, void *pBuffer, DWORD dw,
                                       CXError *pError) = 0;
    virtual int MessageIds(int nId, void *pOutList, DWORD dwFilter) = 0;
    virtual int SetReadState(int nId, const WCHAR *pszMessageId, DWORD dwMode) = 0;
    virtual const WCHAR *ProfileName(int nId) = 0;
    virtual int FirstMessageFull(int nId, DWORD dwFilter, void *pMessage, DWORD dw, CXError *pError) = 0;
    virtual int NextMessageFull(int nId, DWORD dwFilter, void *pMessage, DWORD dw, CXError *pError) = 0;
    virtual int LastMessageHeaders(int nId, DWORD dwFilter, void *pMessage, DWORD dw) = 0;
    virtual int PreviousMessageHeaders(int nId, DWORD dwFilter, void *pMessage, DWORD dw) = 0;
    virtual int FirstMessageHeaders(int nId, DWORD dwFilter, void *pMessage, DWORD dw) = 0;
    virtual int NextMessageHeaders(int nId, DWORD dwFilter, void *pMessage, DWORD dw) = 0;
    virtual int PreviousMessageFull(int nId, DWORD dwFilter, void *pMessage, DWORD dw) = 0;
    virtual int LastMessageFull(int nId, DWORD dwFilter, void *pMessage, DWORD dw) = 0;
    virtual int MessageByIdHeaders(int nId, const WCHAR *pszMessageId, void *pMessage, DWORD dw) = 0;
    virtual int MessageByIdFull(int nId, const WCHAR *pszMessageId, void *pMessage, DWORD dw) = 0;
    virtual int SearchFirstMessage(int nId, DWORD dwBits, const WCHAR *pszText, DWORD dwFilter, void *pMessage,
                                   DWORD dw) = 0;
    virtual void Slot74() = 0;
    virtual void Slot75() = 0;
    virtual void Slot76() = 0;
    virtual void Slot77() = 0;
    virtual void Slot78() = 0;
    virtual void Slot79() = 0;
    virtual void Slot80() = 0;
    virtual void Slot81() = 0;
    virtual void Slot82() = 0;
    virtual void Slot83() = 0;
    virtual void Slot84() = 0;
    virtual void Slot85() = 0;
    virtual IXMessagingApi *Delete(DWORD dwFlags) = 0; /* bit 0: free the memory */

protected:
    ~IXMessagingApi() = default;
};

/* The second proxy class of the messaging library, which nothing hands out yet: a reference
 * count, an error of its own, and one messaging interface object that goes with the proxy
 * (destroyed through its slot 86).  Slots without a described meaning answer 0. */
class IXMessApiProxy {
public:
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    virtual CXError *Error() = 0;
    virtual IXMessagingApi *Api() = 0;
    virtual INT_PTR Slot4(INT_PTR p, INT_PTR q) = 0;
    virtual INT_PTR Slot5(INT_PTR p, INT_PTR q) = 0;
    virtual INT_PTR Slot6(INT_PTR p, INT_PTR q) = 0;
    virtual INT_PTR Slot7(INT_PTR p, INT_PTR q) = 0;
    virtual INT_PTR Slot8(INT_PTR p, INT_PTR q) = 0;
    virtual INT_PTR Slot9(INT_PTR p, INT_PTR q) = 0;
    virtual INT_PTR Slot10(INT_PTR p, INT_PTR q) = 0;
    virtual INT_PTR Slot11(INT_PTR p, INT_PTR q) = 0;
    virtual INT_PTR Slot12(INT_PTR p, INT_PTR q) = 0;
    virtual INT_PTR Slot13(INT_PTR p, INT_PTR q) = 0;
    virtual INT_PTR Slot14(INT_PTR p, INT_PTR q) = 0;
    virtual INT_PTR Slot15(INT_PTR p, INT_PTR q) = 0;
    virtual INT_PTR Slot16(INT_PTR p, INT_PTR q) = 0;
    virtual INT_PTR Slot17(INT_PTR p, INT_PTR q) = 0;
    virtual INT_PTR Slot18(INT_PTR p, INT_PTR q) = 0;
    virtual void *Delete(DWORD dwFlags) = 0; /* bit 0: free the memory */

protected:
    ~IXMessApiProxy() = default;
};

/* An interface whose slot 13 the proxies call with (13, n): the first thirteen slots are
 * whatever the object has; only their count matters here. */
class IXSlot13Target {
public:
    virtual void Slot0() = 0;
    virtual void Slot1() = 0;
    virtual void Slot2() = 0;
    virtual void Slot3() = 0;
    virtual void Slot4() = 0;
    virtual void Slot5() = 0;
    virtual void Slot6() = 0;
    virtual void Slot7() = 0;
    virtual void Slot8() = 0;
    virtual void Slot9() = 0;
    virtual void Slot10() = 0;
    virtual void Slot11() = 0;
    virtual void Slot12() = 0;
    virtual INT_PTR Call(int nCode, int n) = 0;

protected:
    ~IXSlot13Target() = default;
};

/* The machine's service 15 as the messaging library reads it: the text of one value (a 32-byte
 * value record) written into a shared-string slot, in the three forms of slots 1, 2 and 4.
 * Each answers 0, or an error code of the machine's conversion or string allocator. */
enum : int { VMSERVICE_VALUE_LIST = 15 };

class IXValueListService {
public:
    virtual void Slot0() = 0;
    virtual int TextOfValue(const STVmValue *pValue, void *pStringSlot) = 0;
    virtual int TextOfValue2(const STVmValue *pValue, void *pStringSlot) = 0;
    virtual void Slot3() = 0;
    virtual int TextOfValue4(const STVmValue *pValue, void *pStringSlot) = 0;

protected:
    ~IXValueListService() = default;
};

#endif /* KP_VMMESSAGING_H */
