/*
 * A second, plain reading of the device's path rules for the fuzz targets that fold or compare
 * paths: split at '\' and '/', empty and "." parts dropped, ".." taking the part before it and
 * none above the root (a relative path starts at the root), names compared with ASCII and
 * Latin-1 letters folded, a text the device refuses (empty, MAX_PATH units or more, a ':' past a
 * leading drive, one of * ? " < > |, a control character) naming nothing.  Written with
 * vectors of strings, away from the library's in-place folding, so the two can be compared.
 */
#ifndef KP_FUZZDEVICEPATH_H
#define KP_FUZZDEVICEPATH_H

#include <windows.h>

#include <string>
#include <vector>

namespace kpfuzz {

inline bool DeviceRefuses(const std::u16string &path)
{
    if (path.empty() || path.size() >= MAX_PATH)
        return true;
    size_t i = 0;
    const char16_t c0 = path[0];
    const bool fLetter = (c0 >= u'A' && c0 <= u'Z') || (c0 >= u'a' && c0 <= u'z');
    if (fLetter && path.size() >= 2 && path[1] == u':' && (path.size() == 2 || path[2] == u'\\' || path[2] == u'/'))
        i = 2;
    for (; i < path.size(); ++i) {
        const char16_t c = path[i];
        if (c < 0x20 || std::u16string(u":*?\"<>|").find(c) != std::u16string::npos)
            return true;
    }
    return false;
}

/* The parts of a path as the device resolves it, each folded for comparison; false when the
 * device refuses the text. */
inline bool DeviceParts(const std::u16string &path, std::vector<std::u16string> &parts)
{
    parts.clear();
    if (DeviceRefuses(path))
        return false;
    std::u16string part;
    auto flush = [&]() {
        if (part == u"..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != u".") {
            for (char16_t &c : part) {
                if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
                    c = static_cast<char16_t>(c + 0x20);
            }
            parts.push_back(part);
        }
        part.clear();
    };
    for (char16_t c : path) {
        if (c == u'\\' || c == u'/')
            flush();
        else
            part += c;
    }
    flush();
    return true;
}

/* -1 nowhere, 0 elsewhere, 1 below, 2 the same, as the library's relation answers. */
inline int DeviceRelation(const std::u16string &directory, const std::u16string &path)
{
    std::vector<std::u16string> dir, sub;
    if (!DeviceParts(directory, dir) || !DeviceParts(path, sub))
        return -1;
    if (sub.size() < dir.size())
        return 0;
    for (size_t i = 0; i < dir.size(); ++i) {
        if (dir[i] != sub[i])
            return 0;
    }
    return sub.size() == dir.size() ? 2 : 1;
}

} // namespace kpfuzz

#endif /* KP_FUZZDEVICEPATH_H */
