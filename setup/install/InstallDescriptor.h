/*
 * The install descriptor: what the desktop package generator appended to this package's copy
 * of the setup library, read afresh by every installer entry point.
 *
 * The library's file ends in
 *     payload   N bytes of INI text (code page 1252)
 *     u32 N     little-endian
 *     marker    11 bytes, no terminator: "KVFRAMEWORK" for a framework package, anything else
 *               for an application package
 * and the file as it leaves the build ends in u32 0 and "KVFRAMEWORK" (an empty payload, which
 * the signature test then refuses).
 *
 * The payload is outside input.  The size N is checked against the file before anything is
 * allocated, and the counts it holds are capped as a whole (INSTALL_DESCRIPTOR_MAX_KEYS numbered
 * keys) before anything is sized by them, because the profile reader rescans the file for every
 * key.  The payload also holds the data files' access values, so its temporary copy is deleted
 * on every path, the failed ones included, and no value is ever logged; a copy that a call
 * killed midway leaves is deleted by the next load (ScratchFiles.h).
 */
#ifndef KP_SETUP_INSTALLDESCRIPTOR_H
#define KP_SETUP_INSTALLDESCRIPTOR_H

#include "ItemArray.h"
#include "WideBuffer.h"

enum : int {
    INSTALL_TEXT_CHARS = 261,        /* a text field: 260 characters and the terminator */
    INSTALL_BUTTON_COUNT = 5,
    INSTALL_TRAILER_BYTES = 15,      /* u32 size and the 11-byte marker */
    INSTALL_MARKER_BYTES = 11,
    INSTALL_DESCRIPTOR_MAX_KEYS = 4096,
};

extern const char gszFrameworkMarker[]; /* "KVFRAMEWORK" */

/* One automatic data-modification entry (ANAi and its numbered keys). */
class CXModAutoEntry {
public:
    CXModAutoEntry();
    ~CXModAutoEntry();

    CXWideBuffer m_Analysis;   /* first TAB field of ANAi */
    CXWideBuffer m_Second;     /* second TAB field */
    CXItemArray m_DataFiles;   /* CXWideBuffer pointers, FICi_j */
    CXItemArray m_AccessValues;/* CXWideBuffer pointers, MDPi_j, in the data files' order */
    CXItemArray m_Connections; /* CXWideBuffer pointers, URLCXi_j */

    CXModAutoEntry(const CXModAutoEntry &) = delete;
    CXModAutoEntry &operator=(const CXModAutoEntry &) = delete;
};

class CXInstallDescriptor {
public:
    CXInstallDescriptor();
    virtual ~CXInstallDescriptor();

    DWORD m_dwFramework = 0;
    WCHAR m_szModulePath[INSTALL_TEXT_CHARS] = {};
    WCHAR m_szInstallDir[INSTALL_TEXT_CHARS] = {};
    WCHAR m_szVersion[INSTALL_TEXT_CHARS] = {};
    WCHAR m_szApplication[INSTALL_TEXT_CHARS] = {};
    WCHAR m_szFrameworkLibrary[INSTALL_TEXT_CHARS] = {};
    int m_nUseButtons = 0;
    int m_nButtonCount = 0;
    WCHAR m_aszButtons[INSTALL_BUTTON_COUNT][INSTALL_TEXT_CHARS] = {};
    int m_nUseEvents = 0;
    int m_nProgramCount = 0;
    WCHAR (*m_paszPrograms)[INSTALL_TEXT_CHARS] = nullptr;
    int *m_pnProgramEvents = nullptr;
    int m_nUseSync = 0;
    WCHAR m_szSyncName[INSTALL_TEXT_CHARS] = {};
    WCHAR m_szAnalysisPath[INSTALL_TEXT_CHARS] = {};
    WCHAR m_szDataDir[INSTALL_TEXT_CHARS] = {};
    int m_nUseModAuto = 0;
    CXItemArray m_Entries; /* CXModAutoEntry pointers */

    int GetEntryCount() const { return m_Entries.GetCount(); }
    CXModAutoEntry *GetEntry(int i) const { return static_cast<CXModAutoEntry *>(m_Entries.GetPtr(i)); }

    CXInstallDescriptor(const CXInstallDescriptor &) = delete;
    CXInstallDescriptor &operator=(const CXInstallDescriptor &) = delete;
};

/* 1 when loaded: the install directory is copied, then the trailer, the payload and the keys
 * are read in turn from the library's own file (the resource module kept at attach).  The module-path form reads any file (tests
 * and the reading routines' own callers).  *pbRefused, when asked for, tells a descriptor the
 * device kept from being read (its scratch copy could not be made: a full or failing store),
 * which the next call may well read, from one that is missing or damaged. */
BOOL bLoadInstallDescriptor(CXInstallDescriptor *pDesc, const WCHAR *pszInstallDir, BOOL *pbRefused = nullptr);
BOOL bLoadInstallDescriptorFrom(CXInstallDescriptor *pDesc, const WCHAR *pszModulePath, const WCHAR *pszInstallDir,
                                BOOL *pbRefused = nullptr);

/* The last 11 bytes of m_szModulePath: 1 when read, setting the framework flag. */
BOOL bReadFrameworkTrailer(CXInstallDescriptor *pDesc);
/* The payload into a new temporary file (owner-only) named in pszTempPath (260 characters + 1).
 * On failure the temporary file is already deleted and pszTempPath is empty. */
BOOL ExtractAppendedDescriptor(CXInstallDescriptor *pDesc, WCHAR *pszTempPath, BOOL *pbRefused = nullptr);
/* 1 when the signature matched and the keys were read; a refused signature leaves the
 * descriptor as constructed. */
BOOL bParseInstallDescriptor(CXInstallDescriptor *pDesc, const WCHAR *pszTempPath);

/* Replaces every "<REPINST>" (any case) in a 260-character text by the install directory, in
 * one pass.  0, and the text unchanged, when the result would pass 260 characters. */
BOOL ExpandInstallDirMacro(const CXInstallDescriptor *pDesc, WCHAR *pszText);

#endif /* KP_SETUP_INSTALLDESCRIPTOR_H */
