/*
 * The bundled sample's splash, seen from outside the launcher's process: started as scripts/run
 * starts it, with KP_WINDOW_PNG_DIR set, the launcher leaves the splash window's last picture
 * there when the window closes, and Python's zlib reads it back as the picture and its texts.
 */
#include "LauncherProcess.h"

#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using KVExeSplashTest = LauncherProcessTest;

/* The sample from the image under a name of this test process (its single-instance mutex is
 * named after the file and is per user). */
std::string PutSample(const std::string &root, const std::string &name)
{
    std::string dir = root + "/Program Files/Sample";
    std::string exe = dir + "/" + name + ".exe";
    std::string source = std::string(KP_ITEST_DEVICE_DIR) + "/Program Files/Sample/Sample.exe";
    mkdir((root + "/Program Files").c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    if (link(source.c_str(), exe.c_str()) != 0) {
        std::ifstream in(source, std::ios::binary);
        std::ofstream out(exe, std::ios::binary);
        out << in.rdbuf();
        out.close();
        chmod(exe.c_str(), 0755);
    }
    return exe;
}

TEST_F(KVExeSplashTest, TheSamplesSplashIsLeftAsAPictureWhenItCloses)
{
    PutVm("\\Windows");
    const std::string exe = PutSample(m_root, UniqueName("Sample"));
    const std::string pictures = m_root + "/windows";
    mkdir(pictures.c_str(), 0755);
    LaunchOptions options;
    options.script = "exit_code 0\n";
    options.env.push_back("KP_WINDOW_PNG_DIR=" + pictures);
    LaunchResult r = Run(exe, options);
    EXPECT_EQ(r.nExitCode, 0);
    EXPECT_TRUE(r.boxes.empty());
    std::vector<std::string> splashes;
    if (DIR *d = opendir(pictures.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name).rfind("KVEXEWnd-", 0) == 0)
                splashes.push_back(pictures + "/" + e->d_name);
        closedir(d);
    }
    ASSERT_EQ(splashes.size(), 1u);
    /* Size, the mark's yellow, the band's light blue, and ink of the main text (dark blue) and
     * of the version line (white) where the sample's description puts them. */
    std::string output;
    const int nStatus = RunTool({"/usr/bin/python3", "-c", R"py(
import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
i, z, w, h = 8, b'', 0, 0
while i < len(d):
    n, t = struct.unpack('>I4s', d[i:i + 8])
    if t == b'IHDR': w, h = struct.unpack('>II', d[i + 8:i + 16])
    if t == b'IDAT': z += d[i + 8:i + 8 + n]
    i += 12 + n
r, s, prev, rows = zlib.decompress(z), w * 3, bytearray(w * 3), []
for y in range(h):
    f, row = r[y * (s + 1)], bytearray(r[y * (s + 1) + 1:(y + 1) * (s + 1)])
    for x in range(s):
        a = row[x - 3] if x >= 3 else 0
        b = prev[x]
        c = prev[x - 3] if x >= 3 else 0
        p = a + b - c
        pr = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else (b if abs(p - b) <= abs(p - c) else c)
        row[x] = (row[x] + [0, a, b, (a + b) // 2, pr][f]) & 255
    rows.append(bytes(row))
    prev = row
px = lambda x, y: tuple(rows[y][3 * x:3 * x + 3])
dark = sum(1 for y in range(150, 210) for x in range(w) if px(x, y) == (0x10, 0x30, 0x60))
white = sum(1 for y in range(290, 312) for x in range(w) if px(x, y) == (255, 255, 255))
print('%dx%d mark=%s band=%s text=%s version=%s' % (w, h, px(97, 61), px(5, 155), dark > 20, white > 10))
)py",
                                   splashes[0]},
                                  &output);
    EXPECT_EQ(nStatus, 0) << output;
    EXPECT_EQ(output, "240x320 mark=(250, 190, 40) band=(235, 240, 250) text=True version=True\n");
}

} // namespace
