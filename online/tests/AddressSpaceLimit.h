/*
 * A ceiling on the test process's address space while a scope lasts: a request for more memory
 * than the machine could give then fails at once, whatever the system's overcommit policy (which
 * may otherwise grant it and let it be filled page by page until the process is killed).  The
 * ceiling is the space in use when the scope starts plus some headroom for the test's own
 * needs.  Not under AddressSanitizer, which reserves its shadow memory in the same space and
 * stops the program on an allocation it cannot make: bSanitizedBuild says so, and the tests that
 * need the ceiling skip there and run in the normal build (label "nosan" or "integration").
 */
#ifndef KP_ONLINE_TESTS_ADDRESSSPACELIMIT_H
#define KP_ONLINE_TESTS_ADDRESSSPACELIMIT_H

#include <cstddef>
#include <fstream>

#include <sys/resource.h>
#include <unistd.h>

namespace kptest {

inline bool bSanitizedBuild()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

class CXAddressSpaceLimit {
public:
    explicit CXAddressSpaceLimit(size_t cbHeadroom)
    {
        if (getrlimit(RLIMIT_AS, &m_old) != 0)
            return;
        size_t nPages = 0;
        std::ifstream("/proc/self/statm") >> nPages;
        if (nPages == 0)
            return;
        rlimit limit = m_old;
        const rlim_t cbCeiling = rlim_t(nPages) * rlim_t(sysconf(_SC_PAGESIZE)) + rlim_t(cbHeadroom);
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < cbCeiling)
            return;
        limit.rlim_cur = cbCeiling;
        m_bSet = setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~CXAddressSpaceLimit()
    {
        if (m_bSet)
            setrlimit(RLIMIT_AS, &m_old);
    }
    CXAddressSpaceLimit(const CXAddressSpaceLimit &) = delete;
    CXAddressSpaceLimit &operator=(const CXAddressSpaceLimit &) = delete;
    bool bSet() const { return m_bSet; }

private:
    rlimit m_old{};
    bool m_bSet = false;
};

} // namespace kptest

#endif /* KP_ONLINE_TESTS_ADDRESSSPACELIMIT_H */
