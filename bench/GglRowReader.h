/*
 * What the online component's read benchmarks share: the stand-in machine bound as a driver
 * binds it, the component's property and array rows found by member number as the machine's
 * property entry finds them, views' items as machine objects, and a python3 peer run on the
 * same input text in rounds alternating with the bench's own.
 */
#ifndef KP_BENCH_GGLROWREADER_H
#define KP_BENCH_GGLROWREADER_H

#include "GglTypeNames.h"
#include "GglTypeRegistry.h"
#include "PeerInput.h"
#include "VmServices.h"
#include "kpvmctl.h"
#include "kpvmlang.h"
#include "vmarrayview.h"
#include "vmcall.h"
#include "vmcomponent.h"
#include "vmlangobject.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace gglbench {

using kpbench::Widen;

/* The component's types, gathered once as the machine gathers them when it reads the
 * declarations, with each property and array row indexed by its member number (a program's
 * compiled member references are resolved once, not searched for on every read).  A read then
 * finds its row by member number in that index, as the machine's property entry does. */
inline std::vector<const STTypeDefRow *> gTypes;
inline std::vector<const STPropertyRow *> gPropertyRows;
inline std::vector<const STArrayPropertyRow *> gArrayRows;

template <typename Row> void IndexRow(std::vector<const Row *> *pIndex, const Row *pRow)
{
    if (pIndex->size() <= pRow->dwNumber)
        pIndex->resize(size_t(pRow->dwNumber) + 1, nullptr);
    /* The first type that declares a member keeps it, as a search over the types finds it. */
    if (!(*pIndex)[pRow->dwNumber])
        (*pIndex)[pRow->dwNumber] = pRow;
}

inline void GatherTypes()
{
    for (int n = 0; n < 128; ++n)
        if (const STTypeDefRow *pType = pGglTypeDef(n))
            gTypes.push_back(pType);
    for (const STTypeDefRow *pType : gTypes) {
        for (DWORD i = 0; i < pType->nProperties; ++i)
            IndexRow(&gPropertyRows, &pType->pProperties[i]);
        for (DWORD i = 0; i < pType->nArrays; ++i)
            IndexRow(&gArrayRows, &pType->pArrays[i]);
    }
}

inline const STPropertyRow *PropertyRow(DWORD dwMember)
{
    return dwMember < gPropertyRows.size() ? gPropertyRows[dwMember] : nullptr;
}

inline const STArrayPropertyRow *ArrayRow(DWORD dwMember)
{
    return dwMember < gArrayRows.size() ? gArrayRows[dwMember] : nullptr;
}

struct STReader {
    VmCallFrame frame{};
    CXError error{&gstComponentDesc};

    INT_PTR Get(DWORD dwMember, void *pNative)
    {
        const STPropertyRow *pRow = PropertyRow(dwMember);
        return pRow && pRow->pfnGet ? pRow->pfnGet(pNative, &frame, &error) : 0;
    }
    IXVmArrayItems *View(DWORD dwMember, void *pNative)
    {
        const STArrayPropertyRow *pRow = ArrayRow(dwMember);
        return pRow && pRow->pfnAccessor
                   ? reinterpret_cast<IXVmArrayItems *>(pRow->pfnAccessor(pNative, &frame, &error))
                   : nullptr;
    }
};

/* Item n of a view as the machine's object: its native object, or null (the reference the
 * view handed out goes into *ppHeld, released by the caller). */
inline void *NativeAt(IXVmArrayItems *pView, int n, IXLangVmFacing **ppHeld)
{
    *ppHeld = nullptr;
    IXLangGeneric *pGeneric = pView->GetAt(n);
    if (!pGeneric)
        return nullptr;
    *ppHeld = pGeneric->QueryVmFacing();
    pGeneric->Release();
    return *ppHeld ? (*ppHeld)->NativeObject() : nullptr;
}

/* The machine loaded and its services given to the component's support, as the machine gives
 * them to a component it loads; false (with a message) when the machine did not load. */
