/*
 * A host directory of a test process's own, removed with everything in it when the process
 * ends (after failed tests too).  Each test of the provider runs in a process of its own, so a
 * root that outlived its process would pile up under /tmp with every run.
 */
#ifndef KP_SYNC_TESTS_SYNCTEMPTREE_H
#define KP_SYNC_TESTS_SYNCTEMPTREE_H

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kpsynctest {

class TempTree {
public:
    /* pszPrefix: the directory's name up to the random part, under pszParent (/tmp unless
     * given; a memory file system spares tests that write many small transactions the disk's
     * flushes). */
    explicit TempTree(const char *pszPrefix, const char *pszParent = "/tmp")
    {
        std::string pattern = std::string(pszParent) + "/" + pszPrefix + "XXXXXX";
        if (mkdtemp(&pattern[0]))
            m_path = pattern;
    }
    ~TempTree() { Remove(); }
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;

    /* Empty when the directory could not be made. */
    const std::string &Path() const { return m_path; }
    void Remove()
    {
        if (m_path.empty())
            return;
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
        m_path.clear();
    }

private:
    std::string m_path;
};

} // namespace kpsynctest

#endif /* KP_SYNC_TESTS_SYNCTEMPTREE_H */
