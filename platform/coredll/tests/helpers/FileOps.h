/*
 * A small script of file operations through the device's file functions, so that a test can
 * make the same changes in its own process and in kpt_child.exe and compare what it sees after.
 * Operations are separated by ';', each a letter, ':' and its device path(s):
 *   c:P  creates the file P     d:P  deletes the file P     m:P>Q  moves P to Q
 *   D:P  creates the folder P   R:P  removes the folder P
 * The answer is the number of operations that failed.
 */
#ifndef KPT_FILEOPS_H
#define KPT_FILEOPS_H

#include <windows.h>

#include <string>

namespace kpt {

inline std::u16string AsciiWide(const std::string &text)
{
    return std::u16string(text.begin(), text.end()); // the scripts' names are ASCII
}

inline bool RunFileOp(char cOp, const std::u16string &path, const std::u16string &to)
{
    switch (cOp) {
    case 'c': {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        return h != INVALID_HANDLE_VALUE && CloseHandle(h);
    }
    case 'd':
        return DeleteFileW(path.c_str()) != FALSE;
    case 'm':
        return MoveFileW(path.c_str(), to.c_str()) != FALSE;
    case 'D':
        return CreateDirectoryW(path.c_str(), nullptr) != FALSE;
    case 'R':
        return RemoveDirectoryW(path.c_str()) != FALSE;
    default:
        return false;
    }
}

inline int RunFileOps(const std::string &script)
{
    int cFailed = 0;
    size_t start = 0;
    while (start < script.size()) {
        size_t end = script.find(';', start);
        if (end == std::string::npos)
            end = script.size();
        std::string op = script.substr(start, end - start);
        start = end + 1;
        if (op.size() < 3 || op[1] != ':') {
            ++cFailed;
            continue;
        }
        std::string arg = op.substr(2);
        size_t arrow = arg.find('>');
        std::string to = arrow == std::string::npos ? std::string() : arg.substr(arrow + 1);
        if (arrow != std::string::npos)
            arg.resize(arrow);
        if (!RunFileOp(op[0], AsciiWide(arg), AsciiWide(to)))
            ++cFailed;
    }
    return cFailed;
}

} // namespace kpt

#endif
