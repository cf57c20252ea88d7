/*
 * The image's modules in a device root of a test's own: tests that keep their settings,
 * registry and files apart from other processes run on a fresh root, and the machine still
 * loads its modules from that root's \Windows.  The modules are hard links to the image's files
 * (copies where the two roots lie on different file systems), never symbolic links, which the
 * device refuses to follow: a module reached through one would not load.
 */
#ifndef KP_TESTS_IMAGEMODULES_H
#define KP_TESTS_IMAGEMODULES_H

#include <filesystem>
#include <system_error>

namespace kptest {

/* Puts every module of FROM's \Windows into TO's \Windows, made if needed. */
inline void LinkImageModules(const std::filesystem::path &from, const std::filesystem::path &to)
{
    namespace fs = std::filesystem;
    fs::create_directories(to / "Windows");
    for (const auto &entry : fs::directory_iterator(from / "Windows")) {
        if (entry.path().extension() != ".dll")
            continue;
        const fs::path target = to / "Windows" / entry.path().filename();
        std::error_code error;
        fs::create_hard_link(entry.path(), target, error);
        if (error)
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    }
}

} // namespace kptest

#endif
