/*
 * CXSettingsFile: the launcher's optional settings file, an INI file beside the launcher that
 * carries the launcher's name with the extension ".kx".  An administrator or developer writes
 * it by hand; the launcher reads one value from it, VMPATH in section FRAMEWORK, the full path
 * of a virtual machine library to load instead of searching for one.
 *
 * The object derives the file's path and the launcher's name from the launcher's path and
 * answers profile reads and writes on that file through the support library's INI routines.
 */
#ifndef KP_LAUNCHER_SETTINGSFILE_H
#define KP_LAUNCHER_SETTINGSFILE_H

#include <windows.h>

class CXSettingsFile {
public:
    CXSettingsFile() = default;
    virtual ~CXSettingsFile() = default;

    /* The operations, in their slot order. */
    virtual int GetKind() const { return 4; }
    virtual int Unnamed1() const { return 1; }
    virtual int Unnamed2() const { return 0; }
    virtual void Unnamed3() {}
    virtual void Unnamed4() {}
    virtual void Unnamed5() {}
    virtual const WCHAR *GetUpperName() const { return m_szUpperName; }
    virtual const WCHAR *GetPath() const { return m_szPath; }
    virtual BOOL Exists() const;
    virtual int GetStringDefault(const WCHAR *pszKey, const WCHAR *pszDefault, WCHAR *pszBuffer, int cchCapacity);
    virtual int GetString(const WCHAR *pszSection, const WCHAR *pszKey, const WCHAR *pszDefault, WCHAR *pszBuffer,
                          int cchCapacity);
    virtual int GetIntDefault(const WCHAR *pszKey, int nDefault);
    virtual int GetInt(const WCHAR *pszSection, const WCHAR *pszKey, int nDefault);
    virtual const WCHAR *GetFurtherText() const { return m_szFurther; }
    virtual int GetString2Default(const WCHAR *pszKey1, const WCHAR *pszKey2, const WCHAR *pszDefault,
                                  WCHAR *pszBuffer, int cchCapacity);
    virtual int GetString2(const WCHAR *pszSection1, const WCHAR *pszKey1, const WCHAR *pszSection2,
                           const WCHAR *pszKey2, const WCHAR *pszDefault, WCHAR *pszBuffer, int cchCapacity);
    virtual int GetInt2Default(const WCHAR *pszKey1, const WCHAR *pszKey2, int nDefault);
    virtual int GetInt2(const WCHAR *pszSection1, const WCHAR *pszKey1, const WCHAR *pszSection2,
                        const WCHAR *pszKey2, int nDefault);
    virtual const WCHAR *GetName() const { return m_szName; }
    virtual BOOL WriteStringDefault(const WCHAR *pszKey, const WCHAR *pszValue);
    virtual BOOL WriteString(const WCHAR *pszSection, const WCHAR *pszKey, const WCHAR *pszValue);
    virtual BOOL WriteIntDefault(const WCHAR *pszKey, int nValue);
    virtual BOOL WriteInt(const WCHAR *pszSection, const WCHAR *pszKey, int nValue);

    void SetPathFromExe(const WCHAR *pszLauncherPath);

private:
    WCHAR m_szPath[MAX_PATH + 1] = {};
    WCHAR m_szName[MAX_PATH + 1] = {};
    WCHAR m_szUpperName[MAX_PATH + 1] = {};
    WCHAR m_szFurther[MAX_PATH + 1] = {};
};

#endif /* KP_LAUNCHER_SETTINGSFILE_H */
