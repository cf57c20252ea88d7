/*
 * The registry's tree and its file.  The device keeps one registry for every process; here it
 * is a tree of keys held in memory by each process and persisted as a readable text file under
 * the device root ($ROOT/Windows/registry.txt), so that a test can read what a program wrote
 * and another process sees it too.  Every operation runs under a file lock, reloads the file
 * when another process replaced it, and a change is written back at once through a temporary
 * file and a rename, so a reader never sees half a registry.
 *
 * Keys keep their children and values in the order of creation: that is the enumeration order
 * the device's code relies on.  Names are compared without case (simple upper-case folding of
 * each UTF-16 unit).
 */
#ifndef KP_COREDLL_REGISTRYSTORE_H
#define KP_COREDLL_REGISTRYSTORE_H

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kp {

struct RegValue {
    std::u16string name;
    DWORD dwType = 0;
    std::vector<uint8_t> data;
};

/* The limits of the device's registry, which the store keeps in memory and in its file alike:
 * key names of up to 255 characters, keys nested at most kRegMaxDepth levels below a root, and
 * a file of at most kRegMaxFileSize bytes.  A file beyond any of them is a damaged file, and a
 * change that would make the file larger than the store reads back is refused. */
constexpr size_t kRegMaxKeyName = 255;
constexpr size_t kRegMaxDepth = 512;
constexpr size_t kRegMaxFileSize = 16u << 20;

struct RegKey {
    RegKey() = default;
    ~RegKey(); // takes the subtree apart without recursing once per level
    RegKey(const RegKey &) = delete;
    RegKey &operator=(const RegKey &) = delete;

    std::u16string name;
    std::vector<std::unique_ptr<RegKey>> children; // order of creation
    std::vector<RegValue> values;                  // order of creation

    RegKey *FindChild(const std::u16string &childName) const;
    size_t FindChildIndex(const std::u16string &childName) const; // SIZE_MAX when absent
    RegValue *FindValue(const std::u16string &valueName);
    size_t FindValueIndex(const std::u16string &valueName) const;
};

/* The four predefined roots, in the order of their predefined handle values (0x80000000 + i). */
constexpr int kRegRootCount = 4;
extern const char *const kRegRootNames[kRegRootCount];

bool RegNamesEqual(const std::u16string &a, const std::u16string &b);

/* The whole registry: one tree per predefined root. */
struct RegTree {
    RegKey roots[kRegRootCount];
    void Clear();
};

/* The text form.  Writing answers false when the text would exceed cbMax bytes (the text is then
 * incomplete); it throws only std::bad_alloc.  Parsing fills the tree from scratch and answers
 * false, with the line and the reason, on the first damaged line; a file whose keys lie deeper
 * or carry longer names than the registry allows, or whose tree would be written back larger
 * than kRegMaxFileSize, is damaged too. */
bool RegTreeToText(const RegTree &tree, std::string &text, size_t cbMax = kRegMaxFileSize);
bool RegTreeFromText(const std::string &text, RegTree &tree, size_t &nBadLine, std::string &reason);

/* Runs fn(tree) with the process's copy of the registry brought up to date with the file,
 * under the registry's locks.  fn answers a Win32 code and sets *pfChanged when it modified the
 * tree; the change is then written back before the locks are released.  Exceptions from fn
 * (allocation) become ERROR_OUTOFMEMORY. */
template <class Fn> LONG WithRegistry(bool fWrite, Fn fn);

/* The non-template core of WithRegistry. */
class RegOperation {
public:
    virtual ~RegOperation() = default;
    virtual LONG Run(RegTree &tree, bool *pfChanged) = 0;
};
LONG RunRegistryOperation(bool fWrite, RegOperation &op);

template <class Fn> LONG WithRegistry(bool fWrite, Fn fn)
{
    struct Op : RegOperation {
        explicit Op(Fn &f) : m_fn(f) {}
        LONG Run(RegTree &tree, bool *pfChanged) override { return m_fn(tree, pfChanged); }
        Fn &m_fn;
    } op(fn);
    return RunRegistryOperation(fWrite, op);
}

/* Empties the registry and removes its file (tests start from a known state). */
void ResetRegistry();

} // namespace kp

#endif