inline bool bBindMachine(KpVmControl &vm, KpVmLangControl &lang)
{
    if (!vm.Load() || !lang.Bind(vm.hVM)) {
        std::fprintf(stderr, "kp180vm.dll did not load\n");
        return false;
    }
    SetStringAllocator(reinterpret_cast<IXStringAllocator *>(vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_STRING_ALLOCATOR, 0)));
    SetTextServices(reinterpret_cast<IXTextService *>(vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_TEXT, 0)));
    gpVmObjectFactory = reinterpret_cast<IXLibShop *>(vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_OBJECT_FACTORY, 0));
    gnVmLanguage = vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_LANGUAGE, 0);
    GatherTypes();
    return true;
}

/* The timed reads run in rounds, each side in turn: a round is kReadPasses passes, the best
 * one kept.  A pass takes a few milliseconds, so on a busy host (the CPU's speed here changes
 * several-fold as other work comes and goes) any one pass, or a run of one side after the
 * other, can meet a slow phase the other side missed.  Alternating rounds lets both sides meet
 * the same phases: the report gives each side's best round and the median of the rounds'
 * ratios. */
constexpr int kReadPasses = 20;
constexpr int kRounds = 7;

/* A python3 peer kept running beside the bench.  The script gets the input, written to a file
 * of its own, as its first argument and kReadPasses as its second; for each line it reads on
 * its standard input it runs one round and answers one line. */
class CXPythonPeer {
public:
    CXPythonPeer(const CXPythonPeer &) = delete;
    CXPythonPeer &operator=(const CXPythonPeer &) = delete;
    CXPythonPeer() = default;
    ~CXPythonPeer()
    {
        if (m_pToPeer)
            std::fclose(m_pToPeer);
        if (m_pFromPeer)
            std::fclose(m_pFromPeer);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
        if (m_szPath[0])
            std::remove(m_szPath);
    }

    /* False when the peer could not be started. */
    bool bStart(const char *pszScript, const std::string &input)
    {
        std::strcpy(m_szPath, "/tmp/kpgglbenchXXXXXX");
        const int fd = mkstemp(m_szPath);
        if (fd < 0) {
            m_szPath[0] = 0;
            return false;
        }
        close(fd);
        std::ofstream(m_szPath, std::ios::binary) << input;
        int toPeer[2], fromPeer[2];
        if (pipe(toPeer) != 0)
            return false;
        if (pipe(fromPeer) != 0) {
            close(toPeer[0]);
            close(toPeer[1]);
            return false;
        }
        const std::string passes = std::to_string(kReadPasses);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(toPeer[0], 0);
            dup2(fromPeer[1], 1);
            for (int fdPipe : {toPeer[0], toPeer[1], fromPeer[0], fromPeer[1]})
                close(fdPipe);
            execl("/usr/bin/python3", "python3", "-c", pszScript, m_szPath, passes.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(toPeer[0]);
        close(fromPeer[1]);
        if (m_pid < 0) {
            close(toPeer[1]);
            close(fromPeer[0]);
            return false;
        }
        /* A peer that died must not end the bench when it is written to. */
        signal(SIGPIPE, SIG_IGN);
        m_pToPeer = fdopen(toPeer[1], "w");
        m_pFromPeer = fdopen(fromPeer[0], "r");
        return m_pToPeer && m_pFromPeer;
    }

    /* One round: the peer's answer line, empty when the peer is gone. */
    std::string Round()
    {
        if (!m_pToPeer || !m_pFromPeer || std::fputs("round\n", m_pToPeer) < 0 || std::fflush(m_pToPeer) != 0)
            return "";
        char ach[256];
        return std::fgets(ach, sizeof(ach), m_pFromPeer) ? std::string(ach) : std::string();
    }

private:
    pid_t m_pid = -1;
    FILE *m_pToPeer = nullptr;
    FILE *m_pFromPeer = nullptr;
    char m_szPath[32] = "";
};

/* The median of the values (0 for none). */
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/* The best of kReadPasses timed calls of pass(), in seconds. */
template <typename Pass> double BestPass(Pass pass)
{
    double best = 0;
    for (int run = 0; run < kReadPasses; ++run) {
        const auto start = std::chrono::steady_clock::now();
        pass();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = run == 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

} // namespace gglbench

#endif /* KP_BENCH_GGLROWREADER_H */
