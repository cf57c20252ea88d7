/*
 * What the benchmarks with a python3 peer share: the bench's ASCII input widened to the UTF-16
 * text the component reads, the same bytes written to a temporary file for the peer, and a peer
 * script run once on that file with its printed figures read back.  The script travels in the
 * environment (KP_PEER), never through the shell's parsing, and the file is removed afterwards.
 */
#ifndef KP_BENCH_PEERINPUT_H
#define KP_BENCH_PEERINPUT_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kpbench {

inline std::u16string Widen(const std::string &ascii)
{
    std::u16string text(ascii.size(), u'\0');
    for (size_t i = 0; i < ascii.size(); ++i)
        text[i] = char16_t(static_cast<unsigned char>(ascii[i]));
    return text;
}

/* The input in a temporary file of its own, removed with this object. */
class CXPeerInputFile {
public:
    CXPeerInputFile(const CXPeerInputFile &) = delete;
    CXPeerInputFile &operator=(const CXPeerInputFile &) = delete;
    explicit CXPeerInputFile(const std::string &input)
    {
        const int fd = mkstemp(m_szPath);
        if (fd < 0) {
            m_szPath[0] = 0;
            return;
        }
        close(fd);
        std::ofstream(m_szPath, std::ios::binary) << input;
    }
    ~CXPeerInputFile()
    {
        if (m_szPath[0])
            std::remove(m_szPath);
    }

    /* Empty when the file could not be made. */
    const char *Path() const { return m_szPath; }

private:
    char m_szPath[32] = "/tmp/kpbenchpeerXXXXXX";
};

/* Runs the script once as "python3 -c SCRIPT FILE" on the input and reads the nNumbers figures
 * it prints; zeros when the peer could not run or printed fewer. */
inline std::vector<double> RunPeerOnce(const char *pszScript, const std::string &input, int nNumbers)
{
    std::vector<double> figures(size_t(nNumbers), 0.0);
    CXPeerInputFile file(input);
    if (!file.Path()[0])
        return figures;
    setenv("KP_PEER", pszScript, 1);
    const std::string command = std::string("/usr/bin/python3 -c \"$KP_PEER\" ") + file.Path();
    FILE *pPipe = popen(command.c_str(), "r");
    if (!pPipe)
        return figures;
    for (double &figure : figures)
        if (std::fscanf(pPipe, "%lf", &figure) != 1) {
            figures.assign(size_t(nNumbers), 0.0);
            break;
        }
    pclose(pPipe);
    return figures;
}

/* Runs "python3 SCRIPT FILE" on a peer script kept beside the benchmarks and hands back the lines
 * it printed.  False, with the reason, when the script is missing, could not start or did not end
 * well: the caller then reports the peer as failed rather than timing nothing. */
inline bool bRunPeerScript(const std::string &script, const char *pszInput, std::vector<std::string> &lines,
                           std::string &reason)
{
    lines.clear();
    if (access(script.c_str(), R_OK) != 0) {
        reason = "the peer script " + script + " cannot be read";
        return false;
    }
    setenv("KP_PEER_SCRIPT", script.c_str(), 1);
    setenv("KP_PEER_INPUT", pszInput, 1);
    FILE *pPipe = popen("/usr/bin/python3 \"$KP_PEER_SCRIPT\" \"$KP_PEER_INPUT\"", "r");
    if (!pPipe) {
        reason = "python3 could not be started";
        return false;
    }
    char szLine[256];
    while (std::fgets(szLine, sizeof szLine, pPipe))
        lines.emplace_back(szLine);
    const int status = pclose(pPipe);
    if (status != 0) {
        reason = "python3 " + script + " ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status);
        return false;
    }
    return true;
}

} // namespace kpbench

#endif /* KP_BENCH_PEERINPUT_H */
